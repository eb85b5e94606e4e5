/*
 * Shows and edits the position, force, intensity and cut-off of the light fields selected in the
 * field editor, one double spin box each. The editor's selection callback refills the boxes. An
 * empty or mixed selection shows a blank special value, set one step below the minimum. Typed
 * values and steps are divided by the canvas sample factor, written to every selected field under
 * its table's lock and turned into undo actions. Changes from elsewhere arrive from any thread,
 * are told apart from the panel's own writes and refresh the matching boxes in the GUI thread; a
 * focus-out after an edit may keyframe the fields. Order: SetPainter,
 * PainterInitializationFinished, then ArtworkInitializationFinished for each artwork.
 */
#include "halvane/qt/panels/panel_parameters.h"

#include "common/painter/actions/actions.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/widgets/q_double_spin_box_with_more_signals.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMutexLocker>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

using Ids = KestraFieldsParameterIds;

namespace
{

// Outer bound of every box; the lower bound is its negative for all boxes except cut-off.
constexpr float kMax = 1000000.0f;
// Display changes of force, intensity and cut-off below this leave the box as it is.
constexpr float kThreshold = 0.01f;

// Position X and Y share FIELD_POS; the box index picks the coordinate. minimum is both the box's
// lower bound and the base of its blank value.
struct BoxLayout
{
    char const* box;
    char const* label;
    char const* text;
    Ids::Enum id;
    float minimum;
};

// Indexed by the Box enum; the constructor gives every box from MASS on a step of 0.1, so this
// order must match the enum.
BoxLayout const kBoxes[] = {
    {"spinboxPosX", "labelPosX", QT_TRANSLATE_NOOP("PanelParameters", "Position X"), Ids::FIELD_POS, -kMax},
    {"spinboxPosY", "labelPosY", QT_TRANSLATE_NOOP("PanelParameters", "Position Y"), Ids::FIELD_POS, -kMax},
    {"spinboxMass", "labelMass", QT_TRANSLATE_NOOP("PanelParameters", "Force"), Ids::FIELD_MASS, -kMax},
    {"spinboxDistZ", "labelDistZ", QT_TRANSLATE_NOOP("PanelParameters", "Intensity"), Ids::FIELD_DIST_Z, -kMax},
    {"spinboxDistLength", "labelDistLength", QT_TRANSLATE_NOOP("PanelParameters", "Cut-off"),
     Ids::FIELD_DIST_LENGTH, 0.0f},
};

} // namespace

// In blank mode the minimum drops one step below the real one and shows a single space, so that
// value can never be mistaken for a real one. Example: with cut-off's minimum 0 and step 1.0, the
// blank value is -1. The blocker keeps the clamping that may follow a minimum change from writing
// to the fields.
void SetSpinboxBlankMode(bool blank, QDoubleSpinBox* spinbox, float minimum)
{
    spinbox->setSpecialValueText(blank ? QStringLiteral(" ") : QString());
    QSignalBlocker block(spinbox);
    spinbox->setMinimum(blank ? double(minimum) - spinbox->singleStep() : double(minimum));
}

// Besides switching the mode, moves the value onto the blank minimum so the space is what shows.
void ShowSpinboxBlank(bool blank, QDoubleSpinBox* spinbox, float minimum)
{
    SetSpinboxBlankMode(blank, spinbox, minimum);
    if (blank) {
        QSignalBlocker block(spinbox);
        spinbox->setValue(spinbox->minimum());
    }
}

bool IsSpinboxBlank(QDoubleSpinBox* spinbox)
{
    // Only a multi-selection sets the special text, so a box holding a single field's value never
    // counts as blank.
    return !spinbox->specialValueText().isEmpty() && spinbox->value() == spinbox->minimum();
}

bool IsBlankValue(float value, QDoubleSpinBox* spinbox)
{
    // Same test for a value about to be applied, so the blank placeholder arriving through
    // valueChanged is never written.
    return !spinbox->specialValueText().isEmpty() && double(value) == spinbox->minimum();
}

PanelParameters::PanelParameters(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelParameters");
    setWindowTitle("Form");
    resize(189, 130);
    setMinimumHeight(130);
    setMaximumHeight(130);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(1);
    vertical->addLayout(grid);
    for (int i = 0; i < BOX_COUNT; ++i) {
        auto* label = new QLabel(tr(kBoxes[i].text), this);
        label->setObjectName(kBoxes[i].label);
        auto* box = new QDoubleSpinBoxWithMoreSignals(this);
        box->setObjectName(kBoxes[i].box);
        box->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        box->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        box->setRange(kBoxes[i].minimum, kMax);
        box->setDecimals(2);
        // Positions step by 1.0 and the other values by 0.1; UpdateWidgetsFromSelection later sets
        // every box to 1.0.
        box->setSingleStep(i >= MASS ? 0.1 : 1.0);
        grid->addWidget(label, i, 0);
        grid->addWidget(box, i, 1);
        mLabels[size_t(i)] = label;
        mBoxes[size_t(i)] = box;
        // The panel filters the box's events to see focus-out, which may keyframe the last edit.
        box->installEventFilter(this);
        Box const which = Box(i);
        // The Box index is captured so one slot serves every box.
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                [this, which](double value) { OnValueChanged(which, value); });
    }
}

PanelParameters::~PanelParameters()
{
    // The selection callback is removed only while the editor's callback list is still alive, as
    // its lifetime token shows.
    RemoveFieldCallbacks();
    if (mSelectionListLifetime.lock())
        if (KestraFieldEditorLink* editor = kestra_field_editor_link())
            editor->mSelectionCallbacks.Remove(mSelectionCallback);
}

void PanelParameters::RemoveFieldCallbacks()
{
    // Removal happens only while the fields' callback list still lives; the pointer is cleared
    // either way, so a second call does nothing.
    if (mpWatchedFields && mFieldsListLifetime.lock())
        mpWatchedFields->mCallbacks.Remove(mFieldsCallback);
    mpWatchedFields = nullptr;
}

LayerKestra* PanelParameters::FieldLayer() const
{
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr;
}

float PanelParameters::SampleFactor() const
{
    // Falls back to 1 without a canvas or with a non-finite or non-positive factor, so the
    // divisions by it are never by zero. Example: factor 2 shows a stored 5 as 10, and a typed 10
    // is stored as 5.
    Canvas* canvas = mpPainter ? mpPainter->GetCanvas() : nullptr;
    float const f = canvas ? canvas->GetSampleFactor() : 1.0f;
    return std::isfinite(f) && f > 0.0f ? f : 1.0f;
}

std::unordered_set<int> PanelParameters::Selection() const
{
    return mSelection;
}

// The editor's selection holds display positions; each names the slot shown there.
Parameter* PanelParameters::FieldParameter(KestraFields* fields, int position, Box box) const
{
    // Position and slot are both range-checked, e.g. if mOrder[3] is 7, position 3 reads
    // mFields[7]; an out-of-range value gives null, which the callers skip.
    if (!fields || position < 0 || position >= KestraFields::kMaxFields)
        return nullptr;
    int const slot = fields->mOrder[size_t(position)];
    if (slot < 0 || slot >= KestraFields::kMaxFields)
        return nullptr;
    return fields->mFields[size_t(slot)].mpParameters->Get(kBoxes[box].id);
}

float PanelParameters::FieldValue(KestraFields* fields, int position, Box box) const
{
    Parameter* p = FieldParameter(fields, position, box);
    // Under the table's lock, which the painter thread's writers (an undo, a keyframe) take: a
    // refresh posted here must not read a value that is being written again.
    QMutexLocker lock(p ? p->GetTableMutex() : nullptr);
    // A null or other parameter reads as 0; a null mutex leaves the locker doing nothing.
    if (auto* pos = dynamic_cast<ParameterCoord2f*>(p)) {
        Coord2d<float> const v = pos->GetValue();
        return box == POS_X ? v.x : v.y;
    }
    if (auto* f = dynamic_cast<ParameterFloat*>(p))
        return f->GetValueIn();
    return 0.0f;
}

void PanelParameters::PainterInitializationFinished()
{
    // Writes from the boxes are dropped while the panel is re-initialised.
    mPainterInitialized = false;
    mpActionHandler = std::make_unique<ActionChangeKestraFieldParametersHandler>(mpPainter);
    if (KestraFieldEditorLink* editor = kestra_field_editor_link()) {
        // Any earlier selection callback is removed first, so repeated initialisation never
        // delivers the selection twice.
        if (mSelectionListLifetime.lock())
            editor->mSelectionCallbacks.Remove(mSelectionCallback);
        QPointer<PanelParameters> self(this);
        mSelectionCallback = editor->mSelectionCallbacks.Add(thread(), [self](std::unordered_set<int> const& s) {
            if (self)
                self->UpdateWidgetsFromSelection(s);
        });
        mSelectionListLifetime = editor->mSelectionCallbacks.GetLifetime();
    }
    // UniqueConnection keeps repeated initialisation from connecting StepBy more than once.
    for (QDoubleSpinBoxWithMoreSignals* box : mBoxes)
        connect(box, &QDoubleSpinBoxWithMoreSignals::StepBy, this, &PanelParameters::OnSpinboxStepBy,
                Qt::UniqueConnection);
    mPainterInitialized = true;
}

void PanelParameters::ArtworkInitializationFinished()
{
    LayerKestra* layer = FieldLayer();
    if (!layer || !mpActionHandler)
        return;
    // The editor's state is reset to a default, and the empty selection blanks and disables every
    // box.
    if (KestraFieldEditorLink* editor = kestra_field_editor_link())
        editor->RestoreState(KestraFieldEditorState());
    UpdateWidgetsFromSelection({});
    KestraFields* fields = layer->GetKestraFields();
    mpActionHandler->Clear();
    // Every field's four parameters are registered, not only the selected ones, since the
    // selection changes freely later.
    for (KestraField& field : fields->mFields) {
        mpActionHandler->AddParameter(static_cast<ParameterCoord2f*>(field.mpParameters->Get(Ids::FIELD_POS)), true);
        for (Ids::Enum id : {Ids::FIELD_MASS, Ids::FIELD_DIST_Z, Ids::FIELD_DIST_LENGTH})
            mpActionHandler->AddParameter(field.mpParameters->GetFloat(id), true, true);
    }
    RemoveFieldCallbacks();
    mpWatchedFields = fields;
    mFieldsListLifetime = fields->mCallbacks.GetLifetime();
    // The callback captures the raw panel pointer and can fire from any thread;
    // RemoveFieldCallbacks, also run by the destructor, must take it off before the panel goes.
    // Negative slots are ignored.
    mFieldsCallback = fields->mCallbacks.Add(any_thread(), [this](int slot, Parameter* parameter) {
        if (slot >= 0)
            OnKestraFieldParameterChanged(parameter);
    });
}

void PanelParameters::SetWidgetsEnabled(bool enabled)
{
    for (int i = 0; i < BOX_COUNT; ++i) {
        mLabels[size_t(i)]->setEnabled(enabled);
        mBoxes[size_t(i)]->setEnabled(enabled);
    }
}

void PanelParameters::UpdateWidgetsFromSelection(std::unordered_set<int> const& selection)
{
    mSelection = selection;
    LayerKestra* layer = FieldLayer();
    // No selection or no field layer: every box goes blank and is disabled.
    if (selection.empty() || !layer) {
        for (int i = 0; i < BOX_COUNT; ++i)
            ShowSpinboxBlank(true, mBoxes[size_t(i)], kBoxes[i].minimum);
        SetWidgetsEnabled(false);
    } else {
        for (int i = 0; i < BOX_COUNT; ++i) {
            QDoubleSpinBoxWithMoreSignals* box = mBoxes[size_t(i)];
            QSignalBlocker block(box);
            // Decimals, maximum and step are reset for each box. Blank mode is on only when more
            // than one field is selected, and a forced refresh then fills the values.
            box->setDecimals(2);
            box->setMaximum(kMax);
            box->setSingleStep(1.0);
            SetSpinboxBlankMode(selection.size() > 1, box, kBoxes[i].minimum);
        }
        SetWidgetsEnabled(true);
        for (int i = 0; i < BOX_COUNT; ++i)
            RefreshBox(Box(i), true);
    }
    // mForceStepEnabled is set exactly for the boxes left blank.
    for (QDoubleSpinBoxWithMoreSignals* box : mBoxes)
        box->mForceStepEnabled = IsSpinboxBlank(box);
}

void PanelParameters::RefreshBox(Box box, bool force)
{
    QDoubleSpinBoxWithMoreSignals* spin = mBoxes[size_t(box)];
    LayerKestra* layer = FieldLayer();
    if (mSelection.empty() || !layer)
        return;
    KestraFields* fields = layer->GetKestraFields();
    bool same = true;
    bool first = true;
    float value = 0.0f;
    // Values are compared exactly: two selected fields with force 1.5 and 1.5 show 1.5 times the
    // sample factor, while 1.5 and 2.0 blank the box.
    for (int position : mSelection) {
        float const v = FieldValue(fields, position, box);
        if (first)
            value = v;
        else if (v != value)
            same = false;
        first = false;
    }
    if (!same) {
        ShowSpinboxBlank(true, spin, kBoxes[box].minimum);
        return;
    }
    double const shown = double(value * SampleFactor());
    // An unforced refresh of force, intensity or cut-off skips a display change under kThreshold,
    // e.g. 3.00 against a new 3.004; positions and blank boxes are always updated.
    if (!force && box >= MASS && !IsSpinboxBlank(spin) && std::fabs(shown - spin->value()) < double(kThreshold))
        return;
    // The blocker keeps this display update from coming back through valueChanged as an edit.
    QSignalBlocker block(spin);
    spin->setValue(shown);
}

void PanelParameters::OnValueChanged(Box box, double value)
{
    ApplyValueToSelectedFields(box, float(value));
}

void PanelParameters::OnSpinboxStepBy(QDoubleSpinBoxWithMoreSignals* spinbox, int steps)
{
    for (int i = 0; i < BOX_COUNT; ++i) {
        if (mBoxes[size_t(i)] != spinbox)
            continue;
        // A blank box clears mDoStepBy and steps each field from its own value, so mixed values
        // keep their differences; otherwise mDoStepBy is set and nothing is written here.
        if (IsSpinboxBlank(spinbox)) {
            spinbox->mDoStepBy = false;
            StepSelectedFields(Box(i), steps);
        } else {
            spinbox->mDoStepBy = true;
        }
    }
}

void PanelParameters::ApplyValueToSelectedFields(Box box, float value)
{
    if (!mPainterInitialized || !mpActionHandler)
        return;
    QDoubleSpinBoxWithMoreSignals* spin = mBoxes[size_t(box)];
    // The blank placeholder and non-finite input are ignored; the rest is converted from display
    // to stored units.
    if (IsBlankValue(value, spin) || !std::isfinite(value))
        return;
    value /= SampleFactor();
    LayerKestra* layer = FieldLayer();
    if (!layer || mSelection.empty())
        return;
    KestraFields* fields = layer->GetKestraFields();
    // The editor's state is saved before any write so the undo step can restore it.
    mpActionHandler->SaveStateBefore(kestra_field_editor_link());
    std::vector<Parameter*> written;
    bool changed = false;
    for (int position : mSelection) {
        Parameter* p = FieldParameter(fields, position, box);
        // Null parameters and other types are skipped.
        if (!dynamic_cast<ParameterCoord2f*>(p) && !dynamic_cast<ParameterFloat*>(p))
            continue;
        // Marks the write as the panel's own for the field callback; the guard clears the flag at
        // the end of each loop pass.
        mOwnWrite = true;
        ScopedGuard clear([this] { mOwnWrite = false; });
        // The render copies the fields under their table's lock.
        write_under_table_lock(p, [&] {
            if (auto* pos = dynamic_cast<ParameterCoord2f*>(p)) {
                Coord2d<float> const before = pos->GetValue();
                Coord2d<float> v = before;
                (box == POS_X ? v.x : v.y) = value;
                pos->SetValue(v);
                // Change is judged by reading the value back, so a write the parameter does not
                // take counts as no change.
                changed = changed || !(pos->GetValue() == before);
            } else {
                auto* f = static_cast<ParameterFloat*>(p);
                float const before = f->GetValue();
                f->SetValueIn(value);
                changed = changed || f->GetValue() != before;
            }
        });
        written.push_back(p);
    }
    // The box repeats its value on Return: a write that moved no field is no edit and keeps the
    // last edit's undo state for the focus-out keyframes.
    if (written.empty() || !changed)
        return;
    // mActionsCreated tells the focus-out filter that an edit may need keyframes.
    mActionsCreated = CreateActions(written);
    mpActionHandler->UpdateValuesBefore(written);
}

void PanelParameters::StepSelectedFields(Box box, int steps)
{
    if (!mPainterInitialized || !mpActionHandler)
        return;
    LayerKestra* layer = FieldLayer();
    if (!layer || mSelection.empty())
        return;
    KestraFields* fields = layer->GetKestraFields();
    mpActionHandler->SaveStateBefore(kestra_field_editor_link());
    // The change in stored units: a step of 1.0 taken 3 times with sample factor 2 moves each
    // field by 1.5.
    float const d = float(mBoxes[size_t(box)]->singleStep() * double(steps)) * (1.0f / SampleFactor());
    std::vector<Parameter*> written;
    bool moved = false;
    // Set for the whole loop, so each position write does not reset the handle frame; a single
    // PositionsChangedByPanel(true) follows once a position moved.
    mStepping = true;
    ScopedGuard stepped([this] { mStepping = false; });
    for (int position : mSelection) {
        Parameter* p = FieldParameter(fields, position, box);
        if (!dynamic_cast<ParameterCoord2f*>(p) && !dynamic_cast<ParameterFloat*>(p))
            continue;
        mOwnWrite = true;
        ScopedGuard clear([this] { mOwnWrite = false; });
        // The render copies the fields under their table's lock.
        write_under_table_lock(p, [&] {
            if (auto* pos = dynamic_cast<ParameterCoord2f*>(p)) {
                Coord2d<float> v = pos->GetValue();
                (box == POS_X ? v.x : v.y) += d;
                pos->SetValue(v);
                moved = true;
            } else {
                auto* f = static_cast<ParameterFloat*>(p);
                f->SetValueIn(f->GetValueIn() + d);
            }
        });
        written.push_back(p);
    }
    if (written.empty())
        return;
    if (moved)
        if (KestraFieldEditorLink* editor = kestra_field_editor_link())
            editor->PositionsChangedByPanel(true);
    mActionsCreated = CreateActions(written);
    mpActionHandler->UpdateValuesBefore(written);
}

bool PanelParameters::CreateActions(std::vector<Parameter*> const& written)
{
    Actions* actions = mpPainter ? mpPainter->GetActions() : nullptr;
    // After a change made elsewhere, the panel's next edit is kept from merging into the current
    // action; exchange also clears the flag.
    if (actions && mChangedElsewhere.exchange(false))
        actions->ForbidMergeIntoCurrentAction();
    return mpActionHandler->CreateActions(written, false);
}

void PanelParameters::OnKestraFieldParameterChanged(Parameter* parameter)
{
    if (!parameter)
        return;
    // Only the GUI thread writes for the panel, so the flag is read only there.
    bool const own = QThread::currentThread() == thread() && mOwnWrite;
    int const id = parameter->GetId();
    if (own) {
        // A typed position resets the handle frame; a step recomputes it once it is done.
        if (id == Ids::FIELD_POS && !mStepping)
            if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                editor->PositionsChangedByPanel(false);
        return;
    }
    // An outside change cancels the pending focus-out keyframe, refreshes the handler's
    // before-value in the calling thread and sends the display refresh to the GUI thread.
    mActionsCreated = false;
    mChangedElsewhere = true;
    if (mpActionHandler)
        mpActionHandler->UpdateValueBefore(parameter);
    QPointer<PanelParameters> self(this);
    exec_in_thread(
        thread(),
        [self, parameter, id] {
            if (!self)
                return;
            if (id == Ids::FIELD_POS)
                if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                    editor->PositionsChangedByPanel(false);
            LayerKestra* layer = self->FieldLayer();
            if (!layer)
                return;
            KestraFields* fields = layer->GetKestraFields();
            // Compared by address only: the parameter may be gone with an older artwork.
            for (int position : self->mSelection) {
                for (int i = 0; i < BOX_COUNT; ++i) {
                    // Matching boxes get an unforced refresh, so small display differences leave
                    // them as they are.
                    if (self->FieldParameter(fields, position, Box(i)) == parameter)
                        self->RefreshBox(Box(i), false);
                }
            }
        },
        true, "");
}

bool PanelParameters::eventFilter(QObject* watched, QEvent* event)
{
    // Only a focus-out after an edit the panel made, with the painter initialised, may keyframe;
    // the signal is emitted only when KeyframeFieldsIfAuto returns true.
    if (event->type() == QEvent::FocusOut && mActionsCreated && mPainterInitialized) {
        KestraFieldEditorLink* editor = kestra_field_editor_link();
        if (editor && editor->KeyframeFieldsIfAuto() && mpPainter)
            emit mpPainter->TimelineChanged_signal();
    }
    // The event goes on to the box unchanged.
    return QWidget::eventFilter(watched, event);
}
