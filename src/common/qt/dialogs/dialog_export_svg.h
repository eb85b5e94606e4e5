#pragma once

#include <QDialog>

// The SVG export settings of strand pictures. Nothing of its own yet.
class DialogExportSvg : public QDialog
{
    Q_OBJECT
public:
    explicit DialogExportSvg(QWidget* parent = nullptr);
};
