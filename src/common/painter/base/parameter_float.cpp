/*
 * Builds float parameters on range maps and converts input positions to and from any outer scale,
 * doing the arithmetic in double so that large scales such as 0..100000 keep their precision.
 */
#include "common/painter/base/parameter_float.h"

#include <utility>

template class Parameter_Impl<ParameterFloat, float, ParameterType::FLOAT>;
template class Parameter_Impl_Target<ParameterFloat, float, ParameterType::FLOAT>;
template class Parameter_Impl_Target_Number<ParameterFloat, float, ParameterType::FLOAT>;

// Input range and value range are the same, so the linear map shows the stored value as its input.
ParameterFloat::ParameterFloat(float* target, int id, std::string name, float min, float max, float value)
    : Parameter_Impl_Target_Number(target, id, name, value,
                                   std::make_unique<RangeMapLinear>(min, max, min, max))
{}

ParameterFloat::ParameterFloat(float* target, int id, std::string name, float inMin, float inMax,
                               float outMin, float outMax, float value)
    : Parameter_Impl_Target_Number(target, id, name, value,
                                   std::make_unique<RangeMapLinear>(inMin, inMax, outMin, outMax))
{}

ParameterFloat::ParameterFloat(float* target, int id, std::string name, std::unique_ptr<RangeMap> map,
                               float value)
    : Parameter_Impl_Target_Number(target, id, name, value, std::move(map))
{}

ParameterFloat::~ParameterFloat() = default;

void ParameterFloat::SetValueInScaled(float x, float from, float to)
{
    RangeMap const& map = *mpRangeMap;
    // Maps linearly from from..to onto the map's input range: with from 0, to 100000 and input
    // range 0..100, an x of 25000 gives 25.
    double const input = double(map.mInMin) + (double(x) - double(from)) / (double(to) - double(from)) *
                                                  (double(map.mInMax) - double(map.mInMin));
    // Out-of-scale positions are clamped, so an x of 120000 ends at the input maximum of 100.
    SetValueIn(RangeMap::Clamp(float(input), map.mInMin, map.mInMax));
}

float ParameterFloat::GetValueInScaled(float from, float to) const
{
    RangeMap const& map = *mpRangeMap;
    float const e = GetValueIn();
    // The inverse of SetValueInScaled: input 25 on 0..100 returns 25000 on 0..100000.
    double const r = double(from) + (double(e) - double(map.mInMin)) /
                                        (double(map.mInMax) - double(map.mInMin)) *
                                        (double(to) - double(from));
    return RangeMap::Clamp(float(r), from, to);
}
