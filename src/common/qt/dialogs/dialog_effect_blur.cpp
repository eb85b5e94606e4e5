/*
 * Blurs an image by running the fast blur twice with the same radius from the form, and calls that
 * blur with no image and radius zero when effect memory is to be released.
 */
#include "common/qt/dialogs/dialog_effect_blur.h"

#include "common/painter/image/image_effects.h"

DialogEffectBlur::DialogEffectBlur(QWidget* parent)
    : DialogEffectBase(parent)
{
    setObjectName("DialogEffectBlur");
    BuildForm(tr("Blur"), 109, false);
}

void DialogEffectBlur::RunEffect(Image* image)
{
    int const radius = Radius();
    ImageEffects::FastBlur(image, radius);
    ImageEffects::FastBlur(image, radius);
}

void DialogEffectBlur::ReleaseEffectMemory()
{
    ImageEffects::FastBlur(nullptr, 0);
}
