#include "common/qt/layers/panel_layers.h"

PanelLayers::PanelLayers(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelLayers");
}

void PanelLayers::LayerChanged(int) {}

void PanelLayers::SelectCurrentLayer()
{
    ++mSelectCount;
}

void PanelLayers::UpdateShortcutTooltips() {}

void PanelLayers::ArtworkInitializationFinished() {}
