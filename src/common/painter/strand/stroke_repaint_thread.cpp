/*
 * Replays a recorded stroke path through a private strand brush to rebuild one layer.
 * RepaintStroke, on the painter's thread, copies the path and snapshots the pointer, view
 * transform, brush settings and any pending SVG writer under the mutex, then starts a pass. run
 * takes those snapshots under the same mutex, releases it while painting, and checks CanContinue
 * under it before every point. Each pass rebuilds the strand state from the path's first frame,
 * advances two points without drawing, paints the rest and reports through the RepaintStarted,
 * Progress and RepaintFinished signals. When FinishPass says so, the thread sets mEnding and
 * returns.
 */
#include "common/painter/strand/stroke_repaint_thread.h"

#include "common/painter/base/affine_transform_mapper.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/core/tablet_controller.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_velk.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_editable.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/strand/svg_writer.h"
#include "common/painter/view/viewport.h"

#include <QMutexLocker>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace
{
// Both scales get the same value: the view scale for the forward map, its reciprocal for the
// inverse.
AffineTransformMapper to_mapper(QTransform const& t, float scale)
{
    AffineTransformMapper m;
    m.m11 = float(t.m11());
    m.m12 = float(t.m12());
    m.m21 = float(t.m21());
    m.m22 = float(t.m22());
    m.dx = float(t.dx());
    m.dy = float(t.dy());
    m.scaleX = scale;
    m.scaleY = scale;
    m.flags = AffineTransformMapper::TRANSLATION | AffineTransformMapper::ROTATION | AffineTransformMapper::SCALE;
    return m;
}

// Turns the painter's state off for the scope and back on when the scope ends, also when it ends
// by an exception.
struct StateCounterLowered
{
    PainterQtInterface* core;
    explicit StateCounterLowered(PainterQtInterface* c)
        : core(c)
    {
        core->SetStateOn(false);
    }
    ~StateCounterLowered() { core->SetStateOn(true); }
};
} // namespace

StrokeRepaintThread::StrokeRepaintThread(PainterQtInterface* core, QObject* parent)
    : PaintingThread(core, parent, "StrokeRepaintThreadMutex")
    , mpPath(new EditorPath())
    , mpRequestPalette(new Palette())
    , mpPassPalette(new Palette())
{
    ThreadBase::mText = "StrokeRepaintThread";
    PaintingThread::mText = "StrokeRepaintThread";
    setObjectName("StrokeRepaintThread");
    // A 1×1 brush with no layer manager; it only holds the painter's settings between a request
    // and the next pass.
    mpRequestBrush.reset(new BrushVelk(&mRequestMouse, 1, 1, mpRequestPalette.get(), nullptr));
}

StrokeRepaintThread::~StrokeRepaintThread()
{
    // No pass may still read what goes below.
    WaitForStop();
}

bool StrokeRepaintThread::CanContinue() const
{
    // Read under mMutex by run; either flag ends the current pass before its next point.
    return !mRestartRequested && !mStopRequested;
}

int StrokeRepaintThread::QuickPassStepsAlong(int n)
{
    // Longer paths get fewer steps: n 1 gives 100, n 50 gives 51, any n of 100 or more gives 1,
    // and n 0 is clamped to 100.
    return int(std::max(1.0f, std::min(100.0f, 100.0f - float(n - 1))));
}

void StrokeRepaintThread::RepaintStroke(bool highQuality, EditorPath const* pPath, int layerId,
                                        bool doCreateActionAfterRepaint)
{
    // A missing or empty path clears the layer and shows it at once, without starting a pass.
    if (!pPath || pPath->mPoints.empty()) {
        ClearLayerImage(layerId);
        RefreshLayer(layerId);
        return;
    }
    QMutexLocker lock(mMutex.GetMutex());
    if (mEnding) {
        // The last pass has decided to end: let it, then start afresh, so this request is not lost.
        lock.unlock();
        wait();
        lock.relock();
        mEnding = false;
    }
    *mpPath = *pPath;
    // Everything the pass needs from the painter's mouse, view and brush is copied here under the
    // mutex, so the pass never reads those while the painter changes them.
    if (mpCore) {
        if (Mouse* mouse = mpCore->GetMouse())
            mRequestMouse = *mouse;
        if (Viewport* viewport = mpCore->GetViewport())
            mRequestTransform = viewport->GetTransform();
        if (BrushVelk* brush = mpCore->GetBrushVelk()) {
            mpRequestBrush->CopySettingsFrom(*brush);
            // The writer moves to this thread and the painter's brush loses its pointer; a writer
            // still pending from an earlier request is destroyed, which cancels its file.
            if (brush->mpSvgWriter) {
                mpRequestWriter.reset(brush->mpSvgWriter);
                brush->mpSvgWriter = nullptr;
                mRequestExportDetailAcross = brush->mExportDetailAcross;
                mRequestExportDetailAlong = brush->mExportDetailAlong;
            }
        }
    }
    StartRepaint(highQuality, layerId, doCreateActionAfterRepaint);
}

void StrokeRepaintThread::run()
{
    for (;;) {
        QMutexLocker lock(mMutex.GetMutex());
        // q, the fresh-start flag of the newest request, goes with every signal of this pass and
        // sets the brush's mUseOwnSteps.
        const bool q = mFreshStart;
        const int layerId = mLayerId;
        // The path is copied so a request arriving mid-pass can replace mpPath without touching
        // this pass.
        EditorPath path(*mpPath);
        LayerManager* layers = mpCore ? mpCore->GetLayerManager() : nullptr;
        // Only an editable layer with an image gets a brush; for any other id the pass paints
        // nothing and is not complete.
        LayerEditable* layer = layers ? dynamic_cast<LayerEditable*>(layers->GetLayerById(layerId)) : nullptr;
        Image* target = layer ? layer->GetImage() : nullptr;

        std::unique_ptr<BrushVelk> brush;
        // The writer is taken even without a target, so each request's export is handled by
        // exactly one pass; without a brush it is discarded below.
        std::unique_ptr<SvgWriter> writer(mpRequestWriter.release());
        if (target) {
            brush.reset(new BrushVelk(&mPassMouse, target->GetWidth(), target->GetHeight(), mpPassPalette.get(), layers));
            brush->CopySettingsFrom(*mpRequestBrush);
            // The one-frame image is kept between passes and rebuilt only when the target's size
            // changes.
            if (!mpPassImage || mpPassImage->mWidth != target->GetWidth() || mpPassImage->mHeight != target->GetHeight())
                mpPassImage.reset(new ImageOneFrameVelk(target->GetWidth(), target->GetHeight(), mpPassPalette.get()));
            mpPassImage->mPixelsIndicesCount = 1;
            mpPassImage->Clear();
            brush->SetImage(target);
            brush->SetImageOneFrame(mpPassImage.get());
            brush->SetCompositeFunction([target](ImageOneFrameVelk* image, int mode, bool) {
                return image->DrawStrokeOnImage(target, mode);
            });
            if (writer) {
                brush->mpSvgWriter = writer.get();
                brush->mExportDetailAcross = mRequestExportDetailAcross;
                brush->mExportDetailAlong = mRequestExportDetailAlong;
            }
        }
        mPassMouse = mRequestMouse;
        Transform2D transform = mRequestTransform;
        const bool exporting = writer != nullptr;
        emit RepaintStarted();
        lock.unlock();

        bool complete = false;
        if (brush) {
            transform.SetScale(std::fabs(path.mViewportScale));
            const float s = std::fabs(path.mViewportScale);
            const AffineTransformMapper forward = to_mapper(transform.ToQTransform(0), s);
            // A zero scale gives a zero inverse scale instead of dividing by zero.
            const AffineTransformMapper inverse = to_mapper(transform.ToInvertedQTransform(0), s != 0.0f ? 1.0f / s : 0.0f);
            const int n = int(path.mPoints.size());

            // An export leaves the layer's pixels untouched.
            if (!exporting)
                ClearLayerImage(layerId);
            const Mouse saved = mPassMouse;
            mPassMouse = Mouse(*path.mpFirstFrameMouse, forward);

            Strings& strings = brush->mStrings;
            brush->mUseOwnSteps = q;
            // The strand state is rebuilt from the path's first recorded frame, mapped into image
            // space, with masses redrawn from the recorded seed; PushHistory makes it the previous
            // state for the first Update.
            strings.mStates[3] = StringVec(*path.mpFirstFrameString, forward);
            strings.mSeed = path.mStringSeed;
            strings.ReadParameters();
            strings.RandomizeStrands();
            strings.PushHistory();

            // The first two points only advance the simulation, before the stroke begins, so the
            // history holds real states when drawing starts.
            for (int i = 0; i < 2 && i < n; ++i) {
                EditorPathPoint const& p = path.mPoints[size_t(i)];
                mPassMouse.SetPosition(forward.Map(p.x, p.y));
                strings.Update(int(mPassMouse.mX), int(mPassMouse.mY), int(mPassMouse.mPrevX), int(mPassMouse.mPrevY));
                strings.PushHistory();
            }

            mPassMouse.SetButton(1);
            brush->BeginStroke();
            brush->BeginStrokeInternal(forward);
            // For example, a 50-point path gets 51 steps along and 2 across.
            brush->mStepsAlong = QuickPassStepsAlong(n);
            brush->mStepsAcross = 2;

            bool cut = false;
            // The loop runs past the last point for as long as the brush is still drawing, calling
            // FinishStroke each time, so the stroke's end gets painted.
            for (int i = 2;; ++i) {
                if (i >= n && !brush->IsDrawing())
                    break;
                {
                    QMutexLocker test(mMutex.GetMutex());
                    cut = !CanContinue();
                }
                if (cut) {
                    brush->StopStroke();
                    break;
                }
                float pressure = 0.0f;
                if (i < n) {
                    EditorPathPoint const& p = path.mPoints[size_t(i)];
                    mPassMouse.SetPosition(forward.Map(p.x, p.y));
                    mPassMouse.SetButton(p.mbut);
                    pressure = p.pressure;
                    // A released button ends the stroke at that point; later points still move the
                    // pointer.
                    if (p.mbut == 0 && brush->IsDrawing())
                        brush->FinishStroke();
                } else {
                    brush->FinishStroke();
                }
                {
                    // The painter's state is off only while the tablet replay and the brush update
                    // run.
                    StateCounterLowered lowered(mpCore);
                    if (TabletController* tablet = mpCore->GetWacomController())
                        tablet->OnStrokeReplay(pressure);
                    // The controller acts on the painter's brush; the replay paints with its own.
                    brush->SetWacomPressure(pressure);
                    brush->ApplyParameters();
                    ++brush->mParametersLock;
                    brush->Update(inverse);
                    --brush->mParametersLock;
                }
                emit Progress(i, n - 1, layerId, q);
            }
            // A request that arrived during the last point still cuts the pass, so a pass is never
            // reported complete over a newer request.
            if (!cut) {
                QMutexLocker test(mMutex.GetMutex());
                cut = !CanContinue();
            }
            if (cut) {
                brush->StopStroke();
            } else {
                complete = true;
                if (!exporting)
                    RefreshLayer(layerId);
            }
            mPassMouse = saved;
            brush->mUseOwnSteps = true;
        }

        lock.relock();
        // Progress(-1, 1, ...) marks a pass that a restart or stop request has superseded.
        const bool restart = mRestartRequested || mStopRequested;
        if (restart)
            emit Progress(-1, 1, layerId, q);
        // The newest request's flag, also for a pass that request has cut short.
        emit RepaintFinished(q, mDoCreateActionAfterRepaint, restart);
        if (writer) {
            // The document is written only for a complete pass no request has superseded;
            // otherwise the temporary file is dropped and the target stays as it was.
            if (restart || !complete)
                writer->Discard();
            else
                writer->WriteAndFinish();
            // The brush's pointer is cleared before the writer is destroyed, so the brush never
            // holds a freed writer.
            if (brush)
                brush->mpSvgWriter = nullptr;
            writer.reset();
        }
        brush.reset();
        // The mutex is still held, so no request can slip in between FinishPass deciding to end
        // and mEnding being set; RepaintStroke then sees mEnding and waits for run to return.
        if (FinishPass()) {
            mEnding = true;
            return;
        }
    }
}
