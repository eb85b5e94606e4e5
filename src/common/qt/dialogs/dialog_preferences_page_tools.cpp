/*
 * Edits the one "tools" setting, automatic brush selection, through a single check box.
 */
#include "common/qt/dialogs/dialog_preferences_page_tools.h"

#include "common/painter/app/settings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

DialogPreferencesPageTools::DialogPreferencesPageTools(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    QVBoxLayout* column = PageColumn("DialogPreferencesPageTools");
    QWidget* main = column->parentWidget();
    resize(483, 261);
    column->setObjectName("verticalLayout_8");
    column->setContentsMargins(0, 0, 0, 0);
    auto* brushes = new QGroupBox(tr("Brushes"), main);
    brushes->setObjectName("groupBox");
    auto* inner = new QVBoxLayout(brushes);
    inner->setObjectName("verticalLayout_2");
    mpAutomaticBrushSelection =
        new QCheckBox(tr("Select last paint brush when color is picked from palette"), brushes);
    mpAutomaticBrushSelection->setObjectName("checkboxAutomaticBrushSelection");
    inner->addWidget(mpAutomaticBrushSelection);
    column->addWidget(brushes);
    column->addStretch(1);
    QMetaObject::connectSlotsByName(this);
}

void DialogPreferencesPageTools::LoadSettings()
{
    Settings settings;
    settings.beginGroup("tools");
    // When the key is absent, the check box starts checked.
    mpAutomaticBrushSelection->setChecked(settings.value("automatic_brush_selection", true).toBool());
    settings.endGroup();
}

void DialogPreferencesPageTools::SaveSettings()
{
    Settings settings;
    settings.beginGroup("tools");
    // Stored as "1" or "0" text, which toBool reads back in LoadSettings.
    settings.setValue("automatic_brush_selection", mpAutomaticBrushSelection->isChecked() ? "1" : "0");
    settings.endGroup();
    settings.sync();
}
