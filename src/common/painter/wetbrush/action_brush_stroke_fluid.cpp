/*
 * Undo record for a fluid brush stroke. It keeps the engine's grid planes for the stroke's dirty
 * rectangle and swaps them with the engine's layers on undo and redo. A single static
 * FluidGridBuffer holds a snapshot of every plane. Finish records the snapshot's cells under the
 * rectangle. SwapState writes the record into the engine, keeps the snapshot's cells in exchange,
 * and retakes the snapshot. Apply first makes the action's layer current and loads it into the
 * engine. On undo it also grows the rectangle to cover what the engine changed. It then swaps and
 * marks the bitmap layer dirty.
 */
#include "common/painter/wetbrush/action_brush_stroke_fluid.h"

#include "common/painter/actions/actions_memory_holder.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

using T = FluidEngine_LayerType;

// Index p of every mPlanes array holds the engine layer kPlaneTypes[p], in the snapshot and in
// each action alike.
int const FluidGridPlanes::kPlaneTypes[kCount] = {T::LayerU,    T::LayerV,    T::LayerFlow, T::LayerMass, T::LayerDensR,
                                                  T::LayerDensG, T::LayerDensB, T::LayerDensA, T::LayerMidR, T::LayerMidG,
                                                  T::LayerMidB, T::LayerMidA, T::LayerChangeMap};

void FluidGridPlanes::Allocate(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    int64_t const cells = int64_t(width) * int64_t(height);
    // The byte count, cells times 4, must fit in ptrdiff_t; a larger grid throws bad_alloc before
    // any plane is touched.
    if (cells > int64_t(std::numeric_limits<std::ptrdiff_t>::max() / 4))
        throw std::bad_alloc();
    for (auto& plane : mPlanes) {
        // The trailing () zero-fills each new plane.
        std::unique_ptr<uint32_t[]> fresh(new uint32_t[size_t(cells)]());
        plane = std::move(fresh);
    }
    mWidth = width;
    mHeight = height;
}

// ---- snapshot -------------------------------------------------------------------------------

FluidGridBuffer::FluidGridBuffer()
    : mpPlanes(std::make_unique<FluidGridPlanes>())
{}

FluidGridBuffer::~FluidGridBuffer() = default;

void FluidGridBuffer::Allocate(int width, int height)
{
    mpPlanes->Allocate(width, height);
}

void FluidGridBuffer::CopyFrom(FluidEngine& engine)
{
    int const w = engine.mGridWidth;
    int const h = engine.mGridHeight;
    // The grid follows the artwork's size; the snapshot follows the grid.
    if (mpPlanes->mWidth != w || mpPlanes->mHeight != h)
        Allocate(w, h);
    size_t const cells = size_t(int64_t(w) * h);
    // Split into row blocks so every core copies; the bytes are the same for any team size.
    constexpr int kBlocks = 64;
    uint32_t const* source[FluidGridPlanes::kCount];
    for (int p = 0; p < FluidGridPlanes::kCount; ++p)
        source[p] = static_cast<uint32_t const*>(engine.GetLayer(T::Enum(FluidGridPlanes::kPlaneTypes[p]), 0));
    FluidGridPlanes& planes = *mpPlanes;
#pragma omp parallel for schedule(static)
    // There are kCount times 64 jobs, and each copies one slice of one plane. With 1000 cells,
    // block 1 covers [15, 31). Each block ends where the next begins, so the slices tile the plane
    // exactly.
    for (int job = 0; job < FluidGridPlanes::kCount * kBlocks; ++job) {
        int const p = job / kBlocks;
        int const b = job % kBlocks;
        size_t const begin = cells * size_t(b) / kBlocks;
        size_t const end = cells * size_t(b + 1) / kBlocks;
        uint32_t* to = planes.mPlanes[size_t(p)].get();
        // A layer the engine lacks leaves a zeroed plane, not whatever the buffer held before.
        if (!source[p])
            std::memset(to + begin, 0, (end - begin) * 4);
        else
            std::memcpy(to + begin, source[p] + begin, (end - begin) * 4);
    }
    // The engine's changed rectangle is reset once the snapshot matches it; ExtendToChangedRect
    // later compares mChangedBox against this snapshot.
    engine.ResetChangedRect();
}

// ---- the action -----------------------------------------------------------------------------

namespace {
// Copies the snapshot's cells of rect into planes (sized to the rectangle).
void fill_from_snapshot(BoundingBox<int> const& rect, FluidGridPlanes& planes)
{
    if (rect.IsEmpty()) {
        planes.Allocate(0, 0);
        return;
    }
    // Bounds are inclusive: x0 2 and x1 5 give a width of 4.
    int const w = rect.x1 - rect.x0 + 1;
    int const h = rect.y1 - rect.y0 + 1;
    planes.Allocate(w, h);
    FluidGridPlanes const& snap = ActionBrushStrokeFluid::GetPreviousStateBuffer().GetPlanes();
    int64_t const S = snap.mWidth;
    // A rectangle outside the snapshot (a grid not refreshed yet) keeps zeros there.
    for (int p = 0; p < FluidGridPlanes::kCount; ++p) {
        uint32_t const* from = snap.mPlanes[size_t(p)].get();
        uint32_t* to = planes.mPlanes[size_t(p)].get();
        // A plane the snapshot never had stays zero in the record.
        if (!from)
            continue;
        for (int y = rect.y0; y <= rect.y1; ++y) {
            if (y < 0 || y >= snap.mHeight)
                continue;
            int const x0 = std::max(rect.x0, 0);
            int const x1 = std::min(rect.x1, snap.mWidth - 1);
            if (x1 < x0)
                continue;
            // Columns are clipped to the snapshot. For a rectangle from -3 to 4 over a snapshot 3
            // wide, cells 0 to 2 are copied to destination column 3.
            std::memcpy(to + int64_t(y - rect.y0) * w + (x0 - rect.x0), from + int64_t(y) * S + x0,
                        size_t(x1 - x0 + 1) * 4);
        }
    }
}

// Runs fill with the oldest undo steps freed between failed attempts.
template <typename F> void with_retry(F&& fill)
{
    // On each std::exception the oldest undo steps are freed and fill runs again from the start.
    // When nothing more can be freed, the exception is rethrown. fill_from_snapshot reallocates
    // its planes first, so every retry starts clean.
    for (;;) {
        try {
            fill();
            return;
        } catch (std::exception const&) {
            if (!release_oldest_actions())
                throw;
        }
    }
}
} // namespace

ActionBrushStrokeFluid::ActionBrushStrokeFluid(int layerId, LayerManager* layerManager, Fluid* fluid,
                                               FluidActionType type)
    : Action(ActionType::ACTION_BRUSH_STROKE_FLUID)
    , mpLayerManager(layerManager)
    , mLayerId(layerId)
    , mpFluid(fluid)
    , mFluidActionType(type)
    , mpPlanes(std::make_unique<FluidGridPlanes>())
{}

ActionBrushStrokeFluid::~ActionBrushStrokeFluid() = default;

// One snapshot is shared by every fluid action; it is built on the first call.
FluidGridBuffer& ActionBrushStrokeFluid::GetPreviousStateBuffer()
{
    static FluidGridBuffer buffer;
    return buffer;
}

FluidEngine* ActionBrushStrokeFluid::Engine() const
{
    return mpFluid ? mpFluid->mpEngine : nullptr;
}

void ActionBrushStrokeFluid::AddDirtyRect(int x0, int y0, int x1, int y1)
{
    // The record's rectangle is the union of every rectangle added, in grid cells.
    mDirtyRect.Add(BoundingBox<int>(x0, y0, x1, y1));
}

void ActionBrushStrokeFluid::AllocatePlanesForRect()
{
    // Sizes the zeroed planes to the rectangle, or to nothing when it is empty.
    if (mDirtyRect.IsEmpty())
        mpPlanes->Allocate(0, 0);
    else
        mpPlanes->Allocate(mDirtyRect.x1 - mDirtyRect.x0 + 1, mDirtyRect.y1 - mDirtyRect.y0 + 1);
}

void ActionBrushStrokeFluid::Finish()
{
    with_retry([this] {
        // An empty rectangle leaves the record as it is.
        if (mDirtyRect.IsEmpty())
            return;
        fill_from_snapshot(mDirtyRect, *mpPlanes);
    });
}

void ActionBrushStrokeFluid::ExtendToChangedRect()
{
    FluidEngine* engine = Engine();
    if (!engine)
        return;
    BoundingBox<int> const changed = engine->mChangedBox;
    // Nothing grows when the engine changed nothing or exactly the recorded rectangle.
    if (changed == mDirtyRect || changed.IsEmpty())
        return;
    BoundingBox<int> grown = mDirtyRect;
    grown.Add(changed);
    // The new record is complete before it replaces the old one.
    auto fresh = std::make_unique<FluidGridPlanes>();
    // The grown rectangle is filled from the snapshot first. The old record is then laid over it,
    // so the recorded cells win where both overlap.
    with_retry([&] { fill_from_snapshot(grown, *fresh); });
    FluidGridPlanes const& old = *mpPlanes;
    if (!mDirtyRect.IsEmpty()) {
        // If the old rectangle starts at column 10 and the grown one at 6, dx is 4, and old row y
        // lands at fresh row y plus dy, column 4.
        int const dx = mDirtyRect.x0 - grown.x0;
        int const dy = mDirtyRect.y0 - grown.y0;
        for (int p = 0; p < FluidGridPlanes::kCount; ++p)
            for (int y = 0; y < old.mHeight; ++y)
                std::memcpy(fresh->mPlanes[size_t(p)].get() + int64_t(y + dy) * fresh->mWidth + dx,
                            old.mPlanes[size_t(p)].get() + int64_t(y) * old.mWidth, size_t(old.mWidth) * 4);
    }
    // The record is replaced only after the copy succeeds, so a throw from with_retry leaves the
    // action unchanged.
    mDirtyRect = grown;
    mpPlanes = std::move(fresh);
}

void ActionBrushStrokeFluid::SwapState()
{
    FluidEngine* engine = Engine();
    if (!engine || mDirtyRect.IsEmpty())
        return;
    FluidGridPlanes before;
    // The snapshot's cells under the rectangle become the record after the swap.
    with_retry([&] { fill_from_snapshot(mDirtyRect, before); });
    int const w = mDirtyRect.x1 - mDirtyRect.x0 + 1;
    int const h = mDirtyRect.y1 - mDirtyRect.y0 + 1;
    int64_t const gw = engine->mGridWidth;
    for (int p = 0; p < FluidGridPlanes::kCount; ++p) {
        auto* to = static_cast<uint32_t*>(engine->GetLayer(T::Enum(FluidGridPlanes::kPlaneTypes[p]), 1));
        if (!to)
            continue;
        uint32_t const* from = mpPlanes->mPlanes[size_t(p)].get();
        for (int y = 0; y < h; ++y)
            std::memcpy(to + (int64_t(mDirtyRect.y0) + y) * gw + mDirtyRect.x0, from + int64_t(y) * w, size_t(w) * 4);
    }
    // The action now holds what the grid held, ready for the opposite direction.
    std::swap(*mpPlanes, before);
    // The snapshot is retaken so later records and swaps start from the state just written.
    GetPreviousStateBuffer().CopyFrom(*engine);
    engine->SetActiveRect(0, 0, engine->mGridWidth - 1, engine->mGridHeight - 1);
    // The change map marks every cell of the grid, not just the rectangle.
    if (auto* change = static_cast<int*>(engine->GetLayer(T::LayerChangeMap, 1)))
        std::fill(change, change + int64_t(engine->mGridWidth) * engine->mGridHeight, 1);
    auto const* u = static_cast<float const*>(engine->GetLayer(T::LayerU, 0));
    auto const* v = static_cast<float const*>(engine->GetLayer(T::LayerV, 0));
    auto* t1 = static_cast<float*>(engine->GetLayer(T::LayerTemp1, 1));
    auto* t2 = static_cast<float*>(engine->GetLayer(T::LayerTemp2, 1));
    // The velocity rows of the rectangle are copied into the two temp layers; this is skipped when
    // any of the four layers is missing.
    if (u && v && t1 && t2)
        for (int y = mDirtyRect.y0; y <= mDirtyRect.y1; ++y) {
            int64_t const row = int64_t(y) * gw + mDirtyRect.x0;
            std::memcpy(t1 + row, u + row, size_t(w) * 4);
            std::memcpy(t2 + row, v + row, size_t(w) * 4);
        }
}

void ActionBrushStrokeFluid::SelectLayer()
{
    if (!mpLayerManager)
        return;
    FluidEngine* engine = Engine();
    Layer* current = mpLayerManager->GetCurrentLayer();
    if (current && current->GetId() == mLayerId)
        return;
    // The engine holds the current wet layer's state: it goes back into that layer before the
    // action's layer is loaded, so neither loses anything.
    if (engine)
        if (auto* wet = dynamic_cast<LayerFluid*>(current))
            engine->SaveToLayer(wet);
    // The engine's current state is saved into its wet layer before the switch, so that state is
    // not lost.
    mpLayerManager->SetCurrentLayerById(mLayerId, true);
    auto* target = dynamic_cast<LayerFluid*>(mpLayerManager->GetLayerById(mLayerId));
    if (!engine || !target)
        return;
    if (mpFluid)
        mpFluid->mpTargetImage = target->GetImage();
    engine->LoadFromLayer(target, mpLayerManager);
    // The snapshot is retaken from the newly loaded layer, so swaps compare against that layer.
    GetPreviousStateBuffer().CopyFrom(*engine);
}

void ActionBrushStrokeFluid::Apply(bool extend)
{
    // The layer is selected first, because both the changed rectangle and the snapshot belong to
    // whatever layer the engine has loaded.
    SelectLayer();
    if (extend)
        ExtendToChangedRect();
    SwapState();
    FluidEngine* engine = Engine();
    if (!mpLayerManager || !engine)
        return;
    if (auto* layer = dynamic_cast<LayerBitmap*>(mpLayerManager->GetCurrentLayer())) {
        // The grid rectangle is mapped to canvas pixels before the layer is marked dirty.
        BoundingBox<int> const box = engine->GridToCanvasRect(mDirtyRect);
        if (!box.IsEmpty())
            layer->SetDirty(box.x0, box.y0, box.x1, box.y1);
    }
}

void ActionBrushStrokeFluid::Undo()
{
    // Undo first grows the record over what the engine changed, so those cells are restored too
    // and can be redone.
    Apply(true);
}

void ActionBrushStrokeFluid::Redo()
{
    Apply(false);
}
