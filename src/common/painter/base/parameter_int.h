#pragma once

#include "common/painter/base/parameter_impl_target.h"

#include <string>

// An integer setting of an owner, shown on a slider over the same range it holds.
class ParameterInt : public Parameter_Impl_Target_Number<ParameterInt, int, ParameterType::INT>
{
public:
    // Input and value range both min..max, step 1; value is stored as given, not clamped.
    ParameterInt(int* target, int id, std::string name, int min, int max, int value);
    ParameterInt(ParameterInt const& other) = default;
    ~ParameterInt() override;
};

extern template class Parameter_Impl<ParameterInt, int, ParameterType::INT>;
extern template class Parameter_Impl_Target<ParameterInt, int, ParameterType::INT>;
extern template class Parameter_Impl_Target_Number<ParameterInt, int, ParameterType::INT>;
