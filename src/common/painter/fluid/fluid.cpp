/*
 * Connects the fluid front to the layer manager and the engine. SetEngine stores the engine both
 * in mpEngine and in an atomic pointer inside a shared block. The layer-manager listeners capture
 * that block by shared_ptr, so they can run on any thread and outlive the front; the destructor
 * clears the pointer so late listeners do nothing. SetLayerManager also binds the paper colour and
 * visibility parameters to the manager's background colour.
 */
#include "common/painter/fluid/fluid.h"

#include "common/painter/base/parameter_color.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_manager.h"

#include <QMutexLocker>
#include <QPointer>

Fluid::Fluid()
    : mpShared(std::make_shared<Shared>())
{
    // Registered by name so that ActionFluidEnd can carry this enum through queued connections
    // across threads.
    qRegisterMetaType<ActionBrushStrokeFluid::FluidActionType>("ActionBrushStrokeFluid::FluidActionType");
    mParams.Init();
}

Fluid::~Fluid()
{
    mpShared->engine = nullptr;
}

void Fluid::SetEngine(FluidEngine* engine)
{
    mpEngine = engine;
    mpShared->engine = engine;
    if (engine) {
        // Hands the parameter block and this front to the engine; a null engine only clears the
        // stored pointers.
        engine->SetParams(&mParams);
        engine->SetFluid(this);
    }
}

void Fluid::SetLayerManager(LayerManager* layers)
{
    mpLayerManager = layers;
    if (!layers)
        return;
    std::shared_ptr<Shared> shared = mpShared;
    layers->AddLayerParameterChangedCallback(
        any_thread(),
        [shared, layers](int layerId, Parameter* parameter) {
            // The current layer's own opacity is inside the engine's picture already.
            if (layerId == layers->GetCurrentLayerId() || !parameter || parameter->GetId() > 1)
                return;
            // load() yields null after the destructor or SetEngine(nullptr), and the request is
            // then dropped.
            if (FluidEngine* engine = shared->engine.load())
                engine->RequestWholeCanvasAlphaRebuild();
        },
        false);
    layers->AddLayersChangedCallback(
        any_thread(),
        [shared]() {
            if (FluidEngine* engine = shared->engine.load())
                engine->RequestWholeCanvasAlphaRebuild();
        },
        false);

    // The QPointer turns null when the layer manager is destroyed, so the colour listeners then
    // stop touching it.
    QPointer<LayerManager> manager(layers);
    ParameterColor* colour;
    ParameterBool* visible;
    {
        auto& table = mParams.GetParameters();
        // Both parameters are looked up while the table's mutex is held.
        QMutexLocker lock(table.GetMutex().GetMutex());
        colour = dynamic_cast<ParameterColor*>(table.Get(FluidParameterIds::mPaperColor));
        visible = table.GetBool(FluidParameterIds::mPaperVisible);
    }
    if (colour)
        colour->GetTypedCallbacks().AddAndExecute(
            "Fluid::mPaperColor", thread(),
            [manager](ParameterColor* p) {
                if (manager)
                    manager->SetBackgroundColor(p->GetValue());
            },
            true, colour);
    visible->GetTypedCallbacks().AddAndExecute(
        "Fluid::mPaperVisible", thread(),
        [manager, colour](ParameterBool* p) {
            if (!manager)
                return;
            // Hidden paper, or no colour parameter, gives a fully transparent background.
            if (p->GetValue() && colour)
                manager->SetBackgroundColor(colour->GetValue());
            else
                manager->SetBackgroundColor(ColorAuc(0, 0, 0, 0));
        },
        true, visible);
}
