#pragma once

#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine_cpp.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/layers/layer_manager.h"
#include "support/layer_manager_artwork.h"

#include <QObject>
#include <QThread>
#include <memory>
#include <vector>

// What a wet-media painter does around the simulation, for tests: the front in the painter's
// thread wired to the layer manager, the portable engine bound to it, the target image following
// the current wet layer, one frame update per pass, and the whole-layer operations' reports kept.
struct FluidHost
{
    LayerManagerArtwork artwork;
    std::unique_ptr<Fluid> fluid;
    std::unique_ptr<FluidEngineCPP> engine;
    std::vector<int> ends; // every ActionFluidEnd, in order

    FluidHost(int width, int height)
        : artwork(width, height)
    {
        artwork.painter.mArtworkInitialized = true;
        fluid = std::make_unique<Fluid>();
        engine = std::make_unique<FluidEngineCPP>(width, height, &fluid->mParams);
        engine->Init();
        fluid->SetLayerManager(artwork.layers.get());
        fluid->SetEngine(engine.get());
        QObject::connect(fluid.get(), &Fluid::ActionFluidEnd,
                         [this](ActionBrushStrokeFluid::FluidActionType t) { ends.push_back(int(t)); });
        LayerManager* layers = artwork.layers.get();
        Fluid* front = fluid.get();
        layers->AddCurrentLayerChangedCallback(
            QThread::currentThread(),
            [layers, front](int id) {
                auto* wet = dynamic_cast<LayerFluid*>(layers->GetLayerById(id));
                front->mpTargetImage = wet ? wet->GetImage() : nullptr;
            },
            true);
    }

    // A new wet layer, made current and loaded into the engine.
    LayerFluid* AddWetLayer()
    {
        auto* layer = dynamic_cast<LayerFluid*>(artwork.layers->AddNewLayerFluid());
        artwork.layers->SetCurrentLayerById(layer->GetId(), true);
        fluid->mpTargetImage = layer->GetImage();
        engine->LoadFromLayer(layer, artwork.layers.get());
        return layer;
    }

    // One main-loop pass of a wet-media painter.
    void Pass()
    {
        if (fluid->mpTargetImage && fluid->mpEngine)
            fluid->mLastDebugCount = fluid->mpEngine->Update(fluid->mpTargetImage, fluid->mDebugLayerType);
    }
};
