/*
 * Builds the brush-modifier panel: two combo boxes, for variation type and wave type, and four
 * slider and spin-box pairs laid out from a constant table. PainterInitializationFinished creates
 * the undo handler. ArtworkInitializationFinished returns early without that handler, so it must
 * come second; it binds the pairs to the field layer's brush parameter table, mirrors the two enum
 * parameters back into the combo boxes and listens to every table parameter from any thread. Combo
 * box changes write the enum parameters directly. Each parameter change becomes an undo action and
 * turns the wave pairs on or off.
 */
#include "halvane/qt/panels/panel_modifiers.h"

#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/q_slider_click_n_go.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

using BrushIds = KestraBrushParameterIds;

namespace
{
// One slider row: translated label text, object names for label, slider and spin box, the brush
// parameter it binds and the integer range handed to the binding.
struct PairLayout
{
    char const* label;
    char const* labelName;
    char const* slider;
    char const* spin;
    BrushIds::Enum id;
    int min;
    int max;
};
// Indexed by the Pair enum, so the entries must stay in VARIATIONS_NUMBER to WAVE_AMPLITUDE order;
// the "PanelModifiers" context lets the tr() call in the constructor find the translations.
PairLayout const kPairs[PanelModifiers::PAIR_COUNT] = {
    {QT_TRANSLATE_NOOP("PanelModifiers", "Number"), "label", "sliderVariationsNumber", "spinboxVariationsNumber",
     BrushIds::VARIATIONS_NUMBER, 1, 50},
    {QT_TRANSLATE_NOOP("PanelModifiers", "Scale"), "label_6", "sliderVariationsScale", "spinboxVariationsScale",
     BrushIds::VARIATIONS_SCALE, 1, 100},
    {QT_TRANSLATE_NOOP("PanelModifiers", "Frequency"), "label_7", "sliderWavelength", "spinboxWavelength",
     BrushIds::WAVE_LENGTH, 0, 100},
    {QT_TRANSLATE_NOOP("PanelModifiers", "Amplitude"), "label_8", "sliderWaveAmplitude", "spinboxWaveAmplitude",
     BrushIds::WAVE_AMPLITUDE, 0, 100},
};
} // namespace

PanelModifiers::PanelModifiers(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelModifiers");
    setWindowTitle("Form");
    // The minimum and maximum heights pin the panel at 200 pixels high.
    resize(190, 200);
    setMinimumHeight(200);
    setMaximumHeight(200);
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(4);
    vertical->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setSpacing(0);
    vertical->addLayout(grid);
    auto* variations = new QLabel(tr("Variations"), this);
    variations->setObjectName("label_Variations");
    variations->setAlignment(Qt::AlignCenter);
    grid->addWidget(variations, 0, 0, 1, 3);
    auto* type = new QLabel(tr("Type"), this);
    type->setObjectName("label_2");
    grid->addWidget(type, 1, 0);
    mpComboboxVariationTypes = new ComboBoxBase(this);
    mpComboboxVariationTypes->setObjectName("comboboxVariationTypes");
    grid->addWidget(mpComboboxVariationTypes, 1, 1, 1, 2);
    auto* wave = new QLabel(tr("Wave"), this);
    wave->setObjectName("label_Wave");
    wave->setAlignment(Qt::AlignCenter);
    grid->addWidget(wave, 4, 0, 1, 3);
    auto* waveType = new QLabel(tr("Type"), this);
    waveType->setObjectName("label_11");
    grid->addWidget(waveType, 5, 0);
    mpComboboxWaveTypes = new ComboBoxBase(this);
    mpComboboxWaveTypes->setObjectName("comboboxWaveTypes");
    grid->addWidget(mpComboboxWaveTypes, 5, 1, 1, 2);
    // Grid rows of the pairs: row 0 is the Variations heading and row 1 the variation type, so
    // number and scale take rows 2 and 3; row 4 is the Wave heading and row 5 the wave type, so
    // frequency and amplitude take rows 6 and 7.
    int const rows[PAIR_COUNT] = {2, 3, 6, 7};
    for (int i = 0; i < PAIR_COUNT; ++i) {
        auto* label = new QLabel(tr(kPairs[i].label), this);
        label->setObjectName(kPairs[i].labelName);
        label->setMinimumWidth(75);
        auto* slider = new QSliderClickNGo(Qt::Horizontal, this);
        slider->setObjectName(kPairs[i].slider);
        auto* spin = new QSpinBox(this);
        spin->setObjectName(kPairs[i].spin);
        spin->setFixedSize(32, 22);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        grid->addWidget(label, rows[i], 0);
        grid->addWidget(slider, rows[i], 1);
        grid->addWidget(spin, rows[i], 2);
        mpSliders[i] = slider;
        mpSpinboxes[i] = spin;
    }
    // Connects the on_<objectName>_<signal> slots, so every object name must be set first. The
    // items are added afterwards; filling an empty combo box emits currentIndexChanged, which the
    // slots ignore because mPainterInitialized is still false.
    QMetaObject::connectSlotsByName(this);
    mpComboboxVariationTypes->addItems({tr("Random"), tr("Uniform")});
    mpComboboxWaveTypes->addItems({tr("None"), tr("Circle"), tr("Square"), tr("Vertical"), tr("Horizontal")});
}

PanelModifiers::~PanelModifiers()
{
    // Listeners go before the bindings, so no parameter callback reaches the panel while its
    // bindings are being torn down.
    mListeners.Clear();
    mParametersPtrMap.Clear();
}

LayerKestra* PanelModifiers::FieldLayer() const
{
    // Yields null when there is no painter or layer manager, or when the KESTRA layer is not a
    // LayerKestra.
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr;
}

void PanelModifiers::PainterInitializationFinished()
{
    // Uses mpPainter as it stands, so SetPainter must have been called before this.
    mpActionHandler = std::make_unique<ActionChangeKestraFieldParametersHandler>(mpPainter);
    mPainterInitialized = true;
}

void PanelModifiers::EnableWave(bool on)
{
    // Only frequency and amplitude are switched; the wave type combo box stays enabled so waves
    // can be turned back on.
    for (Pair p : {WAVE_LENGTH, WAVE_AMPLITUDE}) {
        mpSliders[p]->setEnabled(on);
        mpSpinboxes[p]->setEnabled(on);
    }
}

void PanelModifiers::ArtworkInitializationFinished()
{
    LayerKestra* layer = FieldLayer();
    // Without a field layer, or before PainterInitializationFinished has made the handler, nothing
    // is bound.
    if (!layer || !mpActionHandler)
        return;
    auto& table = *layer->GetKestraFields()->mpBrushParameters;
    // The previous artwork's listeners and bindings are dropped before rebinding, so none stay
    // attached to an old table.
    mListeners.Clear();
    mParametersPtrMap.Clear();
    // Each pair is bound with its table range as floats, e.g. Number from 1 to 50;
    // mParametersPtrMap keeps the bindings.
    for (int i = 0; i < PAIR_COUNT; ++i)
        setup_slider_spinbox_param(mpSliders[i], mpSpinboxes[i], table.Get(kPairs[i].id), float(kPairs[i].min),
                                   float(kPairs[i].max), &mParametersPtrMap);
    // The listener may run after the panel is gone; the QPointer turns it into a no-op then.
    QPointer<PanelModifiers> self(this);
    for (auto pair : {std::make_pair(BrushIds::VARIATIONS_TYPE, mpComboboxVariationTypes),
                      std::make_pair(BrushIds::WAVE_TYPE, mpComboboxWaveTypes)}) {
        ComboBoxBase* combo = pair.second;
        mListeners.AddValue(
            table.GetEnum(pair.first), thread(),
            [self, combo](int index) {
                if (!self)
                    return;
                // Without the blocker, setting the index would fire the combo slot and write the
                // same value back as a new change.
                QSignalBlocker block(combo);
                combo->setCurrentIndex(index);
            },
            true);
    }
    mpActionHandler->Clear();
    mpActionHandler->AddParameter(table.GetEnum(BrushIds::VARIATIONS_TYPE), true);
    mpActionHandler->AddParameter(table.GetInt(BrushIds::VARIATIONS_NUMBER), true, true);
    mpActionHandler->AddParameter(table.GetFloat(BrushIds::VARIATIONS_SCALE), true, true);
    mpActionHandler->AddParameter(table.GetEnum(BrushIds::WAVE_TYPE), true);
    mpActionHandler->AddParameter(table.GetFloat(BrushIds::WAVE_LENGTH), true, true);
    mpActionHandler->AddParameter(table.GetFloat(BrushIds::WAVE_AMPLITUDE), true, true);
    // Listening from any thread lets changes made in the painter thread, such as an undo, reach
    // OnKestraBrushParameterChanged as well.
    table.ForEach([this](BrushIds::Enum, Parameter* p) {
        mListeners.Add(
            p, any_thread(), [this](Parameter* changed) { OnKestraBrushParameterChanged(changed); }, true);
    });
}

void PanelModifiers::OnKestraBrushParameterChanged(Parameter* parameter)
{
    // The action is created before the handler's stored before-value is refreshed to the
    // parameter's current value.
    if (mpActionHandler) {
        mpActionHandler->CreateAction(parameter);
        mpActionHandler->UpdateValueBefore(parameter);
    }
    if (parameter->GetId() == BrushIds::WAVE_TYPE) {
        bool const on = static_cast<ParameterEnum*>(parameter)->GetValue() != KestraBrushWaveType::NONE;
        QPointer<PanelModifiers> self(this);
        // The callback may run outside the GUI thread, so enabling the widgets is sent to the
        // panel's thread; a wave type of NONE disables both wave pairs.
        exec_in_thread(
            thread(),
            [self, on] {
                if (self)
                    self->EnableWave(on);
            },
            true, "");
    }
}

void PanelModifiers::on_comboboxVariationTypes_currentIndexChanged(int index)
{
    // Drops the index changes made while the constructor fills the box and any made before the
    // undo handler exists.
    if (!mPainterInitialized)
        return;
    if (LayerKestra* layer = FieldLayer())
        layer->GetKestraFields()->mpBrushParameters->GetEnum(BrushIds::VARIATIONS_TYPE)->SetValue(index);
}

void PanelModifiers::on_comboboxWaveTypes_currentIndexChanged(int index)
{
    if (!mPainterInitialized)
        return;
    if (LayerKestra* layer = FieldLayer())
        layer->GetKestraFields()->mpBrushParameters->GetEnum(BrushIds::WAVE_TYPE)->SetValue(index);
}
