#pragma once

#include "common/painter/base/timer_statistics.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "support/fake_painter.h"

#include <cstdint>
#include <memory>

// The painter's parts a layer manager needs: a canvas, and the manager in the painter's place.
struct LayerManagerArtwork
{
    FakePainter painter;
    Canvas canvas;
    std::unique_ptr<LayerManager> layers;

    LayerManagerArtwork(int width, int height)
        : canvas(float(width), float(height), "")
    {
        painter.mpCanvas = &canvas;
        layers = std::make_unique<LayerManager>(&painter);
        painter.mpLayerManager = layers.get();
    }
};

// How often the manager has composed its layers onto the canvas.
inline uint32_t Compositions(LayerManager const& layers)
{
    TimerStatistics::Entry const* entry = layers.GetStatistics().GetEntry("timer_DrawLayersOnCanvas_all");
    return entry ? entry->count : 0;
}
