#pragma once

#include "common/painter/base/parameters.h"
#include "common/painter/image/color_a.h"

#include <QObject>
#include <string>

// The ids of the simulation's tuning values. Gaps are ids that no parameter uses.
struct FluidParameterIds
{
    enum Enum
    {
        mPaperFilename = 0,
        mPaperTile = 1,
        mPaperVisible = 2,
        mPaperColor = 3,
        mPaused = 4,
        dryme = 5,
        drymeSub = 6,
        drymeEdge = 7,
        drymeStruct = 8,
        wetme = 9,
        wetWater = 10,
        dryTotal = 11,
        force = 12,
        smoothCycles = 13,
        diffuseUV = 14,
        flowStart = 17,
        flowDry = 18,
        flowMax = 19,
        massMax = 20,
        projectCycles = 21,
        projectForce = 22,
        paperStruct = 23,
        paintStruct = 26,
        paintStructLimit = 27,
        plaster = 30,
        plasterBlendSpeed = 31,
        plasterLimit = 32,
        plasterPaintLimit = 33,
        plasterFlowLimit = 34,
        plasterShiness = 35,
        plasterContrastLimit = 36,
        renderPaintContrast = 37,
        renderPaintLightness = 38,
        renderPaperContrast = 39,
        renderPaperLightness = 40,
        renderPaperMultiplier = 41,
        massLimit = 42,
        massLimit2 = 43,
        maxDiffuseUV = 44,
        maxLimitUV = 45,
        paintStepMax = 46,
        structToBrush = 47,
        blendMidRatio = 48,
        showWater = 50,
        tiltSpeedX = 53,
        tiltSpeedY = 54,
        waterSpeed = 55,
    };
};

// The one set of tuning values of the wet-media simulation. The kernels read the plain members;
// everyone else reaches the same values as parameters. A parameter reaches its member only when
// the engine copies the table before a step, so a change made during a step acts from the next.
class FluidParams : public QObject
{
    Q_OBJECT
public:
    // The default paper image; an empty paper name is replaced by it.
    static char const* const kDefaultPaper;

    FluidParams();
    ~FluidParams() override;

    // Every parameter but the paper name and colour back to its default; objects and their
    // registrations are kept. Re-reads the texture strength setting.
    void Init();
    // Trades drying smoothness against cost by the largest velocity component seen.
    void UpdateDryingRates(float largestDisplacement);

    Parameters<FluidParameterIds::Enum>& GetParameters() { return mParameters; }
    Parameters<FluidParameterIds::Enum> const& GetParameters() const { return mParameters; }

    Parameters<FluidParameterIds::Enum> mParameters;

    std::string mPaperFilename;
    bool mPaperTile = true;
    bool mPaperVisible = true;
    ColorAuc mPaperColor;
    bool mPaused = false;
    float mDryingInterval = 4.0f;
    float mVelocityInterval = 4.0f;

    float dryme = 0;
    float drymeSub = 0;
    float drymeEdge = 0;
    float drymeStruct = 0;
    float wetme = 0;
    float wetWater = 0;
    float dryTotal = 0;
    float force = 0;
    float smoothCycles = 0;
    float diffuseUV = 0;

    // Read by the SIMD engine only; nothing here changes them after construction.
    float mNoiseAmplitude = 0;
    float mNoiseOffset = 0;

    float flowStart = 0;
    float flowDry = 0;
    int flowMax = 0;
    float massMax = 0;
    int projectCycles = 0;
    float projectForce = 0;
    float paperStruct = 0;

    float mPaperHeightOffset = 0;
    float mPaperHeightScale = 1.0f;

    float paintStruct = 0;
    float mPaintStructClamp = 0;
    float paintStructLimit = 0;
    int mPressureRadius = 0;
    float mPressureFactor = 0;

    bool plaster = false;
    float plasterBlendSpeed = 0;
    float plasterLimit = 0;
    float plasterPaintLimit = 0;
    float plasterFlowLimit = 0;
    float plasterShiness = 0;
    float plasterContrastLimit = 0;
    float mPlasterLightness = 0;
    float mReliefBlurMix = 0;

    float renderPaintContrast = 0;
    float renderPaintLightness = 0;
    float renderPaperContrast = 0;
    float renderPaperLightness = 0;
    float renderPaperMultiplier = 0;
    float massLimit = 0;
    float massLimit2 = 0;
    float maxDiffuseUV = 0;
    float maxLimitUV = 0;
    int paintStepMax = 0;
    float structToBrush = 0;
    float blendMidRatio = 0;

    bool mForceDrying = false;
    bool showWater = false;
    bool mEvaporation = true;
    bool mBrushFlag = true;

    float tiltSpeedX = 0;
    float tiltSpeedY = 0;
    float waterSpeed = 0;

private:
    void SetOrCreateFloat(FluidParameterIds::Enum id, char const* name, float* target, float min, float max,
                          float value);
    void SetOrCreateInt(FluidParameterIds::Enum id, char const* name, int* target, int min, int max, int value);
    void SetOrCreateBool(FluidParameterIds::Enum id, char const* name, bool* target, bool value);
};
