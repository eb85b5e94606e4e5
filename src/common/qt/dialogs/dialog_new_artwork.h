#pragma once

#include <QDialog>

// The new-artwork dialog: the size and resolution of a new artwork. Nothing of its own yet.
class DialogNewArtwork : public QDialog
{
    Q_OBJECT
public:
    explicit DialogNewArtwork(QWidget* parent = nullptr);
};
