#include "halvane/qt/panels/panel_modifiers.h"

PanelModifiers::PanelModifiers(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelModifiers");
}

void PanelModifiers::ArtworkInitializationFinished() {}
