/*
 * Builds the fade page: a checkbox that enables a group of four spin boxes for red, green, blue
 * and opacity, stored under the settings group "fade". LoadSettings fills the widgets, and
 * SaveSettings writes them back and syncs. The checkbox's toggled slot, found by object name,
 * keeps the group enabled only while fading is on.
 */
#include "common/qt/dialogs/dialog_preferences_page_fade.h"

#include "common/painter/app/settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

DialogPreferencesPageFade::DialogPreferencesPageFade(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    setObjectName("DialogPreferencesPageFade");
    setWindowTitle("Form");
    auto* column = new QVBoxLayout(this);
    mpEnable = new QCheckBox(tr("Fade active layer"), this);
    mpEnable->setObjectName("checkboxFadeEnable");
    column->addWidget(mpEnable);
    mpParams = new QGroupBox(tr("Speed"), this);
    mpParams->setObjectName("frameFadeParams");
    auto* grid = new QGridLayout(mpParams);
    // Each row puts its label in column 0 and its spin box in column 2 of the group's grid.
    auto row = [this, grid](int r, char const* labelName, QString const& text, char const* name) {
        auto* label = new QLabel(text, mpParams);
        label->setObjectName(labelName);
        auto* spin = new QSpinBox(mpParams);
        spin->setObjectName(name);
        grid->addWidget(label, r, 0);
        grid->addWidget(spin, r, 2);
        return spin;
    };
    mpRed = row(0, "label_3", tr("Red"), "spinboxFadeRed");
    mpGreen = row(1, "label_6", tr("Green"), "spinboxFadeGreen");
    mpBlue = row(2, "label_7", tr("Blue"), "spinboxFadeBlue");
    mpSpeed = row(3, "label_8", tr("Opacity"), "spinboxFadeSpeed");
    column->addWidget(mpParams);
    column->addStretch(1);
    QMetaObject::connectSlotsByName(this);
}

void DialogPreferencesPageFade::LoadSettings()
{
    Settings settings;
    settings.beginGroup("fade");
    mpEnable->setChecked(settings.value("enabled").toBool());
    // Set explicitly because setChecked emits no toggled signal when the state does not change, so
    // the slot would not run.
    mpParams->setEnabled(mpEnable->isChecked());
    // Each value is read within its spin box's own range with 0 as the default; the spin boxes
    // keep Qt's default range of 0 to 99.
    mpRed->setValue(settings.ReadInt("red", mpRed->minimum(), mpRed->maximum(), 0));
    mpGreen->setValue(settings.ReadInt("green", mpGreen->minimum(), mpGreen->maximum(), 0));
    mpBlue->setValue(settings.ReadInt("blue", mpBlue->minimum(), mpBlue->maximum(), 0));
    mpSpeed->setValue(settings.ReadInt("speed", mpSpeed->minimum(), mpSpeed->maximum(), 0));
    settings.endGroup();
}

void DialogPreferencesPageFade::SaveSettings()
{
    Settings settings;
    settings.beginGroup("fade");
    // Written as "1" or "0"; QVariant::toBool reads "0" as false and "1" as true when loading.
    settings.setValue("enabled", mpEnable->isChecked() ? "1" : "0");
    settings.setValue("red", mpRed->value());
    settings.setValue("green", mpGreen->value());
    settings.setValue("blue", mpBlue->value());
    settings.setValue("speed", mpSpeed->value());
    settings.endGroup();
    settings.sync();
}

void DialogPreferencesPageFade::on_checkboxFadeEnable_toggled(bool checked)
{
    mpParams->setEnabled(checked);
}
