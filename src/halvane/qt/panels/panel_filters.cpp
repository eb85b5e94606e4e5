#include "halvane/qt/panels/panel_filters.h"

PanelFilters::PanelFilters(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelFilters");
}

void PanelFilters::SwitchTint() {}

void PanelFilters::SwitchGlow() {}

void PanelFilters::ArtworkInitializationFinished() {}
