/*
 * Shows the "leap" settings in a frame: a switch for the controller and a pair of radio buttons
 * that choose the left-button gesture. The frame is disabled when the page is built, so the user
 * can see these values but cannot edit them. LoadSettings and SaveSettings read and write the same
 * two keys as text. The toggled slot still fires when LoadSettings checks the switch, so the radio
 * group follows the loaded value.
 */
#include "common/qt/dialogs/dialog_preferences_page_leap.h"

#include "common/painter/app/settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

DialogPreferencesPageLeap::DialogPreferencesPageLeap(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    QVBoxLayout* column = PageColumn("DialogPreferencesPageLeap");
    QWidget* main = column->parentWidget();
    mpFrame = new QFrame(main);
    mpFrame->setObjectName("frameLeap");
    auto* frameColumn = new QVBoxLayout(mpFrame);
    frameColumn->setSpacing(10);
    mpEnable = new QCheckBox(tr("Use Leap Motion Controller"), mpFrame);
    mpEnable->setObjectName("checkboxLeapEnable");
    mpMousePress = new QGroupBox(tr("Left Mouse Button"), mpFrame);
    mpMousePress->setObjectName("groupLeapMousePress");
    auto* buttons = new QVBoxLayout(mpMousePress);
    buttons->setSpacing(6);
    mpShift = new QRadioButton(tr("Shift Key"), mpMousePress);
    mpShift->setObjectName("radioLeapShift");
    mpTwoFingers = new QRadioButton(tr("Use Two Fingers"), mpMousePress);
    mpTwoFingers->setObjectName("radioLeapTwoFingers");
    buttons->addWidget(mpShift);
    buttons->addWidget(mpTwoFingers);
    frameColumn->addWidget(mpEnable);
    frameColumn->addWidget(mpMousePress);
    column->addWidget(mpFrame);
    auto* notice =
        new QLabel(tr("Leap Motion does not work when the program is installed from a sandboxed app "
                      "store. Please write to our support to obtain a version with Leap Motion "
                      "controller support."),
                   main);
    notice->setObjectName("labelLeapNotice");
    notice->setWordWrap(true);
    column->addWidget(notice);
    column->addStretch(1);
    // Links on_checkboxLeapEnable_toggled by object name, so the name "checkboxLeapEnable" must
    // stay set before this call.
    QMetaObject::connectSlotsByName(this);
    // Makes the two radio buttons exclusive, so checking one in LoadSettings unchecks the other.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(mpShift);
    group->addButton(mpTwoFingers);
    // Disabling the frame greys out every control inside it, whatever LoadSettings later checks.
    mpFrame->setEnabled(false);
}

void DialogPreferencesPageLeap::LoadSettings()
{
    Settings settings;
    settings.beginGroup("leap");
    mpEnable->setChecked(settings.value("enabled").toBool());
    // Only the exact text "1" means two fingers.
    (settings.value("mouse_press").toString() == QLatin1String("1") ? mpTwoFingers : mpShift)
        ->setChecked(true);
    settings.endGroup();
}

void DialogPreferencesPageLeap::SaveSettings()
{
    Settings settings;
    settings.beginGroup("leap");
    // Stored as the text "1" or "0", which toBool in LoadSettings reads back as true or false.
    settings.setValue("enabled", mpEnable->isChecked() ? "1" : "0");
    // Writes "0" only when Shift is checked. If neither button is checked, it writes "1", which
    // loads back as two fingers.
    settings.setValue("mouse_press", mpShift->isChecked() ? "0" : "1");
    settings.endGroup();
    settings.sync();
}

void DialogPreferencesPageLeap::on_checkboxLeapEnable_toggled(bool checked)
{
    mpMousePress->setEnabled(checked);
}
