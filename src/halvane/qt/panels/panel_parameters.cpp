#include "halvane/qt/panels/panel_parameters.h"

PanelParameters::PanelParameters(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelParameters");
}

void PanelParameters::ArtworkInitializationFinished() {}
