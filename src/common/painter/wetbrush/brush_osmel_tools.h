#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/wetbrush/brush_osmel.h"
#include "common/painter/wetbrush/brush_osmel_parameter_sets.h"

#include <deque>
#include <vector>

class BrushOsmelBlendEngine;
class BrushOsmelBlowEngine;
class BrushOsmelDryEngine;
class BrushOsmelEraserEngine;
class BrushOsmelSmudgeEngine;
class BrushOsmelWetEngine;

// The six wet-media tool brushes: smudge, eraser, blend, blow, wet and dry. Each hands every dab
// to its own dab engine; all but the smudge brush prepare the dab again when size, opacity,
// pressure or hardness change.

struct BrushOsmelSmudgeParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, MID_RATIO, BLEND_VOLUME, BLENDING_MODE };
};
struct BrushOsmelEraserParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, ADD_WATER, BLENDING_MODE };
};
struct BrushOsmelBlendParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, STRENGTH };
};
struct BrushOsmelBlowParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, STRENGTH, MAX_LIMIT, SMUDGE };
};
struct BrushOsmelWetParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, ADD_WATER, BLENDING_MODE };
};
struct BrushOsmelDryParameterIds
{
    enum Enum { SIZE = 0, OPACITY, HARDNESS, PRESSURE, STEP, BLENDING_MODE };
};

// What the six share: the parameter sets, the snapshot and the size and hardness getters.
template <typename Ids> class BrushOsmelToolBrush : public BrushOsmel, public BrushOsmelParameterSets<typename Ids::Enum>
{
public:
    using BrushOsmel::BrushOsmel;
    ParameterFloat* GetSizeParameter() override { return this->mParameters.GetFloat(Ids::SIZE); }
    ParameterFloat* GetHardnessParameter() override { return this->mParameters.GetFloat(Ids::HARDNESS); }
    void ApplyParameters() override { this->TakeSnapshot(); }
    // Pushes every value and prepares the dab again when size, opacity, pressure or hardness
    // changed.
    void UpdateParameterTargets() override
    {
        bool changed = false;
        for (auto id : {Ids::SIZE, Ids::OPACITY, Ids::PRESSURE, Ids::HARDNESS})
            if (this->mParameters.GetFloat(id)->Changed()) {
                changed = true;
                break;
            }
        this->PushTargets();
        if (changed)
            PrerenderBrush();
    }

protected:
    // SIZE, OPACITY, HARDNESS, PRESSURE and STEP with the brush's ranges.
    void AddCommon(char const* prefix, float opacityMin, float opacity, float pressureMin, float pressureMax,
                   float pressure)
    {
        std::string const p(prefix);
        this->AddFloat(&mSize, Ids::SIZE, (p + "SIZE").c_str(), 2.0f, 100.0f, 30.5f);
        this->AddFloat(&mOpacity, Ids::OPACITY, (p + "OPACITY").c_str(), opacityMin, 1.0f, opacity);
        this->AddFloat(&mHardness, Ids::HARDNESS, (p + "HARDNESS").c_str(), 0.0f, 5.0f, 3.0f);
        this->AddFloat(&mPaintPressure, Ids::PRESSURE, (p + "PRESSURE").c_str(), pressureMin, pressureMax, pressure);
        this->AddFloat(&mDabSpacing, Ids::STEP, (p + "STEP").c_str(), 1.0f, 100.0f, 1.0f);
    }
    void AddBlendingMode(typename Ids::Enum id, char const* name);
};

class BrushOsmelSmudge : public BrushOsmelToolBrush<BrushOsmelSmudgeParameterIds>
{
public:
    BrushOsmelSmudge(Mouse const* mouse, int width, int height, Palette* palette);
    void FinishStroke() override;
    void ApplyEngineStep() override;
    // Clears the dab and pick-up buffers before a new size is pushed; nothing else prepares.
    void UpdateParameterTargets() override;
    void SmudgeDab(int x, int y, int prevX, int prevY, float opacity, float size, bool firstDab, float midRatio,
                   float blendVolume);

    float mMidRatio = 0.0f;
    float mBlendVolume = 0.0f;
    BrushOsmelSmudgeEngine* mpEngine = nullptr;
};

class BrushOsmelEraser : public BrushOsmelToolBrush<BrushOsmelEraserParameterIds>
{
public:
    BrushOsmelEraser(Mouse const* mouse, int width, int height, Palette* palette);
    void ApplyEngineStep() override;

    float mAddWater = 0.0f;
    BrushOsmelEraserEngine* mpEngine = nullptr;
};

class BrushOsmelBlend : public BrushOsmelToolBrush<BrushOsmelBlendParameterIds>
{
public:
    BrushOsmelBlend(Mouse const* mouse, int width, int height, Palette* palette);
    void ApplyEngineStep() override;

    float mStrength = 0.0f;
    BrushOsmelBlendEngine* mpEngine = nullptr;
};

// The pointer positions' mean over a blow brush's history.
struct BlowPointerMean
{
    explicit BlowPointerMean(class BrushOsmelBlow const& brush);
    bool valid = false;
    float x = 0.0f;
    float y = 0.0f;
};

// Points of a grid filling the brush's cursor disk.
struct BlowDiskSamples
{
    BlowDiskSamples(BrushOsmel const& brush, float centreX, float centreY, float factor);
    float spacing = 0.0f;
    std::vector<Coord2d<float>> points;
};

class BrushOsmelBlow : public BrushOsmelToolBrush<BrushOsmelBlowParameterIds>
{
public:
    BrushOsmelBlow(Mouse const* mouse, int width, int height, Palette* palette);
    void ApplyEngineStep() override;
    void RecordPointer(Coord2d<float> const& position);
    // The live MAX_LIMIT, which the GUI thread may change at any time.
    float ReadMaxLimit() const { return ReadFloat(BrushOsmelBlowParameterIds::MAX_LIMIT); }

    float mStrength = 0.0f;
    float mMaxLimit = 0.0f;
    float mSmudge = 0.0f;
    BrushOsmelBlowEngine* mpEngine = nullptr;
    std::deque<Coord2d<float>> mPointerHistory;

protected:
    bool HasTail() const override { return false; }
};

class BrushOsmelWet : public BrushOsmelToolBrush<BrushOsmelWetParameterIds>
{
public:
    BrushOsmelWet(Mouse const* mouse, int width, int height, Palette* palette);
    void ApplyEngineStep() override;
    void SmudgeWithLinkedBrush();

    float mAddWater = 0.0f;
    float mLinkedSmudgeOpacity = 1.0f;
    BrushOsmelWetEngine* mpEngine = nullptr;
    BrushOsmelSmudge* mpLinkedSmudge = nullptr;

protected:
    bool HasTail() const override { return false; }
};

class BrushOsmelDry : public BrushOsmelToolBrush<BrushOsmelDryParameterIds>
{
public:
    BrushOsmelDry(Mouse const* mouse, int width, int height, Palette* palette);
    void ApplyEngineStep() override;

    BrushOsmelDryEngine* mpEngine = nullptr;

protected:
    bool HasTail() const override { return false; }
};
