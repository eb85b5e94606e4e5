/*
 * Defines the paint brush family. The base registers the parameters all paint types share, and
 * each type adds its four ranged ones through AddTypeParameters. Each engine step passes the dab
 * position, palette colour and the member fields that the parameters target to the bound paint dab
 * engine. ApplyParameters snapshots the live set for a stroke, and UpdateParameterTargets copies
 * the live values into those fields. A linked smudge brush, when set, smudges the same dab using
 * its own mid ratio and blend volume.
 */
#include "common/painter/wetbrush/brush_osmel_paint_interface.h"

#include "common/painter/base/parameter_enum.h"
#include "common/painter/wetbrush/brush_osmel_engine.h"
#include "common/painter/wetbrush/brush_osmel_tools.h"

using Id = BrushOsmelPaintParameterIds;

BrushOsmelPaintInterface::BrushOsmelPaintInterface(ToolId::Enum id, Mouse const* mouse, int width, int height,
                                                   Palette* palette)
    : BrushOsmel(id, mouse, width, height, palette)
{}

BrushOsmelPaintInterface::~BrushOsmelPaintInterface() = default;

// Registers the nine float parameters every paint type shares, each with its minimum, maximum and
// default, and then the blending mode. Each AddFloat takes the live set's lock on its own, so the
// lock for the enum parameter is taken only after all of them have returned, with no nesting.
void BrushOsmelPaintInterface::InitInterfaceParameters()
{
    AddFloat(&mHardness, Id::HARDNESS, "BrushOsmelPaintParameterIds::HARDNESS", 0.0f, 5.0f, 0.5f);
    AddFloat(&mDabSpacing, Id::STEP, "BrushOsmelPaintParameterIds::STEP", 1.0f, 100.0f, 1.0f);
    AddFloat(&mForce, Id::FORCE, "BrushOsmelPaintParameterIds::FORCE", 0.0f, 1.0f, 0.0f);
    AddFloat(&mSpread, Id::SPREAD, "BrushOsmelPaintParameterIds::SPREAD", 0.0f, 1.0f, 0.0f);
    AddFloat(&mSmudge, Id::SMUDGE, "BrushOsmelPaintParameterIds::SMUDGE", 0.0f, 1.0f, 1.0f);
    AddFloat(&mSmudgeAdd, Id::SMUDGE_ADD, "BrushOsmelPaintParameterIds::SMUDGE_ADD", 0.0f, 1.0f, 0.0f);
    AddFloat(&mMixRatio, Id::MIX_RATIO, "BrushOsmelPaintParameterIds::MIX_RATIO", 0.0f, 1.0f, 0.998f);
    AddFloat(&mMidRatio, Id::MID_RATIO, "BrushOsmelPaintParameterIds::MID_RATIO", 0.0f, 1.0f, 0.5f);
    AddFloat(&mPickRatio, Id::PICK_RATIO, "BrushOsmelPaintParameterIds::PICK_RATIO", 0.0f, 1.0f, 0.0f);
    QMutexLocker lock(mParameters.GetMutex().GetMutex());
    // The enum parameter is added straight to the live set, with mBlendingMode as its target,
    // NORMAL as its default and NORMAL through LUMINOSITY as its allowed range.
    mParameters.Add(Id::BLENDING_MODE, new ParameterEnumTarget<ColorMixMode::Enum>(
                                           &mBlendingMode, Id::BLENDING_MODE,
                                           "BrushOsmelPaintParameterIds::BLENDING_MODE", ColorMixMode::NORMAL,
                                           ColorMixMode::NORMAL, ColorMixMode::LUMINOSITY));
}

// Each paint type's InitPaintParameters calls this. ADD_WATER always starts at 0, so only its
// maximum and default vary. The pencil, pastel and marker pass 0 for both, which leaves ADD_WATER
// a single allowed value.
void BrushOsmelPaintInterface::AddTypeParameters(float sizeMin, float sizeMax, float size, float pressureMin,
                                                 float pressureMax, float pressure, float opacityMin,
                                                 float opacityMax, float opacity, float waterMax, float water)
{
    AddFloat(&mSize, Id::SIZE, "BrushOsmelPaintParameterIds::SIZE", sizeMin, sizeMax, size);
    AddFloat(&mPaintPressure, Id::PRESSURE, "BrushOsmelPaintParameterIds::PRESSURE", pressureMin, pressureMax,
             pressure);
    AddFloat(&mOpacity, Id::OPACITY, "BrushOsmelPaintParameterIds::OPACITY", opacityMin, opacityMax, opacity);
    AddFloat(&mAddWater, Id::ADD_WATER, "BrushOsmelPaintParameterIds::ADD_WATER", 0.0f, waterMax, water);
}

// With no bound paint engine the step draws nothing. Otherwise the engine gets the current target
// fields: mSize is passed as the radius, and mFirstDab is the flag the engine uses to choose its
// first-dab fill.
void BrushOsmelPaintInterface::ApplyEngineStep()
{
    if (!mpPaintEngine)
        return;
    mpPaintEngine->Draw(mDabX, mDabY, GetPaintColor(), *mpPoints, mSize, mFirstDab, mMixRatio, mPickRatio, mOpacity,
                        mAddWater, mForce, mSpread);
}

ParameterFloat* BrushOsmelPaintInterface::GetSizeParameter()
{
    return mParameters.GetFloat(Id::SIZE);
}

ParameterFloat* BrushOsmelPaintInterface::GetHardnessParameter()
{
    return mParameters.GetFloat(Id::HARDNESS);
}

// Replaces the previous stroke's cloned parameters with fresh clones of the live set.
void BrushOsmelPaintInterface::ApplyParameters()
{
    TakeSnapshot();
}

void BrushOsmelPaintInterface::UpdateParameterTargets()
{
    PushTargets();
}

// Reads the live parameter under its lock, not the mAddWater target field.
float BrushOsmelPaintInterface::ReadAddWater()
{
    return ReadFloat(Id::ADD_WATER);
}

float BrushOsmelPaintInterface::ReadMidRatio() const
{
    return ReadFloat(Id::MID_RATIO);
}

void BrushOsmelPaintInterface::SmudgeWithLinkedBrush()
{
    if (!mpLinkedSmudge)
        return;
    float const midRatio = mpLinkedSmudge->ReadFloat(BrushOsmelSmudgeParameterIds::MID_RATIO);
    float const volume = mpLinkedSmudge->ReadFloat(BrushOsmelSmudgeParameterIds::BLEND_VOLUME);
    mpLinkedSmudge->SmudgeDab(mDabX, mDabY, mLastDabX, mLastDabY, std::min(2.0f * mSmudge * mOpacity, 1.0f), mSize,
                              mFirstDab, midRatio, volume);
}

// Generates a paint type's constructor, which passes its tool id to the base, and its
// InitPaintParameters, which forwards the eleven range arguments unchanged to AddTypeParameters.
#define HALVANE_PAINT_TYPE_BODY(Name, toolId, ...)                                                       \
    Name::Name(Mouse const* mouse, int width, int height, Palette* palette)                              \
        : BrushOsmelPaintInterface(toolId, mouse, width, height, palette)                                \
    {}                                                                                                   \
    void Name::InitPaintParameters() { AddTypeParameters(__VA_ARGS__); }

// size, pressure, opacity (min, max, default each), ADD_WATER (max, default)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintWatercolor, ToolId::Enum(7), 2.0f, 75.0f, 30.5f, 0.25f, 1.2f, 0.67f, 0.01f,
                        0.1f, 0.05f, 0.4f, 0.158f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintAcrylic, ToolId::Enum(8), 2.0f, 75.0f, 30.5f, 0.15f, 1.2f, 0.67f, 0.01f, 1.0f,
                        0.75f, 0.1f, 0.015f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintInk, ToolId::Enum(9), 1.5f, 10.0f, 3.5f, 0.15f, 1.2f, 0.5f, 0.01f, 1.0f, 0.1f,
                        0.2f, 0.05f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintPencil, ToolId::Enum(10), 1.5f, 10.0f, 1.9f, 0.05f, 0.2f, 0.15f, 0.01f, 1.0f,
                        0.5f, 0.0f, 0.0f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintPastel, ToolId::Enum(11), 2.0f, 75.0f, 25.5f, 0.3f, 1.2f, 0.97f, 0.01f, 1.0f,
                        0.5f, 0.0f, 0.0f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintMarker, ToolId::Enum(12), 2.0f, 75.0f, 20.5f, 0.003f, 0.3f, 0.1f, 0.01f,
                        1.0f, 0.15f, 0.0f, 0.0f)
HALVANE_PAINT_TYPE_BODY(BrushOsmelPaintAirbrush, ToolId::Enum(13), 2.0f, 150.0f, 50.5f, 0.05f, 1.2f, 0.67f, 0.01f,
                        1.0f, 0.15f, 1.0f, 0.0f)
