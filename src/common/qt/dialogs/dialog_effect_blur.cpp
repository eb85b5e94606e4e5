#include "common/qt/dialogs/dialog_effect_blur.h"

DialogEffectBlur::DialogEffectBlur(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogEffectBlur");
}
