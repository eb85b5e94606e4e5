/*
 * An empty navigator panel whose slots accept the main window's calls.
 */
#include "halvane/qt/panels/panel_navigator.h"

PanelNavigator::PanelNavigator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelNavigator");
}

void PanelNavigator::UpdateToolTips() {}

void PanelNavigator::ArtworkInitializationFinished() {}
