/*
 * Applies the glow with the form's strength and radius; a strength edit marks the values changed
 * and, while preview is checked, applies the effect again at once.
 */
#include "common/qt/dialogs/dialog_effect_glow.h"

#include "common/painter/image/image_effects.h"

#include <QCheckBox>

DialogEffectGlow::DialogEffectGlow(QWidget* parent)
    : DialogEffectBase(parent)
{
    setObjectName("DialogEffectGlow");
    BuildForm(tr("Glow"), 144, true);
}

void DialogEffectGlow::on_spinboxStrength_valueChanged(int)
{
    ValuesChanged();
    if (mpCheckboxPreview->isChecked())
        Apply();
}

void DialogEffectGlow::RunEffect(Image* image)
{
    ImageEffects::Glow(image, Strength(), Radius());
}

void DialogEffectGlow::ReleaseEffectMemory()
{
    ImageEffects::Glow(nullptr, 0.0f, 0);
}
