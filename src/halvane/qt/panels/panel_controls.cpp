/*
 * Builds the scene-control strip and links it to the light-field layer, the field editor and the
 * painter. The main window sets the painter, then calls PainterInitializationFinished, then
 * ArtworkInitializationFinished for each artwork. The painter step hooks the painter's signals and
 * the editor's edit-mode list. The artwork step binds the count and target spin boxes to the field
 * parameters and registers for changes of those parameters. A parameter change can arrive in any
 * thread: the values are read there, and the widget updates are queued to the panel's thread. The
 * render switch sets its flags in the painter thread through ExecKeepState.
 */
#include "halvane/qt/panels/panel_controls.h"

#include "common/painter/animation/animation.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/panels/shortcut_tooltip.h"
#include "common/qt/widgets/combo_box_base.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/widget_helpers.h"
#include "common/qt/widgets/q_spin_box_with_more_signals.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_field_editor_link.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"
#include "halvane/qt/panels/action_change_kestra_field_parameters_handler.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QVBoxLayout>

using Ids = KestraFieldsParameterIds;

namespace
{

// Returns null when there is no painter or no layer manager. It also returns null when the KESTRA
// layer is not a LayerKestra, because the dynamic_cast fails.
LayerKestra* field_layer(PainterQtInterface* painter)
{
    LayerManager* layers = painter ? painter->GetLayerManager() : nullptr;
    return layers ? dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)) : nullptr;
}

// The button is owned by parent and is appended to layout, so the order of the calls gives the
// order in the row.
QPushButton* make_button(QWidget* parent, QLayout* layout, char const* name, QString const& text,
                         QString const& tip, char const* icon, bool checkable, bool checked)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setFocusPolicy(Qt::ClickFocus);
    b->setCheckable(checkable);
    b->setChecked(checked);
    layout->addWidget(b);
    return b;
}

} // namespace

// The height is fixed at 200, and the width can grow from 188. The object names below must stay as
// they are, because connectSlotsByName uses them to connect the on_<name>_<signal> slots.
PanelControls::PanelControls(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("PanelControls");
    setWindowTitle("Form");
    resize(188, 200);
    setMinimumSize(188, 200);
    setMaximumSize(10000, 200);
    auto* vertical = new QVBoxLayout(this);
    vertical->setSpacing(0);
    vertical->setContentsMargins(0, 0, 0, 0);

    auto* row1 = new QHBoxLayout();
    auto* labelFields = new QLabel(tr("Fields"), this);
    labelFields->setObjectName("labelFields");
    row1->addWidget(labelFields);
    // Read-only with no buttons: the field count changes only through Add, Remove and Random, and
    // the bound parameter writes it back here.
    mpSpinboxKestraNumMag = new QSpinBoxWithMoreSignals(this);
    mpSpinboxKestraNumMag->setObjectName("spinboxKestraNumMag");
    mpSpinboxKestraNumMag->setReadOnly(true);
    mpSpinboxKestraNumMag->setFocusPolicy(Qt::NoFocus);
    mpSpinboxKestraNumMag->setButtonSymbols(QAbstractSpinBox::NoButtons);
    mpSpinboxKestraNumMag->setKeyboardTracking(false);
    row1->addWidget(mpSpinboxKestraNumMag);
    mpButtonAddField = make_button(this, row1, "buttonAddField", QString(), tr("Add Field"),
                                   ":/icons/final/hires/add-2.png", false, false);
    mpButtonDeleteField = make_button(this, row1, "buttonDeleteField", QString(), tr("Remove Fields (Del)"),
                                      ":/icons/final/hires/remove-2.png", false, false);
    mpButtonEdit = make_button(this, row1, "buttonEdit", tr("Edit"), tr("Edit Fields (E)"),
                               ":/icons/final/hires/tools-edit.png", true, false);
    // The only button of its row with a text: it keeps the room for it.
    fit_button_to_text(mpButtonEdit, QSize(0, 0));
    mpButtonKestraRandom = make_button(this, row1, "buttonKestraRandom", QString(), tr("Random Fields"),
                                       ":/icons/final/hires/tools-random.png", false, false);
    vertical->addLayout(row1);
    auto* line = new QFrame(this);
    line->setObjectName("line");
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    vertical->addWidget(line);

    auto* row2 = new QHBoxLayout();
    // Checked from the start, which matches the initial true of mRenderAfterAnimation.
    mpButtonKestraRender = make_button(this, row2, "buttonKestraRender", tr("Render"), tr("Render Image"),
                                       ":/icons/final/hires/tools-render-2.png", true, true);
    mpButtonKestraRenderAnim =
        make_button(this, row2, "buttonKestraRenderAnim", QString(), tr("Render Animation"),
                    ":/icons/final/hires/tools-render-animation.png", true, false);
    mpButtonKestraRenderAnim->setFocusPolicy(Qt::StrongFocus);
    vertical->addLayout(row2);

    auto* row3 = new QHBoxLayout();
    auto* label8 = new QLabel(tr("Step"), this);
    label8->setObjectName("label_8");
    row3->addWidget(label8);
    row3->addStretch();
    // A placeholder: ArtworkInitializationFinished overwrites it with "0", and OnKestraProgress
    // overwrites it with the rendered step count.
    mpLabelKestraCurrentIterationsCount = new QLabel("%d", this);
    mpLabelKestraCurrentIterationsCount->setObjectName("labelKestraCurrentIterationsCount");
    row3->addWidget(mpLabelKestraCurrentIterationsCount);
    auto* slash = new QLabel("/", this);
    slash->setObjectName("labelKestraCurrentIterationsCount_2");
    row3->addWidget(slash);
    mpSpinboxKestraTargetIterations = new QSpinBoxWithMoreSignals(this);
    mpSpinboxKestraTargetIterations->setObjectName("spinboxKestraTargetIterations");
    mpSpinboxKestraTargetIterations->setFocusPolicy(Qt::StrongFocus);
    mpSpinboxKestraTargetIterations->setSingleStep(100);
    row3->addWidget(mpSpinboxKestraTargetIterations);
    mpButtonCopyIterationsCount = make_button(this, row3, "buttonCopyIterationsCount", QString(),
                                              tr("Use Actual Value"), ":/icons/final/hires/use_value.png", false, false);
    vertical->addLayout(row3);

    auto* row4 = new QHBoxLayout();
    auto* raster = new QLabel(tr("Raster"), this);
    raster->setObjectName("label");
    row4->addWidget(raster);
    mpComboboxQuality = new ComboBoxBase(this);
    mpComboboxQuality->setObjectName("comboboxQuality");
    mpComboboxQuality->setToolTip(tr("Render Quality"));
    mpComboboxQuality->setFocusPolicy(Qt::ClickFocus);
    row4->addWidget(mpComboboxQuality);
    row4->addStretch();
    mpLabelFps = new QLabel(tr("FPS:"), this);
    mpLabelFps->setObjectName("labelFps");
    row4->addWidget(mpLabelFps);
    mpLabelVersion = new QLabel("Halvane", this);
    mpLabelVersion->setObjectName("labelVersion");
    row4->addWidget(mpLabelVersion);
    vertical->addLayout(row4);

    // The animation render button is left out of this list: SetDisabled sets its checked state
    // instead of disabling it.
    mDisableable = {mpButtonCopyIterationsCount, mpButtonAddField, mpButtonDeleteField, mpButtonKestraRandom,
                    mpButtonKestraRender, mpButtonEdit, mpComboboxQuality, mpSpinboxKestraTargetIterations,
                    mpSpinboxKestraNumMag, raster, mpLabelKestraCurrentIterationsCount, slash, labelFields,
                    mpLabelFps, mpLabelVersion, label8};

    // Must come after every named child exists, or the matching slots stay unconnected.
    QMetaObject::connectSlotsByName(this);
    mpLabelFps->hide();
    mpLabelVersion->hide();
    // These items are added while mPainterInitialized is still false, so the index change the
    // first item causes is ignored by on_comboboxQuality_currentIndexChanged and sets no sample
    // factor.
    for (char const* entry : {"1", "2", "3", "4", "8"})
        mpComboboxQuality->addItem(entry);
}

// A callback is removed only while its list still exists: if the weak lifetime no longer locks,
// the list is already gone and is not touched.
PanelControls::~PanelControls()
{
    RemoveRegistrations();
    if (mEditModeListLifetime.lock())
        if (KestraFieldEditorLink* editor = kestra_field_editor_link())
            editor->mEditModeCallbacks.Remove(mEditModeCallback);
}

// mpWatchedFields is reset even when the list is gone, so a later call will not try the old list
// again.
void PanelControls::RemoveRegistrations()
{
    if (mpWatchedFields && mFieldsListLifetime.lock())
        mpWatchedFields->mCallbacks.Remove(mFieldsCallback);
    mpWatchedFields = nullptr;
}

LayerKestra* PanelControls::FieldLayer() const
{
    return field_layer(mpPainter);
}

// The flag stays false during setup, so the combo box writes no sample factor in between. The
// action handler is rebuilt even for a null painter. Qt::UniqueConnection keeps repeated calls
// from connecting the member slots twice.
void PanelControls::PainterInitializationFinished()
{
    mPainterInitialized = false;
    mParametersPtrMap.Clear();
    mpActionHandler = std::make_unique<ActionChangeKestraFieldParametersHandler>(mpPainter);
    if (!mpPainter)
        return;
    connect(mpPainter, &PainterQtInterface::RepaintFinished, this, &PanelControls::OnKestraRepaintFinished,
            Qt::UniqueConnection);
    connect(mpPainter, QOverload<int>::of(&PainterQtInterface::Progress), this, &PanelControls::OnKestraProgress,
            Qt::UniqueConnection);
    if (KestraFieldEditorLink* editor = kestra_field_editor_link()) {
        // An earlier edit-mode callback is removed first, so a repeated call leaves one
        // registration.
        if (mEditModeListLifetime.lock())
            editor->mEditModeCallbacks.Remove(mEditModeCallback);
        QPointer<PanelControls> self(this);
        // The editor's current edit mode is passed at registration. The QPointer keeps a callback
        // that arrives after the panel is destroyed from touching the button.
        mEditModeCallback = editor->mEditModeCallbacks.AddAndExecute(
            "", thread(),
            [self](bool on) {
                if (self)
                    self->mpButtonEdit->setChecked(on);
            },
            true, editor->GetEditMode());
        mEditModeListLifetime = editor->mEditModeCallbacks.GetLifetime();
    }
    QPointer<PanelControls> self(this);
    connect(mpPainter, &PainterQtInterface::SampleFactorChanged, this,
            [self](float factor) {
                if (!self)
                    return;
                // Blocking keeps the index change from reaching
                // on_comboboxQuality_currentIndexChanged, which would set the factor on the
                // painter again. For example, a factor of 2.0 is formatted as "2" and selects that
                // item, while 1.5 gives "1.5", which findText does not find (-1), so the selection
                // stays.
                QSignalBlocker block(self->mpComboboxQuality);
                int const index = self->mpComboboxQuality->findText(QString::number(double(factor), 'g', 6));
                if (index >= 0)
                    self->mpComboboxQuality->setCurrentIndex(index);
            },
            Qt::UniqueConnection);
    mPainterInitialized = true;
}

// The shown step count resets to 0 before the layer check. The spin-box bindings, the frame-cache
// step count, the action handler and the fields registration are all replaced for the new artwork.
void PanelControls::ArtworkInitializationFinished()
{
    mpLabelKestraCurrentIterationsCount->setText("0");
    LayerKestra* layer = FieldLayer();
    if (!layer || !mpActionHandler)
        return;
    KestraFields* fields = layer->GetKestraFields();
    ParameterInt* count = fields->mpParameters->GetInt(Ids::COUNT);
    ParameterInt* target = fields->mpParameters->GetInt(Ids::TARGET_ITERATIONS);
    mParametersPtrMap.Clear();
    setup_slider_spinbox_param(nullptr, mpSpinboxKestraNumMag, count, &mParametersPtrMap);
    setup_slider_spinbox_param(nullptr, mpSpinboxKestraTargetIterations, target, &mParametersPtrMap);
    // The step of 100 is set again after the binding setup.
    mpSpinboxKestraTargetIterations->setSingleStep(100);
    Animation::Instance()->mFrameCache.mIterations = target->GetValue();
    mpActionHandler->Clear();
    mpActionHandler->AddParameter(target, true, true);
    // The registration on the previous artwork's field list is removed before the new one is
    // added, so each artwork change keeps one registration.
    RemoveRegistrations();
    mpWatchedFields = fields;
    mFieldsListLifetime = fields->mCallbacks.GetLifetime();
    // any_thread: the callback runs in whatever thread changed the parameter, so
    // OnKestraParameterChanged must not touch widgets directly.
    mFieldsCallback = fields->mCallbacks.Add(any_thread(), [this](int, Parameter* p) { OnKestraParameterChanged(p); });
}

void PanelControls::OnKestraParameterChanged(Parameter* parameter)
{
    if (!parameter)
        return;
    int const id = parameter->GetId();
    // A change of TINT_DIRECTION or FIELD_POS updates no widget here, but it still reaches the
    // action handler below.
    if (id != Ids::TINT_DIRECTION && id != Ids::FIELD_POS) {
        // Read here, in the thread that wrote the value: the painter may write it again before
        // the GUI thread shows it.
        ParametersPtrMap::Shown const shown = mParametersPtrMap.ReadShown(parameter);
        // The target is read in the writer thread, alongside the shown values; any other parameter
        // passes 0, which goes unused.
        int const target = id == Ids::TARGET_ITERATIONS ? static_cast<ParameterInt*>(parameter)->GetValue() : 0;
        QPointer<PanelControls> self(this);
        exec_in_thread(
            thread(),
            [self, parameter, id, shown, target] {
                if (!self)
                    return;
                self->mParametersPtrMap.UpdateWidgets(parameter, shown);
                // The frame cache takes the target only while the map still holds the bindings
                // read in the writer thread. If ArtworkInitializationFinished rebuilt the map in
                // between, the stale value is dropped.
                if (id == Ids::TARGET_ITERATIONS && shown.bindings == self->mParametersPtrMap.GetBindings())
                    Animation::Instance()->mFrameCache.mIterations = target;
            },
            true, "");
    }
    // CreateAction runs before UpdateValueBefore for each change, the same order PanelFilters
    // keeps.
    if (mpActionHandler) {
        mpActionHandler->CreateAction(parameter);
        mpActionHandler->UpdateValueBefore(parameter);
    }
}

void PanelControls::SetKestraRendering(bool on)
{
    auto* painter = dynamic_cast<Painter*>(mpPainter);
    if (!painter)
        return;
    // Read once, in the GUI thread, and passed into the painter task by value.
    bool const fieldsMoved = [] {
        KestraFieldEditorLink* editor = kestra_field_editor_link();
        return editor && editor->TakeFieldsMoved();
    }();
    // The flags belong to the painter thread's main loop: set them there.
    painter->ExecKeepState(
        [painter, on, fieldsMoved] {
            painter->SetRenderingEnabled(on);
            BrushKestra* brush = painter->GetBrushKestra();
            // Switching off finishes the current brush stroke and leaves the layer state as it is.
            if (!on) {
                if (brush)
                    brush->FinishStroke();
                return;
            }
            auto* layer =
                dynamic_cast<LayerKestra*>(painter->GetLayerManager()->GetLayerByType(LayerType::KESTRA));
            if (!layer || !brush)
                return;
            // Exact comparison: only quality "1" gives full resolution and bilinear sampling; "2",
            // "4" and the others turn both off.
            bool const fine = painter->GetCanvas()->GetSampleFactor() == 1.0f;
            if (auto* frame = dynamic_cast<ImageOneFrameFloat*>(painter->GetImageOneFrame())) {
                frame->mBackgroundPreview = false;
                frame->mFullResolution = fine;
            }
            brush->mHighQuality = true;
            brush->mBilinear = fine;
            // t is the target step count and r is the rendered step count.
            int const t = layer->GetKestraFields()->mpParameters->GetInt(Ids::TARGET_ITERATIONS)->GetValue();
            int const r = layer->mIterations.load();
            // Continuing needs rendered steps, a target at or above them and unmoved fields. For
            // example, t=2000 and r=500 resumes drawing, and t=r=500 changes nothing. Anything
            // else restarts the render: r=0, t=1000 with r=1500, or moved fields.
            if (r > 0 && t >= r && !fieldsMoved) {
                if (t != r)
                    brush->SetDrawing();
            } else {
                layer->mRestart = true;
            }
        },
        "SetKestraRendering");
}

void PanelControls::on_buttonKestraRender_clicked()
{
    // clicked comes after the toggle, so this is the new state.
    bool const checked = mpButtonKestraRender->isChecked();
    // While the animation render runs, a Render click is stored as the state to come back to. The
    // click still switches rendering at once.
    if (mpButtonKestraRenderAnim->isChecked())
        mRenderAfterAnimation = checked;
    SetKestraRendering(checked);
    emit RenderButtonToggled(checked);
}

void PanelControls::on_buttonKestraRenderAnim_toggled(bool checked)
{
    // setChecked on Render emits no clicked, so on_buttonKestraRender_clicked does not run, and
    // RenderButtonToggled is emitted by hand.
    if (checked && Animation::Instance()->HasAnimation()) {
        mRenderAfterAnimation = mpButtonKestraRender->isChecked();
        mpButtonKestraRender->setChecked(false);
        emit RenderButtonToggled(false);
        SetKestraRendering(true);
        emit AnimButtonToggled(true);
    } else if (checked) {
        // The blocker keeps the uncheck from re-entering this slot with false, which would run the
        // restore branch.
        QSignalBlocker block(mpButtonKestraRenderAnim);
        mpButtonKestraRenderAnim->setChecked(false);
        emit AnimButtonToggled(false);
    } else {
        // Render comes back as it was when the animation render began (or as the user set it
        // meanwhile), and with it the render of the picture: the button always shows whether the
        // render runs.
        bool const render = mRenderAfterAnimation;
        if (mpButtonKestraRender->isChecked() != render) {
            mpButtonKestraRender->setChecked(render);
            emit RenderButtonToggled(render);
        }
        SetKestraRendering(render);
        emit AnimButtonToggled(false);
    }
}

void PanelControls::on_spinboxKestraTargetIterations_KeyPressed(int key)
{
    // Only Return and Enter act; other keys leave the render alone.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    if (!FieldLayer())
        return;
    // Already on: the switch runs again so the new target resumes or restarts the render. Off:
    // click() toggles the button and runs on_buttonKestraRender_clicked, the same path as a user
    // click.
    if (mpButtonKestraRender->isChecked())
        SetKestraRendering(true);
    else
        mpButtonKestraRender->click();
}

void PanelControls::SwitchKestraRender()
{
    QPointer<PanelControls> self(this);
    // Can be called from any thread: the click is queued to the panel's thread, and it is skipped
    // once the panel is gone.
    exec_in_thread(thread(), [self] { if (self) self->mpButtonKestraRender->click(); }, true, "");
}

void PanelControls::SwitchKestraRenderAnim()
{
    QPointer<PanelControls> self(this);
    exec_in_thread(thread(), [self] { if (self) self->mpButtonKestraRenderAnim->click(); }, true, "");
}

void PanelControls::SwitchKestraEdit()
{
    // Only the editor's mode is flipped here; the Edit button follows through the edit-mode
    // callback registered in PainterInitializationFinished.
    exec_in_thread(
        thread(),
        [] {
            if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                editor->SetEditMode(!editor->GetEditMode());
        },
        true, "");
}

void PanelControls::on_buttonEdit_toggled(bool checked)
{
    if (KestraFieldEditorLink* editor = kestra_field_editor_link())
        editor->SetEditMode(checked);
}

// The field set is what the painter thread renders from: adding, removing and replacing fields
// happen there, between two passes, with the GUI thread held while the editor's selection and
// frame change, as the editor's other commands do.
void PanelControls::on_buttonAddField_clicked()
{
    exec_keep_state_gui_held(
        mpPainter,
        [] {
            if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                editor->AddField();
        },
        "AddField");
}

void PanelControls::on_buttonDeleteField_clicked()
{
    exec_keep_state_gui_held(
        mpPainter,
        [] {
            if (KestraFieldEditorLink* editor = kestra_field_editor_link())
                editor->DeleteFields();
        },
        "DeleteFields");
}

void PanelControls::on_buttonKestraRandom_clicked()
{
    // The painter is copied so that the task does not capture the panel.
    PainterQtInterface* painter = mpPainter;
    exec_keep_state_gui_held(
        painter,
        [painter] {
            KestraFieldEditorLink* editor = kestra_field_editor_link();
            Canvas* canvas = painter->GetCanvas();
            if (!field_layer(painter) || !editor || !canvas)
                return;
            // The canvas size bounds the random fields, and the cached frames are dropped only
            // when RandomizeFields returns true.
            if (editor->RandomizeFields(int(canvas->GetWidth()), int(canvas->GetHeight())))
                painter->DropCachedFrames();
        },
        "RandomFields");
}

void PanelControls::on_buttonCopyIterationsCount_clicked()
{
    // 0 is the fallback passed for a label text that string_to_int cannot read. The new value
    // reaches the target parameter through the spin box's binding.
    mpSpinboxKestraTargetIterations->setValue(string_to_int(mpLabelKestraCurrentIterationsCount->text(), 0));
}

void PanelControls::on_comboboxQuality_currentIndexChanged(QString const& text)
{
    if (!mPainterInitialized)
        return;
    bool ok = false;
    float const x = text.toFloat(&ok);
    // Text that is not a number fails ok, and zero, negative and NaN fail x > 0, so none of them
    // reach the painter.
    if (!ok || !(x > 0.0f))
        return;
    // The painter records the undo step of the change itself.
    if (auto* painter = dynamic_cast<Painter*>(mpPainter))
        painter->SetSampleFactor(x);
}

void PanelControls::OnKestraProgress(int iterations)
{
    QPointer<PanelControls> self(this);
    // Progress can come from the painter thread; the label is set in the panel's thread.
    exec_in_thread(
        thread(),
        [self, iterations] {
            if (!self)
                return;
            // Rendering only refines what the artwork's settings already say: no change of the
            // artwork, so it never asks for a save (a Save made during a render stays saved).
            self->mpLabelKestraCurrentIterationsCount->setText(QString("%1").arg(iterations));
        },
        true, "");
}

void PanelControls::PrintFrameRate(float fps)
{
    QPointer<PanelControls> self(this);
    exec_in_thread(
        thread(),
        [self, fps] {
            if (!self)
                return;
            // For example, 59.94 fps gives "FPS: 59.9", and " renditer:<n>" is appended when a
            // field layer exists.
            QString text = "FPS: " + QString::number(double(fps), 'f', 1);
            if (LayerKestra* layer = self->FieldLayer())
                text += QString(" renditer:%1").arg(layer->mIterations.load());
            self->mpLabelFps->setText(text);
        },
        true, "");
}

void PanelControls::SetDisabled(bool disabled)
{
    QPointer<PanelControls> self(this);
    exec_in_thread(
        thread(),
        [self, disabled] {
            if (!self)
                return;
            for (QWidget* w : self->mDisableable)
                w->setDisabled(disabled);
            // The animation button is set to checked when disabling and unchecked when enabling.
            // setChecked emits toggled, so on_buttonKestraRenderAnim_toggled runs: it starts the
            // animation render when one exists and otherwise unchecks the button again.
            if (self->mpButtonKestraRenderAnim->isChecked() != disabled)
                self->mpButtonKestraRenderAnim->setChecked(disabled);
        },
        true, "");
}

void PanelControls::UpdateToolTips()
{
    QString suffix;
    // The tooltip changes only when shortcut_tooltip returns true; otherwise it keeps the "(Del)"
    // text from the constructor.
    if (shortcut_tooltip("remove", &suffix))
        mpButtonDeleteField->setToolTip(tr("Remove Fields ") + suffix);
}
