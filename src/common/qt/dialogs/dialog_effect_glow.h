#pragma once

#include <QDialog>

// The glow effect with its preview. Nothing of its own yet.
class DialogEffectGlow : public QDialog
{
    Q_OBJECT
public:
    explicit DialogEffectGlow(QWidget* parent = nullptr);
};
