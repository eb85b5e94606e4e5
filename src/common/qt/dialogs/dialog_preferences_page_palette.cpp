/*
 * Edits the "palette" settings: three radio buttons for the tracing sample size, and a 1..100
 * slider mirrored by a spin box for mix-mode sensitivity. The slider position is not stored as it
 * stands. SaveSettings maps it linearly onto 2..100 and LoadSettings maps it back, rounding in
 * both directions.
 */
#include "common/qt/dialogs/dialog_preferences_page_palette.h"

#include "common/painter/app/settings.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

DialogPreferencesPagePalette::DialogPreferencesPagePalette(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    QVBoxLayout* column = PageColumn("DialogPreferencesPagePalette");
    QWidget* main = column->parentWidget();
    resize(505, 482);
    column->setObjectName("verticalLayout_8");
    column->setContentsMargins(0, 0, 0, 0);

    auto* tracing = new QGroupBox(tr("Tracing Color Sample Size"), main);
    tracing->setObjectName("groupTracingSampleSize");
    auto* buttons = new QVBoxLayout(tracing);
    buttons->setObjectName("verticalLayout_1");
    buttons->setSpacing(0);
    // ClickFocus lets a click give the button focus, while tabbing through the page skips it.
    auto radio = [tracing, buttons](char const* name, QString const& text) {
        auto* r = new QRadioButton(text, tracing);
        r->setObjectName(name);
        r->setFocusPolicy(Qt::ClickFocus);
        buttons->addWidget(r);
        return r;
    };
    mpRadio1x1 = radio("radioButton1x1", tr("1 pixel"));
    mpRadio3x3 = radio("radioButton3x3", tr("3x3 pixels"));
    mpRadio5x5 = radio("radioButton5x5", tr("5x5 pixels"));
    // Default choice until LoadSettings reads a value.
    mpRadio3x3->setChecked(true);
    column->addWidget(tracing);

    auto* mix = new QGroupBox(tr("Mix Mode"), main);
    mix->setObjectName("groupMixMode");
    auto* row = new QHBoxLayout(mix);
    row->setObjectName("horizontalLayout_2");
    auto* label = new QLabel(tr("Sensitivity"), mix);
    label->setObjectName("label");
    mpSliderMixmodeSensitivity = new QSliderClickNGo(Qt::Horizontal, mix);
    mpSliderMixmodeSensitivity->setObjectName("sliderMixmodeSensitivity");
    mpSliderMixmodeSensitivity->setRange(1, 100);
    mpSliderMixmodeSensitivity->setValue(1);
    mpSpinboxMixmodeSensitivity = new QSpinBox(mix);
    mpSpinboxMixmodeSensitivity->setObjectName("spinboxMixmodeSensitivity");
    mpSpinboxMixmodeSensitivity->setRange(1, 100);
    mpSpinboxMixmodeSensitivity->setValue(1);
    mpSpinboxMixmodeSensitivity->setButtonSymbols(QAbstractSpinBox::NoButtons);
    mpSpinboxMixmodeSensitivity->setFixedSize(36, 22);
    row->addWidget(label);
    row->addWidget(mpSliderMixmodeSensitivity);
    row->addWidget(mpSpinboxMixmodeSensitivity);
    row->addSpacing(40);
    column->addWidget(mix);
    column->addStretch(1);
    // Connects the two mirroring slots through the object names "sliderMixmodeSensitivity" and
    // "spinboxMixmodeSensitivity".
    QMetaObject::connectSlotsByName(this);
}

void DialogPreferencesPagePalette::LoadSettings()
{
    Settings settings;
    settings.beginGroup("palette");
    const int t = settings.ReadInt("tracing_size", 0, 2, 1);
    (t == 0 ? mpRadio1x1 : t == 1 ? mpRadio3x3 : mpRadio5x5)->setChecked(true);
    // What SaveSettings writes lies in 2..100.
    const int d = settings.ReadInt("mixmode_sensitivity", 2, 100, 31);
    settings.endGroup();
    const int min = mpSliderMixmodeSensitivity->minimum();
    const int max = mpSliderMixmodeSensitivity->maximum();
    // 0.010204081 is 1/98 in single precision.
    const float offset = float(d - 100) * 0.010204081f * float(max - min);
    mpSliderMixmodeSensitivity->setValue(max + int(std::round(offset)));
}

void DialogPreferencesPagePalette::SaveSettings()
{
    const int min = mpSliderMixmodeSensitivity->minimum();
    const int max = mpSliderMixmodeSensitivity->maximum();
    const int position = mpSliderMixmodeSensitivity->value();
    Settings settings;
    settings.beginGroup("palette");
    // Writes the index that LoadSettings maps back to the same button.
    settings.setValue("tracing_size", mpRadio1x1->isChecked() ? 0 : mpRadio3x3->isChecked() ? 1 : 2);
    // Position 100 stores 100. Position 1 stores round(-99 × 98 / 99) + 100 = 2. Position 30
    // stores round(-69.29) + 100 = 31, which round-trips with LoadSettings.
    settings.setValue("mixmode_sensitivity",
                      int(std::round(float(position - max) * 98.0f / float(max - min))) + 100);
    settings.endGroup();
    settings.sync();
}

// Both widgets span 1..100, so the value passes through unchanged. setValue emits nothing when the
// value is already equal, so the two slots do not loop.
void DialogPreferencesPagePalette::on_sliderMixmodeSensitivity_valueChanged(int v)
{
    mpSpinboxMixmodeSensitivity->setValue(v);
}

void DialogPreferencesPagePalette::on_spinboxMixmodeSensitivity_valueChanged(int v)
{
    mpSliderMixmodeSensitivity->setValue(v);
}
