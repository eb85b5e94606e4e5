#include "common/painter/fluid/layer_fluid.h"

#include "common/painter/image/image.h"

#include <algorithm>

LayerFluid::LayerFluid(int width, int height, int id)
    : LayerBitmap(width, height, id)
{
    AllocatePlanes();
}

LayerFluid::~LayerFluid() = default;

void LayerFluid::AllocatePlanes()
{
    // The image's own size checks already bound the count.
    const size_t count = size_t(mpImage->GetWidth()) * size_t(mpImage->GetHeight());
    auto flow = std::make_unique<int32_t[]>(count);
    auto midA = std::make_unique<float[]>(count);
    mpFlow = std::move(flow);
    mpMidA = std::move(midA);
}

LayerType::Enum LayerFluid::GetType() const
{
    return LayerType::FLUID;
}

void LayerFluid::Clear()
{
    LayerBitmap::Clear();
    const size_t count = size_t(mpImage->GetWidth()) * size_t(mpImage->GetHeight());
    std::fill(mpFlow.get(), mpFlow.get() + count, 0);
    std::fill(mpMidA.get(), mpMidA.get() + count, 0.0f);
}

void LayerFluid::ResizeArtwork(int width, int height, bool scaleContents, int oldBorder, int newBorder)
{
    LayerBitmap::ResizeArtwork(width, height, scaleContents, oldBorder, newBorder);
    AllocatePlanes();
}

void LayerFluid::CopyFrom(Layer const* other)
{
    LayerBitmap::CopyFrom(other);
    LayerFluid const* fluid = dynamic_cast<LayerFluid const*>(other);
    if (!fluid || fluid == this)
        return;
    // The bitmap copy has already refused layers of another size.
    const size_t count = size_t(mpImage->GetWidth()) * size_t(mpImage->GetHeight());
    std::copy(fluid->mpFlow.get(), fluid->mpFlow.get() + count, mpFlow.get());
    std::copy(fluid->mpMidA.get(), fluid->mpMidA.get() + count, mpMidA.get());
}
