#include "common/qt/dialogs/dialog_effect_glow.h"

DialogEffectGlow::DialogEffectGlow(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("DialogEffectGlow");
}
