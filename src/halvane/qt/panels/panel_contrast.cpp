#include "halvane/qt/panels/panel_contrast.h"

PanelContrast::PanelContrast(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelContrast");
}

void PanelContrast::ArtworkInitializationFinished() {}
