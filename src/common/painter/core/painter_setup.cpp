/*
 * Builds the painter's core and then its first artwork. SetupPainterCore creates the undo actions,
 * canvas, viewport, layer manager, float frame image and brushes, in that order, and then hands
 * over to SetupNewArtwork. SetupNewArtwork reads mpCanvas, mpActions, mpViewport and
 * mpLayerManager, so all of them must exist before it is called. SetupNewArtwork allocates every
 * buffer for the new size first. It then clears the undo history, swaps in the new canvas and
 * rebuilds the layers, all while holding mMainLoopMutex. Recording of new actions is switched off
 * during both setups and is switched back on by guards.
 */
#include "common/painter/actions/action_brush_stroke_bitmap.h"
#include "common/painter/actions/actions.h"
#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/actions/scratch_image.h"
#include "common/painter/actions/undo_targets.h"
#include "common/painter/app/app_info.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/base/scoped_guard.h"
#include "common/painter/base/stage_timer.h"
#include "common/painter/core/painter.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/image_with_margin.h"
#include "common/painter/image/palette.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/painter/animation/animation.h"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QMutexLocker>
#include <QSize>
#include <cmath>
#include <utility>

void Painter::SetupPainterCore()
{
    QSize const size = default_canvas_size();
    int margin = 0;
    // The margin is 0, so the size is the default canvas size. The callback sets the new canvas's
    // safe margin to that same 0 once the canvas has been swapped in.
    SetupPainterCore(size.width() + 2 * margin, size.height() + 2 * margin,
                     [this, &margin] { mpCanvas->SetSafeMargin(margin); });
}

void Painter::SetupPainterCore(int width, int height, std::function<void()> done)
{
    StageTimer timer("src/common/painter/painter_setup", "SetupPainterCore");
    // While this is false, SetupNewArtwork skips its PainterArtworkInitialized signal, so that
    // signal is sent only once, from the end of this method.
    mCoreInitialized = false;
    timer.Stage(2);
    mpActions = std::make_unique<Actions>();
    Actions* actions = mpActions.get();
    actions->CreateNewActions(false);
    // The guard switches recording back on however the method is left, including by an exception.
    ScopedGuard allowActions([actions] { actions->CreateNewActions(true); });
    timer.Stage(3);
    // A stroke left pending by an earlier core belongs to its layers: it goes with them.
    mpPendingBitmapAction.reset();
    mpPendingWetAction.reset();
    ActionsMemoryHolder::Instance().SetActions(actions);
    timer.Stage(4);
    // The empty name is carried over, because SetupNewArtwork names its fresh canvas after this
    // one.
    mpCanvas = std::make_unique<Canvas>(float(width), float(height), QString());
    timer.Stage(7);
    mpViewport = std::make_unique<Viewport>(mpCanvas.get(), mpRenderer);
    mpViewport->FitToWindow();
    timer.Stage(8);
    mpLayerManager = std::make_unique<LayerManager>(this);
    mpLayerManager->SetReversedOrder(true);
    timer.Stage(9);
    timer.Stage(10);
    // mpPalette is used here but not created here, so it must already exist. SetupNewArtwork later
    // re-inits this image to the rounded artwork size.
    mpImageOneFrame =
        std::make_unique<ImageOneFrameFloat>(mpCanvas->GetWidth(), mpCanvas->GetHeight(), mpPalette.get());
    timer.Stage(11);
    // The brush setup reads the canvas size and registers callbacks on the layer manager, so it
    // must run after both are built.
    SetupPainterCore_Brushes();
    timer.Stage(21);
    mpPalette->mParameters.AddCallback(
        any_thread(),
        [this](Parameter*) {
            // A painter without a program part has no render layer, so palette changes do nothing
            // there.
            if (LayerBitmap* layer = ProgramRenderLayer())
                RecomposeProgramRender(layer);
        },
        false);
    timer.Stage(24);
    // The position history starts as three points at the origin, and the limit matches that count.
    mPositionHistory.assign(3, Coord2d<float>(0.0f, 0.0f));
    mPositionHistoryLimit = 3;
    timer.Stage(25);
    UpdateBrushesTarget();
    timer.Stage(34);
    timer.Stage(36);
    SetupNewArtwork(float(width), float(height), done, false);
    timer.Stage(37);
    CreateUpdateTimer();
    StartPeriodicUpdate();
    timer.Stage(38);
    // The fit is queued only when the outer event runs, so it comes after the event that queued
    // it.
    AddBeforeMainLoopEvent([this] { AddBeforeMainLoopEvent([this] { mpViewport->FitToWindow(); }, false); },
                           false);
    AddBeforeMainLoopEvent([this] { mpPalette->mBasicColor = from_qcolor(QColor("#FFFFFF")); }, true);
    mCoreInitialized = true;
    SetStateOn(false);
    // The core signal goes first and the artwork signal second, which stands in for the artwork
    // signal that SetupNewArtwork skipped.
    emit PainterCoreInitialized();
    emit PainterArtworkInitialized();
    SetStateOn(true);
    timer.Stage(35);
}

void Painter::SetupNewArtwork(float width, float height, std::function<void()> callback, bool keepContent)
{
    // This overload has no safe margin: it passes margin 0.
    SetupNewArtwork(width, height, 0, std::move(callback), keepContent);
}

void Painter::SetupNewArtwork(float width, float height, int margin, std::function<void()> callback,
                              bool keepContent)
{
    StageTimer timer("src/common/painter/painter", "SetupNewArtwork");
    // The main loop is held off for the whole rebuild. The guard releases it even when an
    // allocation below throws.
    mMainLoopMutex.Lock();
    ScopedGuard unlock([this] { mMainLoopMutex.Unlock(); });
    // Everything the new size needs is allocated before anything changes: a size that cannot be
    // had leaves the artwork, its undo history and its saved state as they were. The render
    // buffer comes last; on success it already holds the new size.
    Canvas fresh(width, height, mpCanvas->GetName());
    auto freshTemp = std::make_unique<Canvas>(width, height, "Temp");
    Image freshScratch(fresh.GetImage()->GetWidth(), fresh.GetImage()->GetHeight());
    int const freshWidth = fresh.GetImage()->GetAllocatedWidth();
    int const freshHeight = fresh.GetImage()->GetAllocatedHeight();
    ImageWithMargin::Images freshMarginImages = ImageWithMargin::Make(freshWidth, freshHeight, margin);
    if (mpImageOneFrame)
        mpImageOneFrame->Init(int(std::lround(width)), int(std::lround(height)));
    mArtworkInitialized = false;
    // The artwork counts as uninitialized during the rebuild. The guard marks it initialized again
    // on every exit.
    ScopedGuard initialized([this] { mArtworkInitialized = true; });
    timer.Stage(2);
    // The old undo steps refer to the old layers, so the history starts over.
    mpActions->Clear();
    timer.Stage(4);
    {
        Actions* actions = mpActions.get();
        actions->CreateNewActions(false);
        ScopedGuard allowActions([actions] { actions->CreateNewActions(true); });
        // A new or freshly loaded artwork has nothing unsaved.
        mSaved = true;
        mSavedInOwnFormat = true;
        mpPendingBitmapAction.reset();
        mpPendingWetAction.reset();
        timer.Stage(5);
        if (!keepContent) {
            // The animation and its cached pictures belong to the GUI thread.
            exec_in_gui_thread([] { Animation::Instance()->Clear(); }, "");
        } else {
            Image const* image = mpCanvas->GetImage();
            // Frames are dropped only when the size changes. Keeping 800×600 content at 800×600
            // keeps them, but a new width of 1024 drops them.
            if (float(image->GetWidth()) != width || float(image->GetHeight()) != height)
                drop_cached_frames();
        }
        LayerManager* layers = mpLayerManager.get();
        // The new canvas and its layers appear to the GUI together, and the layer list's views
        // start over with them.
        auto replaceLayers = [&] {
            mpCanvas->Swap(fresh);
            mpLayerManager->AdoptTempCanvas(std::move(freshTemp));
            timer.Stage(6);
            mpViewport->FitToWindow();
            timer.Stage(7);
            timer.Stage(8);
            GetScratchImage().TakeBuffer(freshScratch);
            timer.Stage(9);
            // The callback runs after the new canvas is in place and before the empty check. A
            // callback that adds layers therefore stops the default layers from being made.
            if (!keepContent)
                layers->Clear();
            callback();
            // A transparent bitmap named "Image" is made, plus whatever default layers the program
            // adds; by default it adds none.
            if (layers->GetLayerCount() == 0) {
                layers->AddNewLayerBitmap(ColorAuc(0, 0, 0, 0))->SetName("Image");
                AddDefaultProgramLayers(layers);
                layers->SetCurrentLayerByPosition(0, true);
                layers->InvalidateAll();
            }
            // Position 0 becomes current whether or not layers were added.
            layers->SetCurrentLayerByPosition(0, true);
        };
        if (auto* list = dynamic_cast<LayerStackUndoTarget*>(mpItemModel))
            list->ResetWrapper(replaceLayers);
        else
            replaceLayers();
        timer.Stage(11);
        UpdateOldSnapPix();
        if (mpImageOneFrame) {
            BoundingBox<int> const safe = mpCanvas->GetSafeBoundingBox();
            // The frame image works only inside the new canvas's safe area.
            mpImageOneFrame->SetBoundingBox(safe.x0, safe.y0, safe.x1, safe.y1);
        }
        UpdateBrushesTarget();
        timer.Stage(12);
        timer.Stage(13);
        // The pictures are of the artwork's full size, whatever sample factor done set.
        if (mpCanvas->GetSafeMargin() == margin)
            GetMarginImages().Adopt(std::move(freshMarginImages));
        else
            GetMarginImages().Init(freshWidth, freshHeight, mpCanvas->GetSafeMargin());
        timer.Stage(15);
        // During SetupPainterCore this is still false, and that method sends the signal itself.
        if (mCoreInitialized.load()) {
            SetStateOn(false);
            emit PainterArtworkInitialized();
            SetStateOn(true);
        }
        timer.Stage(14);
    }
}
