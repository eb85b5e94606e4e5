#pragma once

#include <QDialog>

// The final-render settings. Nothing of its own yet.
class DialogFinalRender : public QDialog
{
    Q_OBJECT
public:
    explicit DialogFinalRender(QWidget* parent = nullptr);

signals:
    void Accepted();
};
