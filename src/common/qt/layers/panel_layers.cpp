/*
 * Connects the layer table and its controls (blending box, opacity slider and spin box, lock
 * button, background colour, paper button and fluid buttons) to the painter and its layer manager.
 * SetPainter must run first, because it creates the model and the selection model.
 * PainterInitializationFinished then registers layer-manager listeners through mListeners and
 * connects the model's row signals. Layer edits are handed to the painter's ExecKeepState with raw
 * model and painter pointers captured, while GUI work is moved to the application thread with
 * exec_in_thread and guarded by a QPointer to the panel. Blending and opacity edits are written
 * under the parameter table lock and recorded as one MultiAction per change, and the controls echo
 * the current layer's parameters with their signals blocked.
 */
#include "common/qt/layers/panel_layers.h"

#include "common/painter/actions/action_convert_layer_to_bitmap.h"
#include "common/painter/actions/action_layer_parameters_change.h"
#include "common/painter/actions/actions.h"
#include "common/painter/actions/multi_action.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_string.h"
#include "common/painter/base/parameter_table_write.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/image/image.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/qt/dialogs/dialog_paper_select.h"
#include "common/qt/layers/layers_model.h"
#include "common/qt/layers/layers_selection_model.h"
#include "common/qt/layers/layers_view.h"
#include "common/qt/layers/panel_layers_form.h"
#include "common/qt/panels/shortcut_tooltip.h"
#include "common/qt/widgets/parameter_binding.h"
#include "common/qt/widgets/parameters_ptr_map.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <exception>

namespace
{
// Returns the application object's thread, or null before a QCoreApplication exists;
// exec_in_thread uses it so widget work runs there whichever thread calls.
QThread* gui_thread()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
}

// Names indexed by the numeric ColorMixMode value; the table has 23 entries, so valid indices are
// 0 to 22, which is the range BlendingModeName checks.
char const* const kModeNames[] = {"Normal",      "Linear Dodge", "Subtract",     "Linear Burn", "Darken",
                                  "Lighten",     "Multiply",     "Screen",       "Color Dodge", "Color Burn",
                                  "Overlay",     "Hard Light",   "Soft Light",   "Vivid Light", "Linear Light",
                                  "Pin Light",   "Hard Mix",     "Difference",   "Exclusion",   "Hue",
                                  "Saturation",  "Color",        "Luminosity"};

// Falls back to fully transparent black when the table has no paper colour entry or that entry is
// not a ParameterColor.
QColor paper_colour(Parameters<FluidParameterIds::Enum> const& table)
{
    auto* colour = dynamic_cast<ParameterColor*>(table.Get(FluidParameterIds::mPaperColor));
    return colour ? to_qcolor(colour->GetValue()) : QColor(0, 0, 0, 0);
}

// Passed as a plain int from the button handlers to RunOnFluid, where the comparisons select the
// engine call.
enum FluidOperation
{
    WET_ALL,
    DRY_ALL,
    FAST_DRY
};
} // namespace

PanelLayers::PanelLayers(QWidget* parent)
    : QWidget(parent)
    , mpUi(new Ui_PanelLayers)
    , mpParametersMap(std::make_unique<ParametersPtrMap>())
{
    // Builds the form, fills the blending box, hides the buttons and frames this panel does not
    // use, and fixes the table at 64 pixels with a stretch below it to take spare height.
    mpUi->setupUi(this);
    mpLayersView = mpUi->tableView;
    {
        // Filling the box is no user's choice.
        QSignalBlocker block(mpUi->comboboxBlending);
        mpUi->comboboxBlending->clear();
        // Adding in this order makes box indices 0, 1 and 2 stand for NORMAL, LIGHTEN and DARKEN
        // in both index maps.
        AddBlendingMode(ColorMixMode::NORMAL);
        AddBlendingMode(ColorMixMode::LIGHTEN);
        AddBlendingMode(ColorMixMode::DARKEN);
    }
    for (QWidget* w : {static_cast<QWidget*>(mpUi->buttonNewEditable), static_cast<QWidget*>(mpUi->buttonExportToPhotoshop),
                       static_cast<QWidget*>(mpUi->buttonBlendToLayerBelow), static_cast<QWidget*>(mpUi->buttonCollapse),
                       static_cast<QWidget*>(mpUi->buttonDelete), static_cast<QWidget*>(mpUi->buttonDuplicate),
                       static_cast<QWidget*>(mpUi->buttonNew)})
        w->hide();
    mpUi->verticalLayout->addStretch();
    mpUi->tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    mpUi->tableView->setFixedHeight(64);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::MinimumExpanding);
    // Moves the first item of the button row to its end: takeAt removes it and addItem appends it;
    // an empty row is left as it is.
    if (QLayoutItem* first = mpUi->layoutButtons->takeAt(0))
        mpUi->layoutButtons->addItem(first);
    for (QWidget* w : {static_cast<QWidget*>(mpUi->frameBgLayer), static_cast<QWidget*>(mpUi->labelLock),
                       static_cast<QWidget*>(mpUi->buttonLock), mpUi->buttons_28x28, static_cast<QWidget*>(mpUi->lineLayer)})
        w->hide();
}

PanelLayers::~PanelLayers()
{
    // The QPointer captured by the listeners is cleared only in QObject's destructor, which runs
    // after this body, so closing the guard here is what stops listeners from reaching mpUi after
    // it is deleted, and it waits for calls already running in other threads.
    mListeners.Close();
    delete mpUi;
}

QString PanelLayers::BlendingModeName(int mode)
{
    // Out-of-range values give "NORMAL" in capitals, which differs from the table's "Normal".
    if (mode < 0 || mode > 22)
        return QStringLiteral("NORMAL");
    return QString::fromLatin1(kModeNames[mode]);
}

// Appends the mode at the box's end (insertItem at count) and records the box index for the mode
// and the mode for the box index, so both directions can be looked up later.
void PanelLayers::AddBlendingMode(ColorMixMode::Enum mode)
{
    const int n = mpUi->comboboxBlending->count();
    mModeToIndex[int(mode)] = n;
    mIndexToMode[n] = int(mode);
    mpUi->comboboxBlending->insertItem(n, QIcon(), BlendingModeName(int(mode)));
}

void PanelLayers::SetPainter(PainterQtInterface* painter)
{
    mpPainter = painter;
    // The model is parented to this panel and shared by the painter, the view and the selection
    // model created next; PainterInitializationFinished returns early if this has not run.
    mpLayersModel = new LayersModel(painter, this);
    painter->SetItemModel(mpLayersModel);
    mpLayersView->SetLayersModel(mpLayersModel);
    mpSelectionModel = new LayersSelectionModel(mpLayersModel);
    mpLayersView->setSelectionModel(mpSelectionModel);
    mpLayersView->SetPainter(painter);
    connect(painter, SIGNAL(RepaintStarted()), this, SLOT(OnStrokeRepaintThreadStarted()));
    connect(painter, SIGNAL(RepaintFinished(bool, bool, bool)), this,
            SLOT(OnStrokeRepaintThreadFinished(bool, bool, bool)));
}

void PanelLayers::PainterInitializationFinished()
{
    if (!mpPainter)
        return;
    mpParametersMap->Clear();
    setup_slider_spinbox(mpUi->sliderOpacity, mpUi->spinboxOpacity, 0, 100, 100, 1);
    mpLayersView->PainterInitializationFinished();
    // Without a layer manager the listeners and model connections below are never made.
    LayerManager* layers = mpPainter->GetLayerManager();
    if (!layers)
        return;
    // The QPointer lets each listener notice that the panel is gone; the Wrap from mListeners also
    // makes the listener do nothing once the guard is closed.
    QPointer<PanelLayers> self(this);
    layers->AddCurrentLayerPositionChangedCallback(
        thread(), mListeners.Wrap([self, layers](int position) {
            // The position is checked against the current one when the call runs, so a
            // notification that has been overtaken by a later change does not select a stale row.
            if (self && position == layers->GetCurrentLayerPosition())
                self->mpLayersView->SelectLayerByPos(position, false);
        }),
        true);
    layers->AddCurrentLayerParameterChangedCallback(
        thread(), mListeners.Wrap([self](int id, Parameter* parameter) {
            if (self)
                self->OnCurrentLayerParameterChanged(id, parameter);
        }),
        true);
    connect(mpLayersView, SIGNAL(SelectionChanged()), this, SLOT(OnSelectionChanged()));
    // Insertions, removals and resets all lead to OnLayersCountChanged, which re-enables the
    // buttons and emits LayersCountChanged.
    connect(mpLayersModel, SIGNAL(rowsInserted(const QModelIndex&, int, int)), this, SLOT(OnLayersCountChanged()));
    connect(mpLayersModel, SIGNAL(rowsRemoved(const QModelIndex&, int, int)), this, SLOT(OnLayersCountChanged()));
    connect(mpLayersModel, SIGNAL(modelReset()), this, SLOT(OnLayersCountChanged()));
    // A reset empties the view's selection (Scene Settings shows the resized layers again): the
    // current layer's row is selected again.
    connect(mpLayersModel, SIGNAL(modelReset()), this, SLOT(SelectCurrentLayer()));
    layers->AddBackgroundColorChangedCallback(thread(), mListeners.Wrap([self](ColorAuc colour) {
        if (self)
            self->mpUi->buttonBgColor->SetColor(to_qcolor(colour));
    }),
                                              true);
}

void PanelLayers::ArtworkInitializationFinished()
{
    if (mpLayersModel)
        mpLayersModel->ArtworkInitializationFinished();
}

void PanelLayers::UpdateShortcutTooltips()
{
    struct Tip
    {
        char const* id;
        char const* text;
        QPushButton* button;
    };
    // QT_TR_NOOP only marks the texts for translation; tr translates them when the tooltip is set,
    // and %1 is replaced by the shortcut suffix.
    Tip const tips[] = {{"show_wet", QT_TR_NOOP("Show Wet %1"), mpUi->buttonShowWet},
                        {"fast_dry", QT_TR_NOOP("Fast Dry %1 (water is removed, but layer remains wet)"),
                         mpUi->buttonFastDry},
                        {"remove", QT_TR_NOOP("Clean Layer %1"), mpUi->buttonClean}};
    // An action the keyboard manager does not have leaves the form's tooltip.
    for (Tip const& tip : tips) {
        QString suffix;
        if (shortcut_tooltip(tip.id, &suffix))
            tip.button->setToolTip(tr(tip.text).arg(suffix));
    }
}

void PanelLayers::OnLayersCountChanged()
{
    // Both buttons are enabled again, and a repaint is scheduled 100 ms later; the QPointer skips
    // a button deleted in the meantime, and the timer's context object drops the call if the panel
    // is gone.
    for (QPushButton* button : {mpUi->buttonDuplicate, mpUi->buttonNew}) {
        button->setEnabled(true);
        QPointer<QPushButton> b(button);
        QTimer::singleShot(100, this, [b] {
            if (b)
                b->update();
        });
    }
    emit LayersCountChanged();
}

// Runs on the GUI thread whichever thread calls, counts the calls in mSelectCount and selects only
// the current layer's row.
void PanelLayers::SelectCurrentLayer()
{
    QPointer<PanelLayers> self(this);
    exec_in_thread(gui_thread(), [self] {
        if (!self)
            return;
        ++self->mSelectCount;
        if (self->mpPainter)
            self->mpLayersView->SelectCurrentLayer(false);
    },
                   true, "");
}

void PanelLayers::RepaintRow(int layerId, int column)
{
    // Maps the layer id to its row by position and repaints only that cell; an unknown id, or no
    // painter, manager or model, does nothing. For example, a layer at position 2 with column 1
    // repaints cell (2, 1) alone.
    LayerManager* layers = mpPainter ? mpPainter->GetLayerManager() : nullptr;
    if (!layers || !layers->HasLayer(layerId) || !mpLayersModel)
        return;
    const int row = layers->GetLayerPosition(layerId);
    mpLayersView->viewport()->update(mpLayersView->visualRect(mpLayersModel->index(row, column)));
}

void PanelLayers::LayerChanged(int layerId)
{
    RepaintRow(layerId, 1);
}

void PanelLayers::CreateProgressBar(int value, int maximum, int layerId, bool flag)
{
    QPointer<PanelLayers> self(this);
    // The panel, painter, model and layer are checked again on the GUI thread, since any of them
    // may be gone by the time the call runs.
    exec_in_thread(gui_thread(), [self, value, maximum, layerId, flag] {
        if (!self || !self->mpPainter || !self->mpLayersModel)
            return;
        LayerManager* layers = self->mpPainter->GetLayerManager();
        if (!layers || !layers->HasLayer(layerId))
            return;
        self->mpLayersModel->CreateProgressBar(value, maximum, layerId, flag);
        self->RepaintRow(layerId, 1);
    },
                   true, "");
}

void PanelLayers::NewLayer(int type)
{
    if (!mpPainter)
        return;
    LayersModel* model = mpLayersModel;
    PainterQtInterface* painter = mpPainter;
    // The new layer goes in at the current layer's position; a std::exception thrown while
    // creating it is reported in an error message instead of leaving the task.
    painter->ExecKeepState(
        [model, painter, type] {
            try {
                model->CreateNewLayer(LayerType::Enum(type), painter->GetLayerManager()->GetCurrentLayerPosition(),
                                      true);
            } catch (std::exception const& e) {
                show_exception_error(e, tr("Unable to create a new layer."));
            }
        },
        "");
}

void PanelLayers::on_buttonNew_clicked()
{
    NewLayer(LayerType::KESTRA);
}

void PanelLayers::on_buttonNewEditable_clicked()
{
    NewLayer(LayerType::EDITABLE);
}

void PanelLayers::DuplicateSelectedLayer()
{
    if (!mpPainter)
        return;
    // The selected rows are copied when the request is made, so the task works on that selection
    // even if it changes before the painter runs it.
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.empty())
        return;
    LayersModel* model = mpLayersModel;
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState(
        [model, painter, rows] {
            painter->FinishDrawing();
            model->DuplicateLayersAtPos(rows);
        },
        "");
}

void PanelLayers::CollapseSelectedLayers()
{
    if (!mpPainter)
        return;
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.empty())
        return;
    // A single selected row is paired with the row below it: with five rows and only row 2
    // selected, rows {2, 3} are collapsed. A lone last row stays single, and the task then does
    // nothing because it needs at least two rows.
    if (rows.size() == 1 && rows.front() < mpLayersModel->rowCount() - 1)
        rows.push_back(rows.front() + 1);
    LayersModel* model = mpLayersModel;
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState(
        [model, painter, rows] {
            painter->FinishDrawing();
            if (rows.size() >= 2)
                model->CollapseLayers(rows);
        },
        "");
}

void PanelLayers::DeleteSelectedLayers()
{
    if (!mpPainter)
        return;
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.empty())
        return;
    // Rows are sorted, and when every layer is selected the highest row is dropped so one layer
    // remains: with three layers all selected, rows {0, 1} are removed and row 2 is kept.
    std::sort(rows.begin(), rows.end());
    if (LayerManager* layers = mpPainter->GetLayerManager())
        if (int(rows.size()) == layers->GetLayerCount())
            rows.pop_back();
    LayersModel* model = mpLayersModel;
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState(
        [model, painter, rows] {
            painter->FinishDrawing();
            model->RemoveLayersAtPos(rows);
        },
        "");
}

void PanelLayers::ConvertLayerToBitmap()
{
    QPointer<PanelLayers> self(this);
    // The selection is read on the GUI thread, then the conversion is handed to the painter.
    exec_in_thread(gui_thread(), [self] {
        if (!self || !self->mpPainter)
            return;
        std::vector<int> rows = self->mpLayersView->GetSelectedRows();
        if (rows.empty())
            return;
        LayersModel* model = self->mpLayersModel;
        PainterQtInterface* painter = self->mpPainter;
        painter->ExecKeepState(
            [model, painter, rows] {
                LayerManager* layers = painter->GetLayerManager();
                std::vector<int> kept;
                // Only rows whose layer is a LayerEditable are converted; if none is, no action is
                // recorded and nothing changes.
                for (int row : rows)
                    if (dynamic_cast<LayerEditable*>(layers->GetLayerAt(row)))
                        kept.push_back(row);
                if (kept.empty())
                    return;
                if (Actions* actions = painter->GetActions())
                    actions->AddAction(std::make_unique<ActionConvertLayerToBitmap>(kept, layers, model));
                std::sort(kept.begin(), kept.end());
                for (int row : kept)
                    model->ConvertLayersToBitmapLayers(row);
            },
            "");
    },
                   true, "");
}

void PanelLayers::on_buttonClean_clicked()
{
    if (!mpPainter)
        return;
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState([painter] { painter->ClearCurrentLayer(); }, "");
}

void PanelLayers::on_buttonBlendToLayerBelow_clicked()
{
    if (!mpPainter)
        return;
    PainterQtInterface* painter = mpPainter;
    // Mixes the current layer's image into the layer at the next position, over the whole lower
    // image, and marks that area dirty; the upper layer is kept. Both layers must be LayerBitmap,
    // otherwise nothing happens.
    painter->ExecKeepState(
        [painter] {
            LayerManager* layers = painter->GetLayerManager();
            const int p = layers->GetCurrentLayerPosition();
            const int q = p + 1;
            if (q < 0 || q > layers->GetLayerCount())
                return;
            auto* upper = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(p));
            auto* lower = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(q));
            if (!upper || !lower)
                return;
            Image* image = lower->GetImage();
            // The box uses inclusive corners: a 100 by 50 image gives (0, 0) to (99, 49).
            const BoundingBox<int> box(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
            image->MixImage(upper->GetImage(), upper->GetBlendingMode(), box);
            image->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
            // The lower layer now holds the upper one too: what was rendered before is stale.
            painter->DropCachedFrames();
        },
        "");
}

void PanelLayers::on_comboboxBlending_currentIndexChanged(int)
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    Actions* actions = mpPainter->GetActions();
    if (!layers)
        return;
    // A box index missing from the map gives mode 0, the first entry of kModeNames.
    const int mode = mIndexToMode.value(mpUi->comboboxBlending->currentIndex(), 0);
    // Every selected bitmap layer's change goes into one MultiAction, so a single undo step
    // reverts the whole selection.
    auto multi = std::make_unique<MultiAction>(ActionType::MULTIACTION);
    for (int row : mpLayersView->GetSelectedRows()) {
        if (row < 0 || row >= layers->GetLayerCount())
            continue;
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerById(layers->GetLayerIdAt(row)));
        if (!layer)
            continue;
        // The action is created before the write and SaveStateAfter records the state after it;
        // rows out of range or holding a layer that is not a LayerBitmap are skipped.
        auto action = std::make_unique<ActionLayerParametersChange>(&layer->GetParameters(), mpPainter, layer->GetId());
        ParameterEnum* blending = layer->GetParameters().GetEnum(LayerParameterIds::BLENDING_MODE);
        // Cached frames are dropped only when the mode really changes.
        if (read_under_table_lock(blending, [blending] { return blending->GetValue(); }) != mode)
            drop_cached_frames();
        // Under the table's lock, under which the painter thread composes the layers.
        write_under_table_lock(blending, [blending, mode] { return blending->SetValue(mode); });
        action->SaveStateAfter(layer->GetParameters());
        multi->AddAction(std::move(action));
    }
    if (actions)
        actions->AddAction(std::move(multi));
}

void PanelLayers::on_spinboxOpacity_valueChanged(int)
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    Actions* actions = mpPainter->GetActions();
    if (!layers)
        return;
    // Works like the blending handler, comparing against the value as float; it also repaints
    // column 4 of each changed row.
    const int v = mpUi->spinboxOpacity->value();
    auto multi = std::make_unique<MultiAction>(ActionType::MULTIACTION);
    for (int row : mpLayersView->GetSelectedRows()) {
        if (row < 0 || row >= layers->GetLayerCount())
            continue;
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerById(layers->GetLayerIdAt(row)));
        if (!layer)
            continue;
        auto action = std::make_unique<ActionLayerParametersChange>(&layer->GetParameters(), mpPainter, layer->GetId());
        ParameterFloat* opacity = layer->GetParameters().GetFloat(LayerParameterIds::OPACITY);
        if (read_under_table_lock(opacity, [opacity] { return opacity->GetValueIn(); }) != float(v))
            drop_cached_frames();
        // Under the table's lock, under which the painter thread composes the layers.
        write_under_table_lock(opacity, [opacity, v] { opacity->SetValueIn(float(v)); });
        action->SaveStateAfter(layer->GetParameters());
        multi->AddAction(std::move(action));
        RepaintRow(layer->GetId(), 4);
    }
    if (actions)
        actions->AddAction(std::move(multi));
}

void PanelLayers::on_buttonLock_clicked()
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.empty() || !layers)
        return;
    Layer* first = layers->GetLayerAt(rows.front());
    // The first selected row decides for all of them: with rows {1, 3} and row 1 unlocked, both
    // become locked; if the first row has no layer, all are unlocked.
    const bool lock = first ? !first->IsLocked() : false;
    for (int row : rows)
        if (Layer* layer = layers->GetLayerAt(row)) {
            // Column 3 of each row is reported as changed so the view redraws that cell.
            QModelIndex cell = mpLayersModel->index(row, 3);
            emit mpLayersModel->dataChanged(cell, cell, {});
            layer->SetLocked(lock);
        }
}

void PanelLayers::ChangeCurrentLayerVisibility()
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    if (!layers)
        return;
    // Each selected layer is flipped on its own, so a selection of mixed visibility stays mixed.
    for (int row : mpLayersView->GetSelectedRows())
        if (Layer* layer = layers->GetLayerAt(row))
            layer->SetVisible(!layer->IsVisible());
}

void PanelLayers::OnSelectionChanged()
{
    if (!mpPainter)
        return;
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.empty() || !mpPainter->IsArtworkInitialized())
        return;
    Layer* layer = mpPainter->GetLayerManager()->GetLayerAt(rows.front());
    // The lock button shows the first selected row, and shows checked when that row has no layer.
    mpUi->buttonLock->setChecked(!layer || layer->IsLocked());
}

void PanelLayers::OnCurrentLayerParameterChanged(int layerId, Parameter* parameter)
{
    if (!mpPainter || !parameter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    Layer* current = layers ? layers->GetCurrentLayer() : nullptr;
    // Only a change to the current layer is shown, and only while exactly one row is selected and
    // that row holds the current layer.
    if (!current || current->GetId() != layerId)
        return;
    std::vector<int> rows = mpLayersView->GetSelectedRows();
    if (rows.size() != 1)
        return;
    Layer* selected = layers->GetLayerAt(rows.front());
    if (!selected || selected->GetId() != layerId)
        return;
    // The controls only show the layer: moving them must not edit it back (a mode the box does not
    // offer would become NORMAL, with an undo step that cuts the redo).
    switch (parameter->GetId()) {
    // The static_casts rely on each parameter id belonging to the matching parameter class.
    case LayerParameterIds::LOCKED: {
        QSignalBlocker block(mpUi->buttonLock);
        mpUi->buttonLock->setChecked(static_cast<ParameterBool*>(parameter)->GetValue());
        break;
    }
    case LayerParameterIds::BLENDING_MODE: {
        QSignalBlocker block(mpUi->comboboxBlending);
        const int mode = static_cast<ParameterEnum*>(parameter)->GetValue();
        mpUi->comboboxBlending->setCurrentIndex(mModeToIndex.value(mode, 0));
        break;
    }
    case LayerParameterIds::OPACITY: {
        // Opacity is rounded to the nearest whole number for the integer controls: 49.6 shows as
        // 50.
        const int n = int(std::lround(static_cast<ParameterFloat*>(parameter)->GetValueIn()));
        QSignalBlocker blockSlider(mpUi->sliderOpacity);
        QSignalBlocker blockSpin(mpUi->spinboxOpacity);
        mpUi->sliderOpacity->setValue(n);
        mpUi->spinboxOpacity->setValue(n);
        break;
    }
    default:
        break;
    }
}

void PanelLayers::on_buttonBgColor_clicked()
{
    if (!mpPainter)
        return;
    const QColor initial = mpUi->buttonBgColor->GetColor();
    // A colour hook in mGetColor, when set, replaces the colour dialog; a cancelled choice gives
    // an invalid colour and changes nothing.
    const QColor chosen = mGetColor ? mGetColor(initial, this) : QColorDialog::getColor(initial, this, QString());
    if (!chosen.isValid())
        return;
    ColorAuc colour = from_qcolor(chosen);
    // The chosen colour is always fully opaque. Checking the box emits toggled only if it was
    // unchecked, and that handler then sets the colour again with alpha 255.
    colour.a = 255;
    mpPainter->GetLayerManager()->SetBackgroundColor(colour);
    mpUi->checkboxBgColor->setChecked(true);
}

void PanelLayers::on_checkboxBgColor_toggled(bool checked)
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    ColorAuc colour = layers->GetBackgroundColor();
    // The alpha is the on/off switch: 255 shows the background and 0 hides it, while the RGB value
    // is kept.
    colour.a = checked ? 255 : 0;
    mpPainter->ExecKeepState([layers, colour] { layers->SetBackgroundColor(colour); }, "");
}

void PanelLayers::on_buttonBgLayer_clicked()
{
    if (!mpPainter)
        return;
    Fluid* fluid = mpPainter->GetFluid();
    // The dialog starts from the fluid's current paper texture, colour and texture multiplier;
    // accepting it checks the background layer box, and deleteLater frees it after exec returns.
    auto* dialog = new DialogPaperSelect(this);
    if (fluid) {
        auto& p = fluid->mParams.GetParameters();
        dialog->SelectPaperTexture(QString::fromStdString(p.GetString(FluidParameterIds::mPaperFilename)->GetValue()));
        dialog->SelectPaperColor(paper_colour(p));
        dialog->SetTextureVisibility(p.GetFloat(FluidParameterIds::renderPaperMultiplier)->GetValue());
    }
    if (dialog->exec() == QDialog::Accepted)
        mpUi->checkboxBgLayer->setChecked(true);
    dialog->deleteLater();
}

void PanelLayers::UpdatePaperButton()
{
    QPointer<PanelLayers> self(this);
    exec_in_thread(gui_thread(), [self] {
        if (!self || !self->mpPainter || !self->mpPainter->GetFluid())
            return;
        auto& p = self->mpPainter->GetFluid()->mParams.GetParameters();
        const QString texture = QString::fromStdString(p.GetString(FluidParameterIds::mPaperFilename)->GetValue());
        const QColor colour = paper_colour(p);
        const float v = p.GetFloat(FluidParameterIds::renderPaperMultiplier)->GetValue();
        const float c = p.GetFloat(FluidParameterIds::renderPaperContrast)->GetValue();
        const float l = p.GetFloat(FluidParameterIds::renderPaperLightness)->GetValue();
        QPushButton* button = self->mpUi->buttonBgLayer;
        // The icon is 4 pixels smaller than the button in each dimension: a 60 by 30 button gets a
        // 56 by 26 icon. The multiplier scales both the contrast and the lightness passed to the
        // preview.
        const int w = button->width() - 4;
        const int h = button->height() - 4;
        button->setIcon(QIcon(paper_preview_pixmap(texture, colour, w, h, v * c, v * l)));
        button->setIconSize(QSize(w, h));
    },
                   true, "");
}

void PanelLayers::RunOnFluid(int operation)
{
    if (!mpPainter)
        return;
    LayerManager* layers = mpPainter->GetLayerManager();
    Layer* current = layers ? layers->GetCurrentLayer() : nullptr;
    // Nothing runs when there is no current layer or it is locked or hidden; the engine is looked
    // up inside the painter task and a missing one is skipped.
    if (!current || current->IsLocked() || !current->IsVisible())
        return;
    PainterQtInterface* painter = mpPainter;
    painter->ExecKeepState(
        [painter, operation] {
            Fluid* fluid = painter->GetFluid();
            FluidEngine* engine = fluid ? fluid->mpEngine : nullptr;
            if (!engine)
                return;
            if (operation == WET_ALL)
                engine->WetAll();
            else if (operation == DRY_ALL)
                engine->DryAll();
            else
                engine->FastDry();
        },
        "");
}

void PanelLayers::on_buttonWetAll_clicked()
{
    RunOnFluid(WET_ALL);
}

void PanelLayers::on_buttonDryAll_clicked()
{
    RunOnFluid(DRY_ALL);
}

void PanelLayers::on_buttonFastDry_clicked()
{
    RunOnFluid(FAST_DRY);
}

void PanelLayers::on_buttonShowWet_clicked()
{
    if (!mpPainter || !mpPainter->GetFluid())
        return;
    // The fluid's showWater flag follows the button's checked state.
    mpPainter->GetFluid()->mParams.GetParameters().GetBool(FluidParameterIds::showWater)->SetValue(
        mpUi->buttonShowWet->isChecked());
}

void PanelLayers::ToggleShowWet()
{
    // setChecked does not emit clicked, so the handler is called directly to apply the new state.
    mpUi->buttonShowWet->setChecked(!mpUi->buttonShowWet->isChecked());
    on_buttonShowWet_clicked();
}
