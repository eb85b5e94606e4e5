#pragma once

#include "common/painter/actions/action.h"
#include "common/painter/base/bounding_box.h"

#include <QMetaType>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

class Fluid;
class FluidEngine;
class LayerManager;

// The 13 simulation planes an undo step keeps, for one rectangle of grid cells, row after row.
struct FluidGridPlanes
{
    static constexpr int kCount = 13;
    // The engine plane each index copies.
    static int const kPlaneTypes[kCount];

    // Zero-filled width x height cells a plane; each new plane is made before the old one goes.
    void Allocate(int width, int height);

    std::array<std::unique_ptr<uint32_t[]>, kCount> mPlanes;
    int mWidth = 0;
    int mHeight = 0;
};

// The 13 planes of a whole grid: the state the engine had at the last refresh.
class FluidGridBuffer
{
public:
    FluidGridBuffer();
    ~FluidGridBuffer();

    void Allocate(int width, int height);
    // Takes the engine's 13 planes (sizing itself to the grid) and empties its changed box.
    void CopyFrom(FluidEngine& engine);
    FluidGridPlanes const& GetPlanes() const { return *mpPlanes; }

    std::unique_ptr<FluidGridPlanes> mpPlanes;
};

// The undo step of a wet stroke or a whole-layer operation on a wet layer: the 13 planes of its
// rectangle as they were before, taken from the process-wide snapshot when the step is finished.
// Undo and redo exchange the stored cells with the engine's. Painter thread only.
class ActionBrushStrokeFluid : public Action
{
public:
    enum FluidActionType : int
    {
        FLUID_ACTION_STROKE = 0,
        FLUID_ACTION_CLEAR = 1,
        FLUID_ACTION_DRY_ALL = 2,
        FLUID_ACTION_WET_ALL = 3,
        FLUID_ACTION_FAST_DRY = 4,
    };

    ActionBrushStrokeFluid(int layerId, LayerManager* layerManager, Fluid* fluid, FluidActionType type);
    ~ActionBrushStrokeFluid() override;

    void Undo() override;
    void Redo() override;
    void OnApplied() const override {}
    ActionType::Enum GetType() const override { return ActionType::ACTION_BRUSH_STROKE_FLUID; }
    int GetLayerId() const override { return -1; }
    bool HasEffect() const override { return !mDirtyRect.IsEmpty(); }

    void AddDirtyRect(int x0, int y0, int x1, int y1);
    void AllocatePlanesForRect();
    // Stores the snapshot's cells of the rectangle. An allocation that fails frees the oldest undo
    // steps and tries again; with nothing left to free the failure passes on.
    void Finish();
    // Widens the step to the cells the simulation changed since the snapshot was taken. On failure
    // the step keeps its rectangle and cells.
    void ExtendToChangedRect();
    void SwapState();

    static FluidGridBuffer& GetPreviousStateBuffer();

    int GetFluidLayerId() const { return mLayerId; }
    FluidActionType GetFluidActionType() const { return mFluidActionType; }
    BoundingBox<int> const& GetDirtyRect() const { return mDirtyRect; }
    FluidGridPlanes const& GetStoredPlanes() const { return *mpPlanes; }

private:
    FluidEngine* Engine() const;
    // Makes the action's layer current, loading it into the engine when another layer was.
    void SelectLayer();
    void Apply(bool extend);

    LayerManager* mpLayerManager;
    int mLayerId;
    Fluid* mpFluid;
    FluidActionType mFluidActionType;
    BoundingBox<int> mDirtyRect;
    std::unique_ptr<FluidGridPlanes> mpPlanes;
};

Q_DECLARE_METATYPE(ActionBrushStrokeFluid::FluidActionType)
