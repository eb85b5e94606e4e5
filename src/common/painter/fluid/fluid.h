#pragma once

#include "common/painter/fluid/fluid_engine_layer_type.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"

#include <QObject>
#include <atomic>
#include <memory>

class FluidEngine;
class Image;
class LayerManager;

// The wet-media simulation as the rest of the system reaches it: the parameters, the engine in
// use, the image it draws into and the debug plane shown over it. It keeps the canvas background
// on the paper colour and asks the engine to rebuild its whole-canvas alpha whenever other layers
// change. Lives in the painter thread; the layer-manager listeners may run in any thread and only
// raise the engine's atomic flag.
class Fluid : public QObject
{
    Q_OBJECT
public:
    Fluid();
    ~Fluid() override;

    void SetLayerManager(LayerManager* layers);
    // Makes the engine current: it reads these parameters and reports through this front.
    void SetEngine(FluidEngine* engine);

    FluidParams mParams;
    FluidEngine* mpEngine = nullptr;
    Image* mpTargetImage = nullptr;
    LayerManager* mpLayerManager = nullptr;
    FluidEngine_LayerType::Enum mDebugLayerType = FluidEngine_LayerType::LayerNone;
    int mLastDebugCount = 0;

signals:
    void ActionFluidEnd(ActionBrushStrokeFluid::FluidActionType type);

private:
    // What the layer-manager listeners may touch from any thread, and after this front is gone.
    struct Shared
    {
        std::atomic<FluidEngine*> engine{nullptr};
    };
    std::shared_ptr<Shared> mpShared;
};
