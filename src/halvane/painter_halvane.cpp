#include "halvane/painter_halvane.h"

#include "common/painter/base/scoped_guard.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/tools/tool_manager.h"
#include "common/painter/view/canvas.h"
#include "common/painter/view/viewport.h"
#include "common/painter/animation/animation.h"
#include "halvane/lightfield/brush_kestra.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace
{

using Clock = std::chrono::system_clock;

float seconds_since(Clock::time_point start)
{
    return float(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count()) * 1e-9f;
}

bool is_empty(BoundingBox<int> const& box)
{
    return box.x0 > box.x1 || box.y0 > box.y1;
}

int target_iterations(KestraFields* fields)
{
    // The final render sets the count from the GUI thread under the table's lock.
    QMutexLocker lock(fields->mpParameters->GetMutex().GetMutex());
    return fields->mpParameters->GetInt(KestraFieldsParameterIds::TARGET_ITERATIONS)->GetValue();
}

} // namespace

PainterHalvane::PainterHalvane(QObject* parent)
    : Painter(parent)
{
    connect(
        this, &PainterQtInterface::PainterCoreInitialized, this, [this] { RegisterLayerListeners(); },
        Qt::DirectConnection);
}

PainterHalvane::~PainterHalvane()
{
    mpAlive.reset();
}

int PainterHalvane::BatchSize(int iterations, float megapixels)
{
    int const n = int(std::pow(float(iterations), 0.7f) * std::sqrt(megapixels) * 0.5f);
    return std::max(1, n);
}

void PainterHalvane::CanvasChanges::Add(BoundingBox<int> const& b)
{
    QMutexLocker lock(&mutex);
    box.Add(b);
}

BoundingBox<int> PainterHalvane::CanvasChanges::Take()
{
    QMutexLocker lock(&mutex);
    BoundingBox<int> taken = box;
    box.Reset();
    return taken;
}

void PainterHalvane::RegisterLayerListeners()
{
    // A new core has a new canvas: everything on it is new.
    Image* canvasImage = GetCanvas()->GetImage();
    mpCanvasChanges->Add(canvasImage->GetBox());
    std::shared_ptr<CanvasChanges> changes = mpCanvasChanges;
    canvasImage->GetChangedCallbacks().Add(any_thread(),
                                           [changes](BoundingBox<int> box) { changes->Add(box); });
    LayerManager* layers = GetLayerManager();
    std::weak_ptr<char> alive = mpAlive;
    layers->AddLayerParameterChangedCallback(
        GetThread(),
        [this, alive](int, Parameter* parameter) {
            if (alive.expired())
                return;
            int const id = parameter->GetId();
            if (id == LayerParameterIds::OPACITY || id == LayerParameterIds::VISIBLE ||
                id == LayerParameterIds::BLENDING_MODE)
                GetLayerManager()->InvalidateAll();
        },
        true);
    layers->AddBackgroundColorChangedCallback(
        GetThread(),
        [this, alive](ColorAuc color) {
            if (alive.expired())
                return;
            if (auto* frame = dynamic_cast<ImageOneFrameFloat*>(GetImageOneFrame()))
                frame->SetBackgroundColor(color);
        },
        true);
}

LayerKestra* PainterHalvane::FieldLayer()
{
    return dynamic_cast<LayerKestra*>(GetLayerManager()->GetLayerByType(LayerType::KESTRA));
}

void PainterHalvane::MainLoop_AppSpecific()
{
    auto const start = Clock::now();
    LayerManager* layers = GetLayerManager();
    layers->ClearDrawBox();
    layers->Update(false);
    LayerKestra* layer = FieldLayer();
    BrushKestra* brush = GetBrushKestra();
    auto* frame = static_cast<ImageOneFrameFloat*>(GetImageOneFrame());
    int changedLayer = -1;
    // Without a light-field layer there is nothing to render or compose.
    if (layer) {
        brush->mpKestraFields = layer->GetKestraFields();
        if (layer->mRestart.load()) {
            if (!IsRenderingEnabled()) {
                frame->mBackgroundPreview = true;
                frame->mFullResolution = false;
                brush->mHighQuality = false;
                brush->mBilinear = false;
            }
            layer->mRestart = false;
            layer->mIterations = 0;
            frame->Clear();
            brush->BeginStroke();
            brush->BeginStrokeInternal(GetViewport()->GetCanvasToViewport());
        }
    }
    if (IsToolDrawing())
        changedLayer = layers->GetCurrentLayerId();
    if (layer) {
        if (brush->IsDrawing()) {
            RenderLoop(layer);
        } else if (layer->mRecompose.load() || !is_empty(layers->GetPendingBox())) {
            // Asked for by a change elsewhere (a stroke on another layer, a redraw): the light as a
            // rule has not changed since the last composition.
            ComposeKestraLayer(true);
            changedLayer = layer->GetId();
        }
    }
    if (changedLayer >= 0)
        emit LayerChanged(changedLayer);
    AddTimerStatistics(IsToolDrawing() ? "timer_main_loop_part22_d" : "timer_main_loop_part22",
                       seconds_since(start));
}

void PainterHalvane::RenderLoop(LayerKestra* layer)
{
    mFieldBrushPass = true;
    ScopedGuard passEnds([this] { mFieldBrushPass = false; });
    LayerManager* layers = GetLayerManager();
    BrushKestra* brush = GetBrushKestra();
    KestraFields* fields = layer->GetKestraFields();
    fields->mPaintParams.SetFromPainter(this);
    bool const hq = brush->mHighQuality.load();
    if (hq)
        emit RepaintStarted();
    Image const* image = layer->GetImage();
    float const megapixels = float(image->GetWidth()) * float(image->GetHeight()) * 1e-6f;
    // Read afresh at every check: a target raised while the pass runs (typed into the Scene dock
    // and confirmed) carries the render on instead of ending it at the old one.
    auto target = [fields] { return target_iterations(fields); };
    bool rendered = false;
    // Jobs posted to this thread run between iterations, and one may replace the artwork (a new or
    // opened file) or take this layer away: the pass then ends, and the next one reads the layers
    // again.
    unsigned const removals = layers->GetRemovalCount();
    for (;;) {
        if (!brush->IsDrawing())
            break;
        int const i = layer->mIterations.load();
        bool const pending = !is_empty(layers->GetPendingBox());
        int n = 0;
        bool batch = true;
        if (pending && hq) {
            n = BatchSize(i, megapixels);
        } else if (pending) {
            if (i == 0) {
                n = 1;
            } else {
                rendered = false;
                batch = false;
            }
        } else if (hq) {
            if (i >= target())
                break;
            n = BatchSize(i, megapixels);
        } else {
            if (i > 0)
                break;
            n = 1;
        }
        if (batch) {
            rendered = false;
            for (int j = 0; j < n; ++j) {
                if (!brush->IsDrawing() || layer->mIterations.load() >= target())
                    break;
                brush->Update(GetViewport()->GetCanvasToViewport());
                layers->Update(false);
                int const count = ++layer->mIterations;
                emit Progress(count);
                QCoreApplication::processEvents();
                if (layers->GetRemovalCount() != removals)
                    return;
                rendered = true;
                if (layer->mRestart.load() || layer->mRecompose.load() || IsSomethingWaiting())
                    break;
            }
        }
        ComposeKestraLayer(!rendered);
        // A high-quality render whose count was reached while a redraw was pending is finished:
        // the compose just drew its last iteration.
        if (!rendered && !(hq && layer->mIterations.load() >= target()))
            return;
        if (layer->mRestart.load() || IsSomethingWaiting())
            break;
    }
    bool const reached = hq && layer->mIterations.load() >= target();
    if ((rendered || reached) && !layer->mRestart.load() && !IsSomethingWaiting()) {
        brush->FinishStroke();
        emit RepaintFinished(hq, mRepaintFinishedHint.load(), false);
    }
}

void PainterHalvane::ComposeKestraLayer(bool reuse)
{
    LayerKestra* layer = FieldLayer();
    if (!layer)
        return;
    LayerManager* layers = GetLayerManager();
    BrushKestra* brush = GetBrushKestra();
    auto* frame = static_cast<ImageOneFrameFloat*>(GetImageOneFrame());
    KestraFields* fields = layer->GetKestraFields();
    Palette* palette = GetPalette();
    int const iterations = layer->mIterations.load();
    bool intoLayer;
    if (!IsRenderingEnabled() && iterations <= 1)
        intoLayer = false;
    else if (brush->mHighQuality.load())
        intoLayer = true;
    else if (!is_empty(layers->GetPendingBox()))
        intoLayer = !layer->mRestart.load();
    else
        intoLayer = layer->mRecompose.load() && !layer->mRestart.load();

    // A recompose is asked for when something outside the light changed (the background, the
    // palette, the effects): the layer's picture is then drawn, and composed, in full.
    if (layer->mRecompose.load())
        reuse = false;
    layer->mRecompose = false;
    float opacity = 1.0f;
    Image* target = layer->GetImage();
    // The preview is drawn straight onto the canvas, which the viewport thread reads under the
    // canvas lock: it is drawn under that lock. The manager's lock comes before the canvas's, so
    // the background colour is read before it is taken.
    QMutex* canvasMutex = nullptr;
    ColorAuc background;
    if (!intoLayer) {
        opacity = layer->GetOpacity();
        background = layers->GetBackgroundColor();
        Canvas* canvas = GetCanvas();
        canvasMutex = canvas->GetMutex().GetMutex();
        target = canvas->GetImage();
    }
    palette->UpdateTargetVars();
    if (iterations == 1)
        frame->ResetNormMax();
    bool const finished = target_iterations(fields) <= iterations;
    // Other threads set these (the panels, the timeline): read under the table's lock.
    auto floatParameter = [fields](KestraFieldsParameterIds::Enum id) {
        QMutexLocker lock(fields->mpParameters->GetMutex().GetMutex());
        return fields->mpParameters->GetFloat(id)->GetValue();
    };
    auto boolParameter = [fields](KestraFieldsParameterIds::Enum id) {
        QMutexLocker lock(fields->mpParameters->GetMutex().GetMutex());
        return fields->mpParameters->GetBool(id)->GetValue();
    };
    float const rampOpacity = floatParameter(KestraFieldsParameterIds::OPACITY);
    ImageEffects::ReleaseUnused(boolParameter(KestraFieldsParameterIds::DO_GLOW),
                                boolParameter(KestraFieldsParameterIds::DO_BLUR));
    float const normMax = palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)->GetValue();
    bool const effects = intoLayer && (!Animation::Instance()->mFinalRenderRunning.load() || finished) &&
                         (boolParameter(KestraFieldsParameterIds::DO_GLOW) ||
                          boolParameter(KestraFieldsParameterIds::DO_BLUR) ||
                          boolParameter(KestraFieldsParameterIds::DO_TINT));
    {
        QMutexLocker canvasLock(canvasMutex);
        // The light covers the whole canvas over the background; the viewport reads the clear
        // colour to decide whether a checkerboard shows through.
        if (!intoLayer)
            target->SetClearColor(ColorAucPremultiplied(background));
        // An unchanged picture is only put back where the target lost it, so the layers, the
        // canvas and the view redraw just that part. The effects change the whole picture after
        // it is drawn: then it is drawn in full.
        if (reuse && !effects && !intoLayer) {
            // Every change to the canvas is heard of; the picture's own is not a change to look at.
            BoundingBox<int> const changed = mpCanvasChanges->Take();
            frame->DrawOnImageReusing(target, 3, opacity, rampOpacity, normMax, finished, &changed);
            mpCanvasChanges->Take();
        } else if (reuse && !effects) {
            frame->DrawOnImageReusing(target, 3, opacity, rampOpacity, normMax, finished);
        } else {
            frame->DrawOnImage(target, 3, opacity, rampOpacity, normMax, finished);
        }
    }
    int const glowRadius = int(std::lround(floatParameter(KestraFieldsParameterIds::GLOW_RADIUS)));
    int const blurRadius = int(std::lround(floatParameter(KestraFieldsParameterIds::BLUR_RADIUS)));
    if (effects) {
        if (boolParameter(KestraFieldsParameterIds::DO_GLOW))
            ImageEffects::Glow(target, floatParameter(KestraFieldsParameterIds::GLOW_STRENGTH), glowRadius);
        if (boolParameter(KestraFieldsParameterIds::DO_BLUR))
            ImageEffects::FastBlur(target, blurRadius);
        if (boolParameter(KestraFieldsParameterIds::DO_TINT))
            target->MixImage(layer->GetTintImage(), ColorMixMode::ADDITIVE,
                             BoundingBox<int>(0, 0, target->GetWidth() - 1, target->GetHeight() - 1));
    }
    layers->Update(intoLayer);
}
