#pragma once

#include "common/painter/layers/layer_bitmap.h"

#include <QString>
#include <cstdint>
#include <memory>

class FluidEngine;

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
    // Image and planes resampled bilinearly: the old content without oldBorder pixels becomes
    // width x height, centred in a new size with newBorder pixels around it.
    void ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder) override;
    std::function<void()> PrepareResizeArtwork(int width, int height, bool scaleContents, int oldBorder,
                                               int newBorder) override;
    // The bitmap merge, then the other wet layer's planes; this layer's opacity goes into its
    // pixels and wet alpha and becomes 1.
    void MergeLayer(Layer const* other) override;
    // The bitmap copy; the planes of another wet layer of the same size come along.
    void CopyFrom(Layer const* other) override;

    // The wet alpha from the image's alpha, through the inverse opacity curve.
    void InitWetAlphaFromImage(FluidEngine* engine);

    // Exchange with a simulation grid: (x0, y0) is the cell of pixel (0, 0), stride the row width.
    void CopyFlowToGrid(int* grid, int x0, int y0, int stride) const;
    void CopyWetAlphaToGrid(float* grid, int x0, int y0, int stride) const;
    // The image colour without premultiplication, 0..255; transparent pixels give white.
    void CopyColorToGrid(float* red, float* green, float* blue, int x0, int y0, int stride) const;
    void CopyFlowFromGrid(int const* grid, int x0, int y0, int stride);
    void CopyWetAlphaFromGrid(float const* grid, int x0, int y0, int stride);
    // Adds wet alpha times opacity (nothing when hidden).
    void AddWetAlphaTo(float* grid, int x0, int y0, int stride) const;

    // A developer's view of the planes and the image, written into folder (made when missing).
    void DumpToFiles(QString const& folder, QString const& prefix);

    int32_t* GetFlow() const { return mpFlow.get(); }
    float* GetWetAlpha() const { return mpMidA.get(); }

private:
    void AllocatePlanes();
    size_t PixelCount() const;

    std::unique_ptr<int32_t[]> mpFlow;
    std::unique_ptr<float[]> mpMidA;
};
