#pragma once

#include "common/painter/layers/layer_bitmap.h"

#include <cstdint>
#include <memory>

// The layer of wet-media painting: a bitmap layer with, pixel for pixel, the two planes the fluid
// simulation needs to resume work on it: the paper's wetness (flow) and the deposited pigment in
// curve steps (wet alpha). Both always have the size of the layer's image.
class LayerFluid : public LayerBitmap
{
    Q_OBJECT
public:
    LayerFluid(int width, int height, int id);
    ~LayerFluid() override;

    LayerType::Enum GetType() const override;
    // The bitmap clear, then both planes zeroed.
    void Clear() override;
    // The planes follow the image's new size, zeroed.
    void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) override;
    // The bitmap copy; the planes of another wet layer of the same size come along.
    void CopyFrom(Layer const* other) override;

    int32_t* GetFlow() const { return mpFlow.get(); }
    float* GetWetAlpha() const { return mpMidA.get(); }

private:
    void AllocatePlanes();

    std::unique_ptr<int32_t[]> mpFlow;
    std::unique_ptr<float[]> mpMidA;
};
