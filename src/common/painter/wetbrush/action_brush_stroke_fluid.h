#pragma once

#include <QMetaType>

// The undo action of wet strokes and whole-layer operations. Only the kinds of change are here so
// far; the simulation's front reports finished whole-layer operations with them.
class ActionBrushStrokeFluid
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
};

Q_DECLARE_METATYPE(ActionBrushStrokeFluid::FluidActionType)
