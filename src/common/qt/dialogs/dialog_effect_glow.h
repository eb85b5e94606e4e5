#pragma once

#include "common/qt/dialogs/dialog_effect_base.h"

// The glow effect with its live preview on the current bitmap layer.
class DialogEffectGlow : public DialogEffectBase
{
    Q_OBJECT
public:
    explicit DialogEffectGlow(QWidget* parent = nullptr);
    QSpinBox* StrengthSpinBox() const { return mpSpinboxStrength; }

public slots:
    void on_spinboxStrength_valueChanged(int position);

protected:
    void RunEffect(Image* image) override;
    void ReleaseEffectMemory() override;
};
