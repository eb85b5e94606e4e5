#include "common/painter/actions/action.h"
#include "common/painter/actions/actions.h"
#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guards.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image_with_margin.h"
#include "common/painter/tools/brush.h"
#include "common/painter/tools/tool_manager.h"
#include "common/qt/input/wacom_controller.h"

#include <QThread>

namespace
{

ImageWithMargin& margin_image()
{
    static ImageWithMargin instance;
    return instance;
}

} // namespace

QImage* Painter::GetMarginImageInner()
{
    return margin_image().GetInnerImage();
}

QImage* Painter::GetMarginImage()
{
    return margin_image().GetImage();
}

// ---- pointer handlers -----------------------------------------------------------------------------

void Painter::UpdateMouse(Mouse const& mouse)
{
    mMouse = mouse;
    mousePressEvent();
}

void Painter::SetMousePosition(Coord2d<float> position)
{
    mMouse.SetPosition(position.x, position.y);
}

bool Painter::StartStroke()
{
    if (!mpToolManager)
        return false;
    AffineTransformMapper mapper;
    bool const started = mpToolManager->BeginStroke(mapper);
    if (started)
        emit DrawingStarted();
    return started;
}

void Painter::mousePressEvent()
{
    if (mMouse.mButton == 1 && !mMovingViewport.load() && mpToolManager &&
        mpToolManager->mToolsEnabled.load()) {
        // Only bitmap and wet layers take strokes from here; the field brush is driven by the
        // program part.
    }
    emit MouseClicked();
}

void Painter::MouseRelease(Coord2d<float> position, int button)
{
    mMouse.SetButton(0);
    mMouse.SetReleasePosition(int(position.x), int(position.y));
    if (button != 1)
        return;
    if (!IsToolDrawing())
        return;
    mpToolManager->FinishStroke();
}

// ---- undo and stroke actions ----------------------------------------------------------------------

void Painter::Undo()
{
    if (!mpActions)
        return;
    Actions_CreateNewActions_ScopedGuard block(mpActions.get());
    if (!mpActions->CanUndo())
        return;
    mpActions->Undo();
}

void Painter::Redo()
{
    if (!mpActions)
        return;
    Actions_CreateNewActions_ScopedGuard block(mpActions.get());
    if (!mpActions->CanRedo())
        return;
    mpActions->Redo();
}

void Painter::CreateBitmapStrokeAction(int kind) {}

void Painter::CreateWetStrokeAction() {}

void Painter::FinishBitmapStrokeAction() {}

void Painter::FinishWetStrokeAction() {}

void Painter::FinishPendingStrokeActions()
{
    FinishBitmapStrokeAction();
}

void Painter::FinishBitmapStrokeStage() {}

void Painter::FinishEditableStrokeStage() {}

void Painter::UpdateOldSnapPix() {}

void Painter::UpdateToolsEnabled() {}

void Painter::UpdateBrushesTarget() {}

void Painter::InvalidateAll() {}

bool Painter::IsScalableImageActive()
{
    return false;
}

int Painter::CanvasWidth()
{
    return 0;
}

int Painter::CanvasHeight()
{
    return 0;
}

Coord2d<float> Painter::MapToCanvas(float x, float y)
{
    return Coord2d<float>(x, y);
}

void Painter::NoteRecordingView() {}

// ---- operations handed to the painter thread ------------------------------------------------------

void Painter::ClearCurrentLayer()
{
    AddBeforeMainLoopEvent(
        [this] {
            mEventsBuffer.Clear();
            if (mpToolManager)
                mpToolManager->StopStroke();
            FinishPendingStrokeActions();
        },
        true);
}

void Painter::FinishDrawing()
{
    ExecKeepState(
        [this] {
            mEventsBuffer.Clear();
            if (mpToolManager)
                mpToolManager->StopStroke();
            FinishPendingStrokeActions();
        },
        "");
}

void Painter::SetIsDrawingBrushIcon(bool on)
{
    AddBeforeMainLoopEvent(
        [this, on] {
            UpdateBrushesTarget();
            UpdateToolsEnabled();
            emit DrawingBrushIconModeChanged(on);
        },
        true);
}

void Painter::PreferencesChanged()
{
    exec_in_thread(
        thread(), [this] { mpWacomController->PreferencesChanged(); }, true, "");
}

void Painter::SetupNewArtwork(float width, float height, std::function<void()> done, bool keepContent) {}

// ---- saved flags and viewport moving --------------------------------------------------------------

void Painter::SetArtworkSaved(bool saved)
{
    if (mSaved.load() == saved)
        return;
    mSaved = saved;
    if (!saved)
        mSavedInOwnFormat = false;
    emit SavedStateChanged();
}

void Painter::SetSavedState(bool saved)
{
    if (mSavedInOwnFormat.load() == saved)
        return;
    mSavedInOwnFormat = saved;
    emit SavedStateChanged();
}

void Painter::SetMovingViewport(bool on)
{
    mMovingViewport = on;
}
