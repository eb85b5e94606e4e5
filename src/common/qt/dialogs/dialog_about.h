#pragma once

#include <QDialog>

// The about box. Nothing of its own yet.
class DialogAbout : public QDialog
{
    Q_OBJECT
public:
    explicit DialogAbout(QWidget* parent = nullptr);

public slots:
    void on_buttonWebsite_clicked();
};
