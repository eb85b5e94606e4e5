#pragma once

#include "common/painter/base/parameter_impl_target.h"

#include <memory>
#include <string>

// A float setting of an owner, often shown on another scale than it holds (0..1 as 0..100).
class ParameterFloat : public Parameter_Impl_Target_Number<ParameterFloat, float, ParameterType::FLOAT>
{
public:
    // Input and value range both min..max, step 1.
    ParameterFloat(float* target, int id, std::string name, float min, float max, float value);
    // Inputs inMin..inMax shown for values outMin..outMax, step 1.
    ParameterFloat(float* target, int id, std::string name, float inMin, float inMax, float outMin,
                   float outMax, float value);
    // Any kind of map, with the step it carries.
    ParameterFloat(float* target, int id, std::string name, std::unique_ptr<RangeMap> map, float value);
    ParameterFloat(ParameterFloat const& other) = default;
    ~ParameterFloat() override;

    // Input position given on the scale from..to (brush presets keep 0..100000).
    void SetValueInScaled(float x, float from, float to);
    // The stepped input position on the scale from..to.
    float GetValueInScaled(float from, float to) const;
};

extern template class Parameter_Impl<ParameterFloat, float, ParameterType::FLOAT>;
extern template class Parameter_Impl_Target<ParameterFloat, float, ParameterType::FLOAT>;
extern template class Parameter_Impl_Target_Number<ParameterFloat, float, ParameterType::FLOAT>;
