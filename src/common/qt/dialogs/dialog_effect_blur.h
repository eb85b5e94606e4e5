#pragma once

#include "common/qt/dialogs/dialog_effect_base.h"

// The blur effect (two passes of the same radius) with its live preview on the current bitmap layer.
class DialogEffectBlur : public DialogEffectBase
{
    Q_OBJECT
public:
    explicit DialogEffectBlur(QWidget* parent = nullptr);

protected:
    void RunEffect(Image* image) override;
    void ReleaseEffectMemory() override;
};
