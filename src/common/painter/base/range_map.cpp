/*
 * Implements the clamp that both maps share, the linear and function-based maps, and their text
 * form. Each direction interpolates proportionally between corresponding ends and clamps to the
 * target ends, whichever way they run. The non-linear map interpolates in the space of
 * mFuncOutToIn and carries the result back with mFuncInToOut. Clone goes through the copy
 * constructors, so mStep returns to its default.
 */
#include "common/painter/base/range_map.h"

#include <cmath>
#include <ostream>
#include <utility>

RangeMap::RangeMap(float inMin, float inMax, float outMin, float outMax)
    : mInMin(inMin)
    , mInMax(inMax)
    , mOutMin(outMin)
    , mOutMax(outMax)
{}

RangeMap::RangeMap(RangeMap const& other)
    : mInMin(other.mInMin)
    , mInMax(other.mInMax)
    , mOutMin(other.mOutMin)
    , mOutMax(other.mOutMax)
{}

float RangeMap::Clamp(float r, float a, float b)
{
    // Ordering a and b first makes ends given high-to-low clamp the same way: Clamp(5, 10, 0) sees
    // lower 0 and upper 10 and returns 5.
    float const lower = a < b ? a : b;
    float const upper = a < b ? b : a;
    // Every comparison with not-a-number is false, so without this test it would fall through to
    // the upper end.
    if (std::isnan(r) || r < lower)
        return lower;
    return r < upper ? r : upper;
}

// The interpolations run in double and round to float once; a zero-width source range gives an
// infinite or not-a-number quotient, which the clamp turns into an end of the target range.

RangeMapLinear::RangeMapLinear(float inMin, float inMax, float outMin, float outMax)
    : RangeMap(inMin, inMax, outMin, outMax)
{}

float RangeMapLinear::InToOut(float input) const
{
    // Example: in 0..100 and out 1..0, input 25 gives 1 + 0.25 * (0 - 1) = 0.75; input 150 gives
    // -0.5, which the clamp raises to 0.
    double const r = double(mOutMin) + (double(input) - double(mInMin)) / (double(mInMax) - double(mInMin)) *
                                           (double(mOutMax) - double(mOutMin));
    return Clamp(float(r), mOutMin, mOutMax);
}

float RangeMapLinear::OutToIn(float value) const
{
    double const r = double(mInMin) + (double(value) - double(mOutMin)) /
                                          (double(mOutMax) - double(mOutMin)) *
                                          (double(mInMax) - double(mInMin));
    return Clamp(float(r), mInMin, mInMax);
}

std::unique_ptr<RangeMap> RangeMapLinear::Clone() const
{
    return std::make_unique<RangeMapLinear>(*this);
}

RangeMapNonLinear::RangeMapNonLinear(float inMin, float inMax, float outMin, float outMax, Func funcInToOut,
                                     Func funcOutToIn)
    : RangeMap(inMin, inMax, outMin, outMax)
    , mFuncInToOut(std::move(funcInToOut))
    , mFuncOutToIn(std::move(funcOutToIn))
{}

float RangeMapNonLinear::InToOut(float input) const
{
    // The input is placed linearly between the function-space ends b and a and clamped there, so
    // mFuncInToOut only receives points inside that image.
    float const a = mFuncOutToIn(mOutMax);
    float const b = mFuncOutToIn(mOutMin);
    double const r = double(b) + ((double(input) - double(mInMin)) / (double(mInMax) - double(mInMin))) *
                                     (double(a) - double(b));
    return mFuncInToOut(Clamp(float(r), b, a));
}

float RangeMapNonLinear::OutToIn(float value) const
{
    float const a = mFuncOutToIn(mOutMax);
    float const b = mFuncOutToIn(mOutMin);
    // The value goes through mFuncOutToIn first, and its share of the way from b to a becomes its
    // share of the input range.
    float const e = mFuncOutToIn(value);
    double const r = double(mInMin) +
                     (double(mInMax) - double(mInMin)) * ((double(e) - double(b)) / (double(a) - double(b)));
    return Clamp(float(r), mInMin, mInMax);
}

std::unique_ptr<RangeMap> RangeMapNonLinear::Clone() const
{
    return std::make_unique<RangeMapNonLinear>(*this);
}

std::ostream& operator<<(std::ostream& os, RangeMap const& map)
{
    return os << "in[" << double(map.mInMin) << ".." << double(map.mInMax) << "]->out[" << double(map.mOutMin)
              << ".." << double(map.mOutMax) << "]";
}
