#pragma once

#include <QDialog>

// The polygon-fill settings of strand pictures. Nothing of its own yet.
class DialogPolygonFiller : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPolygonFiller(QWidget* parent = nullptr);
};
