/*
 * Edits the "wacom" settings. A master check box turns pen pressure on. A tab widget holds three
 * tabs of rows, and each row pairs a check box with a slider and a 0..100 spin box. The rows come
 * from kRows, and mRows keeps them in the same order. That order lets each row's check box be
 * mapped to the parameter text, which becomes the suffix of its "checked_" and "val_" keys. Load
 * enables the tabs to match the master switch. The Reset button zeroes every spin box, and
 * double-clicking a slider zeroes that slider.
 */
#include "common/qt/dialogs/dialog_preferences_page_wacom.h"

#include "common/painter/app/settings.h"
#include "common/qt/widgets/q_slider_click_n_go.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// tab is 0 for Brush, 1 for Pen and 2 for Eraser. label is translated. parameter becomes the
// settings-key suffix.
struct RowLayout
{
    int tab;
    char const* label;
    char const* name; // object names: checkbox<name>, slider<name>, spinbox<name>
    char const* parameter;
};

// The six strand rows take the first six strand ids of the table of defaults, in its order.
RowLayout const kRows[] = {
    {0, "Opacity", "Opacity", "BrushVelkParameterIds::OPACITY"},
    {0, "Soft", "Soft", "StringsParameterIds::PART_NUM"},
    {0, "Speed", "Speed", "StringsParameterIds::VEL_INF"},
    {0, "Center", "Center", "StringsParameterIds::SLOW_1"},
    {0, "Focus", "Focus", "StringsParameterIds::MASS_1"},
    {0, "Chaos", "Chaos", "StringsParameterIds::MASS_2"},
    {0, "Noise", "Noise", "StringsParameterIds::DIST_Z"},
    {1, "Size", "PenSize", "BrushSimpleParameterIds::SIZE"},
    {1, "Hardness", "PenHardness", "BrushSimpleParameterIds::HARDNESS"},
    {1, "Step", "PenStep", "BrushSimpleParameterIds::STEP"},
    {1, "Opacity", "PenOpacity", "BrushSimpleParameterIds::OPACITY"},
    {2, "Size", "EraserSize", "BrushEraserParameterIds::SIZE"},
    {2, "Hardness", "EraserHardness", "BrushEraserParameterIds::HARDNESS"},
    {2, "Step", "EraserStep", "BrushEraserParameterIds::STEP"},
    {2, "Opacity", "EraserOpacity", "BrushEraserParameterIds::OPACITY"},
};

} // namespace

DialogPreferencesPageWacom::DialogPreferencesPageWacom(QWidget* parent)
    : DialogPreferencesPageInterface(parent)
{
    QVBoxLayout* column = PageColumn("DialogPreferencesPageWacom");
    QWidget* main = column->parentWidget();
    column->setSpacing(10);
    mpUsePressure = new QCheckBox(tr("Use Pressure Pen"), main);
    mpUsePressure->setObjectName("checkboxWacomUsePressure");
    column->addWidget(mpUsePressure);
    auto* influence = new QLabel(tr("Pressure Influence"), main);
    influence->setObjectName("label_25");
    column->addWidget(influence);
    mpTabs = new QTabWidget(main);
    mpTabs->setObjectName("tabwidgetWacom");
    char const* const tabNames[] = {"tabBrush", "tabPen", "tabEraser"};
    char const* const frameNames[] = {"frameWacomInfluenceBrush", "frameWacomInfluencePen",
                                      "frameWacomInfluencePen_2"};
    QString const tabTitles[] = {tr("Brush"), tr("Pen"), tr("Eraser")};
    QGridLayout* grids[3];
    for (int t = 0; t < 3; ++t) {
        // The tab is created without a parent; addTab reparents it to the tab widget.
        auto* tab = new QWidget;
        tab->setObjectName(tabNames[t]);
        auto* tabColumn = new QVBoxLayout(tab);
        auto* frame = new QWidget(tab);
        frame->setObjectName(frameNames[t]);
        grids[t] = new QGridLayout(frame);
        grids[t]->setHorizontalSpacing(6);
        grids[t]->setVerticalSpacing(0);
        grids[t]->setContentsMargins(0, 0, 0, 0);
        tabColumn->addWidget(frame);
        tabColumn->addStretch(1);
        mpTabs->addTab(tab, tabTitles[t]);
    }
    // Brush rows start at grid row 0, and Pen and Eraser rows start at row 1. With seven, four and
    // four rows in the table, they fill rows 0..6, 1..4 and 1..4.
    int gridRow[3] = {0, 1, 1};
    for (RowLayout const& row : kRows) {
        QWidget* frame = grids[row.tab]->parentWidget();
        auto* check = new QCheckBox(tr(row.label), frame);
        check->setObjectName(QString("checkbox") + row.name);
        check->setMaximumWidth(70);
        auto* slider = new QSliderClickNGo(Qt::Horizontal, frame);
        slider->setObjectName(QString("slider") + row.name);
        if (row.tab > 0)
            slider->setMinimumWidth(150);
        // This string-based connection is resolved at run time, so the signal and slot names must
        // match exactly.
        connect(slider, SIGNAL(MouseDoubleClicked()), this, SLOT(OnWacomSliderDoubleClicked()));
        auto* value = new QSpinBox(frame);
        value->setObjectName(QString("spinbox") + row.name);
        value->setRange(0, 100);
        value->setButtonSymbols(QAbstractSpinBox::NoButtons);
        value->setWrapping(false);
        value->setFixedSize(36, 22);
        // Takes the tab's next free grid row and advances it.
        const int r = gridRow[row.tab]++;
        // Eraser rows move the slider and spin box one column right, to columns 2 and 3.
        const int shift = row.tab == 2 ? 1 : 0;
        grids[row.tab]->addWidget(check, r, 0);
        grids[row.tab]->addWidget(slider, r, 1 + shift);
        grids[row.tab]->addWidget(value, r, 2 + shift);
        // One entry is pushed per kRows row, so mRows[i] matches kRows[i].
        mRows.push_back({check, value});
    }
    // The page opens on the Eraser tab.
    mpTabs->setCurrentIndex(2);
    column->addWidget(mpTabs);
    auto* resetRow = new QHBoxLayout;
    resetRow->addStretch(1);
    auto* reset = new QPushButton(tr("Reset"), main);
    reset->setObjectName("buttonWacomReset");
    resetRow->addWidget(reset);
    column->addLayout(resetRow);
    column->addStretch(1);
    QMetaObject::connectSlotsByName(this);
    // Keys each check box to its parameter text. This relies on the matching order of mRows and
    // kRows.
    for (size_t i = 0; i < mRows.size(); ++i)
        mParameterNames.insert(mRows[i].check, QString::fromLatin1(kRows[i].parameter));
}

void DialogPreferencesPageWacom::LoadSettings()
{
    Settings settings;
    settings.beginGroup("wacom");
    mpUsePressure->setChecked(settings.value("use_pressure").toBool());
    mpTabs->setEnabled(mpUsePressure->isChecked());
    for (Row const& row : mRows) {
        const QString name = mParameterNames.value(row.check);
        row.check->setChecked(settings.value("checked_" + name).toBool());
        // The spin box supplies the bounds 0..100; the fallback is 0.
        row.value->setValue(settings.ReadInt("val_" + name, row.value->minimum(), row.value->maximum(), 0));
    }
    settings.endGroup();
}

void DialogPreferencesPageWacom::SaveSettings()
{
    Settings settings;
    settings.beginGroup("wacom");
    // use_pressure is stored as "1" or "0" text, while each row's checked state is stored as a
    // bool.
    settings.setValue("use_pressure", mpUsePressure->isChecked() ? "1" : "0");
    for (Row const& row : mRows) {
        const QString name = mParameterNames.value(row.check);
        settings.setValue("checked_" + name, row.check->isChecked());
        settings.setValue("val_" + name, row.value->value());
    }
    settings.endGroup();
    settings.sync();
}

void DialogPreferencesPageWacom::on_checkboxWacomUsePressure_toggled(bool checked)
{
    mpTabs->setEnabled(checked);
}

void DialogPreferencesPageWacom::on_buttonWacomReset_clicked()
{
    // Only the spin boxes are zeroed. The row check boxes and the master switch keep their state.
    for (Row const& row : mRows)
        row.value->setValue(0);
}

void DialogPreferencesPageWacom::OnWacomSliderDoubleClicked()
{
    // Uses the signal's sender, so one slot serves every slider. If the sender is not a QSlider,
    // nothing happens.
    if (auto* slider = qobject_cast<QSlider*>(sender()))
        slider->setValue(0);
}
