#pragma once

#include <QDialog>

// The scene settings dialog: the artwork's new size. Nothing of its own yet.
class DialogResizeArtwork : public QDialog
{
    Q_OBJECT
public:
    explicit DialogResizeArtwork(QWidget* parent = nullptr);
};
