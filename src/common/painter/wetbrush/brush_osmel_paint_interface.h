/*
 * Declares the paint brush base and a macro that declares the seven concrete paint types. The base
 * combines the wet-media brush with a parameter set keyed by the ids below. Each concrete type
 * must implement InitPaintParameters, while InitInterfaceParameters adds the parameters they all
 * share. The public float fields are the parameter targets that ApplyEngineStep passes to the
 * engine. The two pointers are not deleted by this class and start out null.
 */
#pragma once

#include "common/painter/wetbrush/brush_osmel.h"
#include "common/painter/wetbrush/brush_osmel_parameter_sets.h"

class BrushOsmelPaintEngine;
class BrushOsmelSmudge;

// These values key both parameter sets and are also passed as the int id of each float parameter,
// so no two ids may share a value.
struct BrushOsmelPaintParameterIds
{
    enum Enum
    {
        SIZE = 0,
        OPACITY = 1,
        HARDNESS = 2,
        PRESSURE = 3,
        STEP = 4,
        ADD_WATER = 5,
        FORCE = 6,
        SPREAD = 7,
        SMUDGE = 8,
        SMUDGE_ADD = 9,
        MIX_RATIO = 10,
        MID_RATIO = 11,
        PICK_RATIO = 12,
        BLENDING_MODE = 13,
    };
};

// The seven paint brushes: wet paint of the palette colour through the paint dab engine. The
// paint types differ only in the ranges and defaults of SIZE, PRESSURE, OPACITY and ADD_WATER.
class BrushOsmelPaintInterface : public BrushOsmel,
                                 public BrushOsmelParameterSets<BrushOsmelPaintParameterIds::Enum>
{
    Q_OBJECT
public:
    BrushOsmelPaintInterface(ToolId::Enum id, Mouse const* mouse, int width, int height, Palette* palette);
    ~BrushOsmelPaintInterface() override;

    void ApplyEngineStep() override;
    ParameterFloat* GetSizeParameter() override;
    ParameterFloat* GetHardnessParameter() override;
    void ApplyParameters() override;
    void UpdateParameterTargets() override;
    // Pure virtual; each generated type supplies its own ranges here through AddTypeParameters.
    virtual void InitPaintParameters() = 0;
    void InitInterfaceParameters();
    void SmudgeWithLinkedBrush();
    float ReadAddWater() override;
    float ReadMidRatio() const;

    float mAddWater = 0.0f;
    float mForce = 0.0f;
    float mSpread = 0.0f;
    float mSmudge = 0.0f;
    float mSmudgeAdd = 0.0f;
    float mMixRatio = 0.0f;
    float mMidRatio = 0.0f;
    float mPickRatio = 0.0f;
    // While this is null, ApplyEngineStep returns without drawing.
    BrushOsmelPaintEngine* mpPaintEngine = nullptr;
    // While this is null, SmudgeWithLinkedBrush returns without smudging.
    BrushOsmelSmudge* mpLinkedSmudge = nullptr;

protected:
    // SIZE, PRESSURE, OPACITY and ADD_WATER of a paint type, in that order.
    void AddTypeParameters(float sizeMin, float sizeMax, float size, float pressureMin, float pressureMax,
                           float pressure, float opacityMin, float opacityMax, float opacity, float waterMax,
                           float water);
};

// Declares a paint type with only a constructor and InitPaintParameters. The bodies come from
// HALVANE_PAINT_TYPE_BODY, and the macro is undefined after its seven uses.
#define HALVANE_PAINT_TYPE(Name)                                                                         \
    class Name : public BrushOsmelPaintInterface                                                         \
    {                                                                                                    \
    public:                                                                                              \
        Name(Mouse const* mouse, int width, int height, Palette* palette);                               \
        void InitPaintParameters() override;                                                             \
    };

HALVANE_PAINT_TYPE(BrushOsmelPaintWatercolor)
HALVANE_PAINT_TYPE(BrushOsmelPaintAcrylic)
HALVANE_PAINT_TYPE(BrushOsmelPaintInk)
HALVANE_PAINT_TYPE(BrushOsmelPaintPencil)
HALVANE_PAINT_TYPE(BrushOsmelPaintPastel)
HALVANE_PAINT_TYPE(BrushOsmelPaintMarker)
HALVANE_PAINT_TYPE(BrushOsmelPaintAirbrush)

#undef HALVANE_PAINT_TYPE
