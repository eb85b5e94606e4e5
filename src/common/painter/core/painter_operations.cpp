/*
 * Turns the painter thread's pointer input into tool strokes and undo steps, and carries out the
 * artwork operations that panels and other threads hand over. A press makes the pending undo
 * action that fits the current layer (bitmap, wet or editable). Each pass of the main loop steps
 * the stroke and grows that action's dirty box. Once the tool stops drawing, the stage functions
 * finish the action onto the Actions stack and refresh the before-state snapshot for the next one.
 * Clearing, finishing a drawing, the brush-icon mode and the sample factor are queued through
 * AddBeforeMainLoopEvent or ExecKeepState, so they run in the painter thread between passes. Undo
 * and redo find the changed layer from the action's type and recompose it; the saved flags follow
 * every change.
 */
#include "common/painter/actions/action.h"
#include "common/painter/actions/action_brush_stroke_bitmap.h"
#include "common/painter/actions/action_brush_stroke_editable.h"
#include "common/painter/actions/action_change_sample_factor.h"
#include "common/painter/actions/actions.h"
#include "common/painter/actions/scratch_image.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/mouse_recorder.h"
#include "common/painter/core/brush_icon_controls.h"
#include "common/painter/core/painter.h"
#include "common/painter/tools/placed_picture.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/image_with_margin.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/brush.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/tools/bounding_box_editor.h"
#include "common/painter/tools/editor.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/painter/core/tablet_controller.h"
#include "common/painter/animation/animation.h"
#include "common/painter/core/fader.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/layer_fluid.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QThread>
#include <cmath>
#include <exception>

namespace
{

// colors carries the fill colours of a fill; strokes and whole-layer steps pass an empty list.
std::unique_ptr<ActionBrushStrokeBitmap> make_bitmap_action(int layerId, LayerManager* layers, int kind,
                                                            std::vector<ColorAuc> const& colors)
{
    return std::make_unique<ActionBrushStrokeBitmap>(layerId, layers, kind, colors);
}

} // namespace

// All three getters reach the one process-wide ImageWithMargin instance, so the margin images are
// shared by every painter, not kept per artwork.
ImageWithMargin& Painter::GetMarginImages()
{
    return ImageWithMargin::Instance();
}

QImage* Painter::GetMarginImageInner()
{
    return ImageWithMargin::Instance().GetInnerImage();
}

QImage* Painter::GetMarginImage()
{
    return ImageWithMargin::Instance().GetImage();
}

// Null before the layer manager exists, and for any current layer that is not of the bitmap
// family, since dynamic_cast yields null then.
LayerBitmap* Painter::CurrentBitmapLayer()
{
    if (!mpLayerManager)
        return nullptr;
    return dynamic_cast<LayerBitmap*>(mpLayerManager->GetCurrentLayer());
}

// -1 stands for "no bitmap-family layer", so comparisons with the LayerType values all fail for
// it.
int Painter::CurrentLayerType()
{
    LayerBitmap* layer = CurrentBitmapLayer();
    return layer ? int(layer->GetType()) : -1;
}

// ---- pointer handlers -----------------------------------------------------------------------------

void Painter::UpdateMouse(Mouse const& mouse)
{
    // The whole pointer state is copied first, so the tracing below and mousePressEvent both see
    // the new position and button.
    mMouse = mouse;
    if (mpLayerManager && mColorTracing.load()) {
        // Tracing reads the referential layer, not the current one, and only when that layer is of
        // the bitmap family.
        if (auto* reference = dynamic_cast<LayerBitmap*>(mpLayerManager->GetReferentialLayer())) {
            // The pixel under the pointer is the floor: truncation would fold the half pixel left
            // of the canvas onto its first column. Only a pixel on the canvas converts to int.
            Coord2d<float> const p = MapToCanvas(mMouse.mX, mMouse.mY);
            double const fx = std::floor(double(p.x));
            double const fy = std::floor(double(p.y));
            // With a canvas 800 wide, fx = 799 (from 799.7) passes and fx = 800 fails, so
            // GetTracingColor only gets in-range pixels.
            if (fx >= 0.0 && fx < double(CanvasWidth()) && fy >= 0.0 && fy < double(CanvasHeight())) {
                ColorAucPremultiplied const color = reference->GetTracingColor(int(fx), int(fy));
                // A pixel whose premultiplied alpha is 5 or less leaves the traced colour as it
                // was.
                if (color.a > 5)
                    SetTracedColor(premultiplied_to_qcolor(color));
            }
        }
    }
    // Runs after every pointer update, moves included; mousePressEvent itself decides from the
    // button and the drawing state whether anything starts.
    mousePressEvent();
}

void Painter::SetMousePosition(Coord2d<float> position)
{
    mMouse.SetPosition(position.x, position.y);
}

// Precondition: mpBrushIcon is set; callers only reach this in the brush-icon mode. The negative
// offset moves pointer positions from the widget into the icon canvas's own coordinates.
AffineTransformMapper Painter::IconMapper()
{
    AffineTransformMapper mapper;
    mapper.dx = -mpBrushIcon->GetOffsetX();
    mapper.dy = -mpBrushIcon->GetOffsetY();
    mapper.flags = 1;
    return mapper;
}

// The mapper is the icon's in icon mode, the viewport's otherwise, and a default-built one when
// there is no viewport yet; DrawingStarted is emitted only when the tool manager reports a stroke
// began.
bool Painter::StartStroke()
{
    if (!mpToolManager)
        return false;
    AffineTransformMapper mapper;
    if (IsDrawingBrushIcon())
        mapper = IconMapper();
    else if (mpViewport)
        mapper = mpViewport->GetViewportToCanvas();
    bool const started = mpToolManager->BeginStroke(mapper);
    if (started)
        emit DrawingStarted();
    return started;
}

void Painter::mousePressEvent()
{
    // Taken before anything starts: every later test uses it so a press during a running stroke
    // never opens a second pending action.
    bool const wasDrawing = IsToolDrawing();
    // Right and middle buttons, and any press while the viewport is being dragged, only report the
    // click.
    if (mMouse.mButton != 1 || mMovingViewport.load()) {
        emit MouseClicked();
        return;
    }
    if (IsDrawingBrushIcon()) {
        // A press in one of the icon's clearing areas only clears it.
        if (!mpBrushIcon->HandleClick(int(mMouse.mX), int(mMouse.mY)) && !wasDrawing)
            StartStroke();
        emit MouseClicked();
        return;
    }
    // UpdateToolsEnabled clears this flag for locked or hidden layers and while a picture is
    // placed.
    if (!mpToolManager || !mpToolManager->mToolsEnabled.load()) {
        emit MouseClicked();
        return;
    }
    ToolId::Enum const tool = mpToolManager->GetCurrentToolId();
    int const type = CurrentLayerType();
    bool const editedPath = mpEditor && mpEditor->GetEditedPath();
    // A true return from PressStrandOnEditable means the replace question was asked, and
    // MouseClicked is then not emitted.
    if (tool == ToolId::STRAND_BRUSH && type == LayerType::EDITABLE) {
        // In the editor's point and handle modes the press belongs to the editor.
        if (!mpEditor || mpEditor->GetMode() <= 1)
            if (PressStrandOnEditable(CurrentBitmapLayer()))
                return;
        emit MouseClicked();
        return;
    }
    // While the editor holds a path, presses on any other layer type draw nothing.
    if (editedPath) {
        emit MouseClicked();
        return;
    }
    // The field brush is driven by the program part; only bitmap and wet layers take strokes here.
    if (tool != ToolId::FIELD_BRUSH && (type == LayerType::BITMAP || type == LayerType::FLUID)) {
        // Busy-tick statistics start afresh with each stroke; FinishBitmapStrokeStage and
        // FinishWetStrokeAction merge them when it ends.
        ClearLockedTicks();
        // The stroke before is finished while its tool still reports it has ended.
        if (type == LayerType::FLUID && !wasDrawing)
            FinishWetStrokeAction();
        bool const started = StartStroke();
        // The stroke writes the layer from its first step on: the frames rendered before it are stale.
        if (started && !wasDrawing)
            DropCachedFrames();
        if (started && !wasDrawing && type == LayerType::FLUID)
            StartWetStrokeAction();
        // A fill records the colours it painted with: the whole gradient list when the palette
        // uses a gradient, else the basic colour alone.
        if (started && !wasDrawing && type == LayerType::BITMAP) {
            std::vector<ColorAuc> colors;
            int kind = ActionBrushStrokeBitmap::Kind::STROKE;
            if (tool == ToolId::FILL) {
                kind = ActionBrushStrokeBitmap::Kind::FILL;
                colors = mpPalette->mUseGradient ? mpPalette->mColors
                                                 : std::vector<ColorAuc>{mpPalette->mBasicColor.load()};
            }
            mpPendingBitmapAction =
                make_bitmap_action(mpLayerManager->GetCurrentLayerId(), mpLayerManager.get(), kind, colors);
        }
    }
    emit MouseClicked();
}

// The action and its before-state are made before StartStroke, so the saved path is the one the
// stroke is about to change. A layer that is not editable makes the caller report a plain click.
bool Painter::PressStrandOnEditable(LayerBitmap* current)
{
    auto* layer = dynamic_cast<LayerEditable*>(current);
    if (!layer)
        return false;
    EditorPath* path = layer->GetPath();
    auto action = std::make_unique<ActionBrushStrokeEditable>(mpEditor, layer->GetId(), mpLayerManager.get());
    action->SaveStateBefore(path);
    // A press that starts nothing (a stroke still fading out) keeps the step of the stroke before.
    if (!StartStroke())
        return false;
    // Only a visible layer with points counts as holding a stroke; a hidden or empty one is drawn
    // into directly.
    if (layer->IsVisible() && !path->mPoints.empty()) {
        // The layer holds one stroke: the user decides whether the new one replaces it.
        mpToolManager->StopStroke();
        AskReplaceStroke(layer->GetId());
        return true;
    }
    // The new stroke is drawn into the layer as it goes.
    DropCachedFrames();
    mpPendingEditableAction = std::move(action);
    return false;
}

// Runs the question in the application's thread; without a QCoreApplication nothing is asked and
// the stroke stays stopped. The painter stays paused while the dialog is open, and the answer goes
// back to the painter thread through ExecKeepState before the pause ends.
void Painter::AskReplaceStroke(int layerId)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    exec_in_thread(
        app->thread(),
        [this, layerId] {
            int answer = 0;
            {
                Painter_PauseResume_ScopedGuard paused(this);
                if (mAskReplaceStroke)
                    answer = mAskReplaceStroke();
                ExecKeepState([this, answer, layerId] { ReplaceStrokeAnswered(answer, layerId); }, "");
            }
        },
        true, "");
}

// Only an answer of 1 replaces. The layer is looked up again by id because it may have been
// removed while the question was open.
void Painter::ReplaceStrokeAnswered(int answer, int layerId)
{
    if (answer != 1 || !mpLayerManager)
        return;
    auto* layer = dynamic_cast<LayerEditable*>(mpLayerManager->GetLayerById(layerId));
    if (!layer)
        return;
    {
        // The editor reads the path in the GUI thread.
        GUI_PauseResume_ScopedGuard paused(this);
        layer->GetPath()->Clear();
        layer->GetPathBoxEditor()->ResetTransform();
        layer->GetStrandsBoxEditor()->ResetTransform();
    }
    Image* image = layer->GetImage();
    image->Clear(ColorAucPremultiplied(0, 0, 0, 0));
    // The dirty rectangle takes inclusive corners: an 800×600 image gives 0,0 to 799,599.
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    LayerPixelsChanged();
    // The emptied layer is not redrawn from its path; the next stroke fills it.
    layer->SetNeedsRepaint(false);
}

void Painter::MouseRelease(Coord2d<float> position, int button)
{
    // The button is cleared and the release position kept for every button; only the left button
    // goes on to end editing and strokes.
    mMouse.SetButton(0);
    mMouse.SetReleasePosition(int(position.x), int(position.y));
    if (button != 1)
        return;
    EditorPath* path = mpEditor ? mpEditor->GetEditedPath() : nullptr;
    // Editing counts only outside the icon mode, with tools enabled and a path held by the editor.
    bool const editing =
        path && !IsDrawingBrushIcon() && mpToolManager && mpToolManager->mToolsEnabled.load();
    if (editing && !path->mPoints.empty()) {
        // The handle boxes follow what the editor's point drags did to the path.
        int const mode = mpEditor->GetMode();
        BoundingBoxEditor* pathBox = mpEditor->GetPathBoxEditor();
        BoundingBoxEditor* strandsBox = mpEditor->GetStrandsBoxEditor();
        if ((mode == 2 || mode == 3 || mode == 4) && pathBox)
            pathBox->UpdateFromObject();
        if (mode >= 2 && mode <= 5 && strandsBox)
            strandsBox->UpdateFromObject();
    }
    // A release with no stroke running ends here; the box editors above were already brought up to
    // date.
    if (!IsToolDrawing())
        return;
    {
        // A brush draws the stroke's last segment as it ends.
        QMutexLocker lock(IconCanvasMutex());
        mpToolManager->FinishStroke();
    }
    // The mode is read after FinishStroke; in modes 0 and 1 the boxes are reset to the finished
    // stroke.
    if (editing && mpEditor->GetMode() < 2) {
        // A new stroke: both boxes fit it afresh, untransformed.
        for (BoundingBoxEditor* box : {mpEditor->GetPathBoxEditor(), mpEditor->GetStrandsBoxEditor()})
            if (box)
                box->Reset();
    }
}

// ---- undo and stroke actions ----------------------------------------------------------------------

void Painter::UndoRedo(bool redo)
{
    // The guard blocks new actions while the stack undoes or redoes, so changes the action makes
    // are not recorded as steps of their own. The changed layer is taken from the action's type;
    // other action types end without recomposing.
    if (!mpActions)
        return;
    Actions_CreateNewActions_ScopedGuard block(mpActions.get());
    // At either end of the stack the call does nothing and leaves the saved flag alone.
    if (redo ? !mpActions->CanRedo() : !mpActions->CanUndo())
        return;
    Action* action = redo ? mpActions->Redo() : mpActions->Undo();
    // Taking a change back, or making it again, is a change of the artwork since its last save.
    if (action)
        SetArtworkSaved(false);
    int changedLayer = -1;
    if (auto* stroke = dynamic_cast<ActionBrushStrokeBitmap*>(action)) {
        changedLayer = stroke->mLayerId;
    } else if (auto* wet = dynamic_cast<ActionBrushStrokeFluid*>(action)) {
        changedLayer = wet->GetFluidLayerId();
    } else if (auto* editable = dynamic_cast<ActionBrushStrokeEditable*>(action)) {
        // The stroke's layer is shown as the one it changed.
        if (mpLayerManager)
            mpLayerManager->SetCurrentLayerById(editable->GetLayerId(), true);
        changedLayer = editable->GetLayerId();
    }
    if (changedLayer < 0)
        return;
    // The layer's pixels are back as they were, or changed again.
    LayerPixelsChanged();
    emit LayerChanged(changedLayer);
}

void Painter::Undo()
{
    UndoRedo(false);
}

void Painter::Redo()
{
    UndoRedo(true);
}

// Records a whole-layer change as one finished step, for example a clear of an 800×600 layer with
// a dirty box of 0,0 to 799,599. Nothing is recorded while the stack blocks new actions (during
// undo or redo) or when the current layer is not of the bitmap family.
void Painter::CreateBitmapStrokeAction(int kind)
{
    // The layer's pixels were written at once (a placed or moved picture, a clear, an effect),
    // whether the step can be recorded or not.
    LayerPixelsChanged();
    if (!mpActions || mpActions->GetBlockCount() != 0)
        return;
    LayerBitmap* layer = CurrentBitmapLayer();
    if (!layer)
        return;
    mpPendingBitmapAction =
        make_bitmap_action(layer->GetId(), mpLayerManager.get(), kind, std::vector<ColorAuc>());
    if (!mpPendingBitmapAction)
        return;
    Image* image = layer->GetImage();
    mpPendingBitmapAction->ExtendDirtyBox(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    FinishBitmapStrokeAction();
}

void Painter::CreateWetStrokeAction()
{
    CreateWetStrokeAction(ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
}

// The wet-layer counterpart of the whole-layer step; its dirty rectangle is the engine's interior.
void Painter::CreateWetStrokeAction(ActionBrushStrokeFluid::FluidActionType type)
{
    // The wet layer was written (a clear, the paint dried), whether the step can be recorded or not.
    DropCachedFrames();
    if (!mpActions || mpActions->GetBlockCount() != 0 || !mpFluid || !mpFluid->mpEngine || !mpLayerManager)
        return;
    auto* layer = dynamic_cast<LayerFluid*>(mpLayerManager->GetCurrentLayer());
    if (!layer)
        return;
    // Made and pushed at once, beside a stroke's pending action, which it must not replace.
    try {
        auto action = std::make_unique<ActionBrushStrokeFluid>(layer->GetId(), mpLayerManager.get(), mpFluid, type);
        BoundingBox<int> const interior = mpFluid->mpEngine->GetInteriorRect();
        action->AddDirtyRect(interior.x0, interior.y0, interior.x1, interior.y1);
        action->Finish();
        mpActions->AddAction(std::move(action));
    } catch (std::exception const&) {
        // Without its undo data the step cannot be undone, and neither can anything before it.
        mpActions->Clear();
    }
    // The snapshot is refreshed so that the next action's before-state is the layer as it now
    // stands.
    UpdateOldSnapPix();
}

void Painter::OnActionFluidEnd(ActionBrushStrokeFluid::FluidActionType type)
{
    CreateWetStrokeAction(type);
}

// Any earlier front is disconnected first, so only the current front's ActionFluidEnd reports
// become undo steps; null only disconnects.
void Painter::SetFluid(Fluid* fluid)
{
    if (mpFluid)
        disconnect(mpFluid, nullptr, this, nullptr);
    mpFluid = fluid;
    if (fluid)
        connect(fluid, &Fluid::ActionFluidEnd, this, &Painter::OnActionFluidEnd);
}

// If making the action throws, the stroke goes on without an undo step and the whole stack is
// cleared, since older steps would no longer apply in order.
void Painter::StartWetStrokeAction()
{
    // A stroke that could not be finished goes on growing.
    if (mpPendingWetAction || !mpFluid || !mpFluid->mpEngine || !mpLayerManager)
        return;
    auto* layer = dynamic_cast<LayerFluid*>(mpLayerManager->GetCurrentLayer());
    if (!layer)
        return;
    try {
        mpPendingWetAction = std::make_unique<ActionBrushStrokeFluid>(
            layer->GetId(), mpLayerManager.get(), mpFluid, ActionBrushStrokeFluid::FLUID_ACTION_STROKE);
    } catch (std::exception const&) {
        mpPendingWetAction.reset();
        if (mpActions)
            mpActions->Clear();
    }
}

// The pending action is moved out first, so even when Finish throws nothing stays pending and the
// next press starts afresh.
void Painter::FinishBitmapStrokeAction()
{
    if (!mpPendingBitmapAction)
        return;
    std::unique_ptr<ActionBrushStrokeBitmap> action = std::move(mpPendingBitmapAction);
    try {
        action->Finish();
        mpActions->AddAction(std::move(action));
    } catch (std::exception const&) {
        // Without its undo data the step cannot be undone, and neither can anything before it.
        mpActions->Clear();
    }
    UpdateOldSnapPix();
}

// Each call grows the pending action by the engine's render box, also while the stroke is still
// drawing; the action is finished only once the tool has stopped and the current layer is still a
// wet one, otherwise it stays pending and grows further.
void Painter::FinishWetStrokeAction()
{
    if (!mpPendingWetAction)
        return;
    FluidEngine* engine = mpFluid ? mpFluid->mpEngine : nullptr;
    if (engine) {
        BoundingBox<int> const& box = engine->mRenderBox;
        mpPendingWetAction->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);
    }
    if (IsToolDrawing() || CurrentLayerType() != LayerType::FLUID)
        return;
    std::unique_ptr<ActionBrushStrokeFluid> action = std::move(mpPendingWetAction);
    try {
        action->Finish();
        if (mpActions)
            mpActions->AddAction(std::move(action));
    } catch (std::exception const&) {
        if (mpActions)
            mpActions->Clear();
    }
    UpdateOldSnapPix();
    // The copy is taken before the shared table's lock, so the ticks' own lock is never held
    // together with it.
    TimerStatistics const copy = LockedTicksCopy();
    QMutexLocker lock(&mTimerStatisticsMutex);
    mpTimerStatistics->Merge(copy);
}

// At most one pending kind is finished per call, the wet one first.
void Painter::FinishPendingStrokeActions()
{
    if (mpPendingWetAction)
        FinishWetStrokeAction();
    else
        FinishBitmapStrokeAction();
}

// One stroke step per pass. Update runs only while the brush draws, but the dirty box is read
// either way, so the segment drawn at release is also redrawn and enters the undo step.
void Painter::StepBitmapStroke()
{
    if (IsDrawingBrushIcon()) {
        StepIconStroke();
        return;
    }
    // Only a stroke on a bitmap layer has a pending action; the field brush is stepped by the
    // program's own part of the pass.
    if (!mpPendingBitmapAction || !mpToolManager || !mpLayerManager || !mpViewport)
        return;
    Brush* brush = mpToolManager->GetCurrentBrush();
    if (!brush || mpToolManager->GetCurrentToolId() == ToolId::FIELD_BRUSH || CurrentLayerType() != LayerType::BITMAP)
        return;
    if (brush->IsDrawing())
        mpToolManager->Update(mpViewport->GetViewportToCanvas());
    // The box of this pass's step, or of the segment the release drew. Redrawn explicitly, it is
    // the draw box that the stroke's undo step grows by.
    BoundingBox<int> const box = brush->GetDirtyBox();
    if (!box.IsEmpty())
        mpLayerManager->UpdateCurrentLayer(box, nullptr);
}

// The icon canvas mutex is held while the brush draws, because the front end reads the icon under
// it.
void Painter::StepIconStroke()
{
    // Whatever the current layer, the stroke goes onto the icon, with the icon's own mapping.
    if (!mpToolManager || mpToolManager->GetCurrentToolId() == ToolId::FIELD_BRUSH)
        return;
    Brush* brush = mpToolManager->GetCurrentBrush();
    if (!brush || !brush->IsDrawing())
        return;
    QMutexLocker lock(IconCanvasMutex());
    mpToolManager->Update(IconMapper());
}

// Null outside the icon mode, or when the icon has no canvas.
QMutex* Painter::IconCanvasMutex()
{
    Canvas* icon = IsDrawingBrushIcon() ? mpBrushIcon->GetIconCanvas() : nullptr;
    return icon ? icon->GetMutex().GetMutex() : nullptr;
}

// Called every pass: the pending action's box grows by the layer manager's draw box, and the
// action is finished once the tool stops while the current layer is still a bitmap.
void Painter::FinishBitmapStrokeStage()
{
    if (mpPendingBitmapAction && mpLayerManager) {
        BoundingBox<int> const box = mpLayerManager->GetDrawBox();
        mpPendingBitmapAction->ExtendDirtyBox(box.x0, box.y0, box.x1, box.y1);
    }
    if (!IsToolDrawing() && CurrentLayerType() == LayerType::BITMAP) {
        FinishBitmapStrokeAction();
        TimerStatistics const copy = LockedTicksCopy();
        QMutexLocker lock(&mTimerStatisticsMutex);
        mpTimerStatistics->Merge(copy);
    }
}

// The after-state comes from the path of the layer the step was opened on; if that layer is gone,
// the step is dropped.
void Painter::FinishEditableStrokeStage()
{
    if (!mpPendingEditableAction || IsToolDrawing() || CurrentLayerType() != LayerType::EDITABLE)
        return;
    std::unique_ptr<ActionBrushStrokeEditable> action = std::move(mpPendingEditableAction);
    auto* layer = dynamic_cast<LayerEditable*>(mpLayerManager->GetLayerById(action->GetLayerId()));
    if (!layer || !mpActions)
        return;
    action->SaveStateAfter(layer->GetPath());
    mpActions->AddAction(std::move(action));
}

// Keeps the before-state for the next undo step: the pixels of a bitmap layer, or the engine state
// of a wet layer. Other layer types keep no snapshot.
void Painter::UpdateOldSnapPix()
{
    LayerBitmap* layer = CurrentBitmapLayer();
    if (layer && layer->GetType() == LayerType::BITMAP)
        GetScratchImage().CopyFrom(layer->GetImage());
    else if (dynamic_cast<LayerFluid*>(layer) && mpFluid && mpFluid->mpEngine)
        ActionBrushStrokeFluid::GetPreviousStateBuffer().CopyFrom(*mpFluid->mpEngine);
}

// Locked layers (except with the colour picker) and hidden layers disable the tools. A visible
// layer enables them unless a picture is being placed. In each disabled case the icon mode still
// enables them, since strokes then go to the icon.
void Painter::UpdateToolsEnabled()
{
    LayerBitmap* layer = CurrentBitmapLayer();
    if (!layer || !mpToolManager)
        return;
    bool const iconMode = IsDrawingBrushIcon();
    bool enabled;
    if (layer->IsLocked() && mpToolManager->GetCurrentToolId() != ToolId::PICK_COLOR)
        enabled = iconMode;
    else if (layer->IsVisible())
        enabled = IsScalableImageActive() ? iconMode : true;
    else
        enabled = iconMode;
    mpToolManager->mToolsEnabled = enabled;
}

// Without a current bitmap layer and with the fader off, the brushes keep the image they were last
// given.
void Painter::UpdateBrushesTarget()
{
    if (!mpToolManager)
        return;
    if (IsDrawingBrushIcon()) {
        mpToolManager->SetBrushesImageOneFrame(mpBrushIcon->GetIconImageOneFrame());
        mpToolManager->SetBrushesImage(mpBrushIcon->GetIconCanvas()->GetImage());
        return;
    }
    if (mpImageOneFrame)
        mpToolManager->SetBrushesImageOneFrame(mpImageOneFrame.get());
    if (mpFader && mpFader->IsActive()) {
        if (mpCanvas)
            mpToolManager->SetBrushesImage(mpCanvas->GetImage());
    } else if (LayerBitmap* layer = CurrentBitmapLayer()) {
        mpToolManager->SetBrushesImage(layer->GetImage());
    }
}

void Painter::InvalidateAll()
{
    if (mpLayerManager)
        mpLayerManager->InvalidateAll();
}

// Callers must be in the painter thread.
void Painter::LayerPixelsChanged()
{
    // The program's own layers are composed over the others again.
    InvalidateAll();
    DropCachedFrames();
}

bool Painter::IsScalableImageActive()
{
    return mpPlacedPicture && mpPlacedPicture->IsActive();
}

int Painter::CanvasWidth()
{
    return mpCanvas ? mpCanvas->GetWidth() : 0;
}

int Painter::CanvasHeight()
{
    return mpCanvas ? mpCanvas->GetHeight() : 0;
}

// Precondition for callers: with no viewport yet, positions are taken as canvas coordinates
// unchanged.
Coord2d<float> Painter::MapToCanvas(float x, float y)
{
    if (!mpViewport)
        return Coord2d<float>(x, y);
    return mpViewport->GetViewportToCanvas().Map(x, y);
}

// Precondition: mpMouseRecorder exists. Recording the view and canvas size lets a replay map the
// recorded positions the same way.
void Painter::NoteRecordingView()
{
    if (mpViewport)
        mpMouseRecorder->mViewTransform = mpViewport->GetTransform();
    mpMouseRecorder->mWidth = CanvasWidth();
    mpMouseRecorder->mHeight = CanvasHeight();
}

// ---- operations handed to the painter thread ------------------------------------------------------

void Painter::ClearPointerInPainter()
{
    if (mpPointerInPainter)
        *mpPointerInPainter = false;
}

// Queued to run before the next pass, or at once where allowed. A locked or hidden layer is left
// untouched, icon mode included. The running stroke is stopped, buffered input dropped and pending
// actions finished first, so their undo steps come before the clear's.
void Painter::ClearCurrentLayer()
{
    AddBeforeMainLoopEvent(
        [this] {
            LayerBitmap* layer = CurrentBitmapLayer();
            if (!layer || layer->IsLocked() || !layer->IsVisible())
                return;
            ClearPointerInPainter();
            mEventsBuffer.Clear();
            if (mpToolManager)
                mpToolManager->StopStroke();
            FinishPendingStrokeActions();
            if (IsDrawingBrushIcon()) {
                mpBrushIcon->ClearImage();
                return;
            }
            // A program layer that clears itself gets no undo step and no recomposition here.
            if (ClearProgramLayer(layer))
                return;
            switch (layer->GetType()) {
            case LayerType::EDITABLE:
                ClearEditableLayer(static_cast<LayerEditable*>(layer));
                break;
            case LayerType::FLUID:
                layer->Clear();
                if (mpFluid && mpFluid->mpEngine)
                    if (auto* wet = dynamic_cast<LayerFluid*>(layer)) {
                        // The engine is reloaded from the emptied layer before the clear step is
                        // recorded, so the engine matches what the step stores.
                        mpFluid->mpEngine->LoadFromLayer(wet, mpLayerManager.get());
                        CreateWetStrokeAction(ActionBrushStrokeFluid::FLUID_ACTION_CLEAR);
                    }
                break;
            default:
                layer->Clear();
                CreateBitmapStrokeAction(ActionBrushStrokeBitmap::Kind::CLEAR);
                break;
            }
            LayerPixelsChanged();
        },
        true);
}

// The before-state is taken outside the GUI pause; only the clearing itself, which changes the
// path the editor reads, needs the GUI thread stopped.
void Painter::ClearEditableLayer(LayerEditable* layer)
{
    // The stroke that was just stopped keeps its own undo step, before the clearing's.
    FinishEditableStrokeStage();
    auto action = std::make_unique<ActionBrushStrokeEditable>(mpEditor, layer->GetId(), mpLayerManager.get());
    action->SaveStateBefore(layer->GetPath());
    {
        // The editor reads the path in the GUI thread.
        GUI_PauseResume_ScopedGuard paused(this);
        layer->Clear();
    }
    action->SaveStateAfter(layer->GetPath());
    if (mpActions)
        mpActions->AddAction(std::move(action));
    LayerPixelsChanged();
    // Editor modes above 1 work on the path that was just cleared, so the editor goes back to mode
    // 0.
    if (mpEditor && mpEditor->GetMode() > 1)
        mpEditor->SetMode(0);
}

// Stops any stroke in the painter thread, with the caller's state, and finishes its undo step. It
// also ends the pointer hand-over to the painter.
void Painter::FinishDrawing()
{
    ExecKeepState(
        [this] {
            ClearPointerInPainter();
            mEventsBuffer.Clear();
            if (mpToolManager)
                mpToolManager->StopStroke();
            FinishPendingStrokeActions();
        },
        "");
}

// The icon is switched before the brush target and the tool switch are worked out again, so both
// follow the new mode.
void Painter::SetIsDrawingBrushIcon(bool on)
{
    AddBeforeMainLoopEvent(
        [this, on] {
            if (mpBrushIcon)
                mpBrushIcon->SetActive(on);
            UpdateBrushesTarget();
            UpdateToolsEnabled();
            emit DrawingBrushIconModeChanged(on);
        },
        true);
}

// Does nothing, and records no step, when the program has no render layer. The sizes change with
// the GUI thread paused, so it never reads a half-resized frame.
void Painter::SetSampleFactor(float factor)
{
    ExecKeepState(
        [this, factor] {
            LayerBitmap* layer = ProgramRenderLayer();
            if (!layer)
                return;
            // Every change of the quality is an undo step; while the stack undoes or redoes one,
            // new actions are blocked and this record is dropped.
            auto action = std::make_unique<ActionChangeSampleFactor>(this);
            action->SetValueBefore(mpCanvas->GetSampleFactor());
            auto* frame = static_cast<ImageOneFrameFloat*>(mpImageOneFrame.get());
            // Full resolution means factor 1 with rendering enabled; factor 1 with rendering off
            // still counts as reduced.
            bool const fullResolution = factor == 1.0f && IsRenderingEnabled();
            SampleFactorChanging(fullResolution);
            frame->mFullResolution = fullResolution;
            Image* image = layer->GetImage();
            int const oldWidth = image->GetWidth();
            int const oldHeight = image->GetHeight();
            Animation::Instance()->mFrameCache.mSampleFactor = factor;
            {
                GUI_PauseResume_ScopedGuard guiPause(this);
                mpLayerManager->SetSampleFactor(factor);
                float const inverse = 1.0f / factor;
                image->SetSampleFactor(factor);
                frame->mScale = factor;
                // With a full width of 1600 and factor 2, inverse is 0.5 and the frame becomes 800
                // wide; fractions are truncated.
                frame->mWidth = int(float(frame->mFullWidth) * inverse);
                frame->mHeight = int(float(frame->mFullHeight) * inverse);
                BoundingBox<int> const safe = mpCanvas->GetSafeBoundingBox();
                frame->SetBoundingBox(safe.x0, safe.y0, safe.x1, safe.y1);
                ProgramRenderLayerResized(layer, oldWidth, oldHeight);
            }
            RestartProgramRender(layer);
            emit SampleFactorChanged(factor);
            emit TimelineChanged_signal();
            action->SetValueAfter(factor);
            if (mpActions)
                mpActions->AddAction(std::move(action));
        },
        "");
}

// Run in the painter thread, where the viewport and tablet controller live.
void Painter::PreferencesChanged()
{
    exec_in_thread(
        thread(),
        [this] {
            if (mpViewport)
                mpViewport->PreferencesChanged();
            if (mpWacomController)
                mpWacomController->PreferencesChanged();
        },
        true, "");
}

void Painter::OnPaletteChanged()
{
    PaletteChanged(true);
}

void Painter::OnPaletteRefreshed()
{
    PaletteChanged(false);
}

// With the field editor present and the render layer visible, the render is recomposed in place.
// Otherwise the change goes through OnParametersChanged, and this function marks nothing unsaved.
void Painter::PaletteChanged(bool edited)
{
    LayerBitmap* layer = mpLayerManager ? ProgramRenderLayer() : nullptr;
    if (!layer)
        return;
    if (mpKestraFieldEditor && layer->IsVisible()) {
        RecomposeProgramRender(layer);
        if (edited)
            SetArtworkSaved(false);
    } else {
        OnParametersChanged();
    }
}

// Only editable layers holding points are flagged. The progress maximum is sent even when it is 0,
// but the progress text is shown only when some layer needs repainting.
void Painter::RepaintAllEditableLayers()
{
    int count = 0;
    if (mpLayerManager) {
        for (int i = 0; i < mpLayerManager->GetLayerCount(); ++i) {
            auto* layer = dynamic_cast<LayerEditable*>(mpLayerManager->GetLayerAt(i));
            if (layer && !layer->GetPath()->mPoints.empty()) {
                layer->SetNeedsRepaint(true);
                ++count;
            }
        }
    }
    emit ProcessingSetProgressMax(count);
    if (count > 0)
        emit ProcessingShow(tr("Rendering vector layers..."));
}

// The last undo step, when it belongs to this layer, is widened to the changed area first, so
// undoing it also takes back the drying.
void Painter::DryFluidToActiveLayer()
{
    if (!mpFluid || !mpFluid->mpEngine || !mpLayerManager)
        return;
    ParameterBool* showWater = mpFluid->mParams.GetParameters().GetBool(FluidParameterIds::showWater);
    auto* layer = dynamic_cast<LayerFluid*>(mpLayerManager->GetCurrentLayer());
    if (!layer)
        return;
    FluidEngine* engine = mpFluid->mpEngine;
    if (auto* last = dynamic_cast<ActionBrushStrokeFluid*>(mpActions ? mpActions->GetCurrentAction() : nullptr))
        if (last->GetFluidLayerId() == layer->GetId())
            last->ExtendToChangedRect();
    bool const water = showWater->GetValue();
    // With the water view on, it is switched off while drying and then back on. An already dry
    // engine only renders its target image again.
    if (water) {
        showWater->SetValue(false);
        engine->SetActiveRectWhole();
        if (engine->IsDry()) {
            if (mpFluid->mpTargetImage)
                mpFluid->mLastDebugCount = engine->Update(mpFluid->mpTargetImage, mpFluid->mDebugLayerType);
        } else {
            engine->FastDry();
        }
        showWater->SetValue(true);
    } else if (!engine->IsDry()) {
        engine->FastDry();
    }
    engine->SaveToLayer(layer);
}

void Painter::ZoomIn()
{
    if (mpViewport)
        mpViewport->ZoomIn();
}

void Painter::ZoomOut()
{
    if (mpViewport)
        mpViewport->ZoomOut();
}

void Painter::Zoom100()
{
    if (mpViewport)
        mpViewport->Zoom100();
}

// The brush cursor is hidden while the view is dragged.
void Painter::StartMovingViewport()
{
    if (mpViewport)
        mpViewport->MovingStart();
    if (mpToolManager)
        mpToolManager->mCursorVisible = false;
}

void Painter::EndMovingViewport()
{
    if (mpViewport)
        mpViewport->MovingEnd();
}

// ---- saved flags and viewport moving --------------------------------------------------------------

void Painter::SetArtworkSaved(bool saved)
{
    // Also when the flag was set already: a save after an open writes the artwork as it stands.
    if (saved && mpActions)
        mpActions->MarkSaved();
    if (mSaved.load() == saved)
        return;
    mSaved = saved;
    if (!saved)
        mSavedInOwnFormat = false;
    emit SavedStateChanged();
}

// Sets only the own-format flag and emits only on a change.
void Painter::SetSavedState(bool saved)
{
    if (mSavedInOwnFormat.load() == saved)
        return;
    mSavedInOwnFormat = saved;
    emit SavedStateChanged();
}

// A move starts only while the left button is held and no move is running; stopping ends a running
// move.
void Painter::SetMovingViewport(bool on)
{
    if (mpViewport) {
        if (on && !mpViewport->mMoving.load() && mMouse.mButton == 1) {
            mpViewport->MovingStart();
            if (mpToolManager)
                mpToolManager->mCursorVisible = false;
        } else if (!on && mpViewport->mMoving.load()) {
            mpViewport->MovingEnd();
        }
    }
    // The flag follows the request even when the viewport did not start moving, so mousePressEvent
    // treats presses as viewport drags.
    mMovingViewport = on;
}
