#include "halvane/qt/panels/panel_controls.h"

PanelControls::PanelControls(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelControls");
}

void PanelControls::SwitchKestraEdit() {}

void PanelControls::on_buttonKestraRandom_clicked() {}

void PanelControls::SwitchKestraRender() {}

void PanelControls::SwitchKestraRenderAnim() {}

void PanelControls::UpdateToolTips() {}

void PanelControls::ArtworkInitializationFinished() {}
