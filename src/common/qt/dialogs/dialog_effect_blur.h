#pragma once

#include <QDialog>

// The blur effect with its preview. Nothing of its own yet.
class DialogEffectBlur : public QDialog
{
    Q_OBJECT
public:
    explicit DialogEffectBlur(QWidget* parent = nullptr);
};
