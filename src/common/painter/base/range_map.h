#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

// Maps between the input side of a numeric parameter (what a slider or spin box shows) and its
// value side (what the parameter holds). "Min" and "max" are corresponding ends, not an order:
// either side may run downwards.
class RangeMap
{
public:
    virtual ~RangeMap() = default;

    virtual float OutToIn(float value) const = 0;
    virtual float InToOut(float input) const = 0;

    // A new map of the same kind with the same ends (and functions); its step is back to 1.
    virtual std::unique_ptr<RangeMap> Clone() const = 0;

    // Clamps r between the lower and upper of a and b; not-a-number goes to the lower end.
    static float Clamp(float r, float a, float b);

    float mInMin;
    float mInMax;
    float mOutMin;
    float mOutMax;
    float mStep = 1.0f;

protected:
    RangeMap(float inMin, float inMax, float outMin, float outMax);
    // A copy keeps the ends only: the step belongs to the owner's widget set-up.
    RangeMap(RangeMap const& other);
    RangeMap& operator=(RangeMap const&) = delete;
};

// Straight interpolation between the two ranges, clamped to the target range.
class RangeMapLinear : public RangeMap
{
public:
    RangeMapLinear(float inMin, float inMax, float outMin, float outMax);
    RangeMapLinear(RangeMapLinear const& other) = default;

    float OutToIn(float value) const override;
    float InToOut(float input) const override;
    std::unique_ptr<RangeMap> Clone() const override;
};

// Linear between the input range and the image of the value range under mFuncOutToIn;
// mFuncInToOut must undo mFuncOutToIn over that image.
class RangeMapNonLinear : public RangeMap
{
public:
    using Func = std::function<float(float)>;

    RangeMapNonLinear(float inMin, float inMax, float outMin, float outMax, Func funcInToOut,
                      Func funcOutToIn);
    RangeMapNonLinear(RangeMapNonLinear const& other) = default;

    float OutToIn(float value) const override;
    float InToOut(float input) const override;
    std::unique_ptr<RangeMap> Clone() const override;

    Func mFuncInToOut;
    Func mFuncOutToIn;
};

// in[<inMin>..<inMax>]->out[<outMin>..<outMax>]
std::ostream& operator<<(std::ostream& os, RangeMap const& map);
