/*
 * Instantiates the three parameter templates once for ParameterInt and builds its linear range
 * map, in which input positions and values both span min..max.
 */
#include "common/painter/base/parameter_int.h"

#include <utility>

template class Parameter_Impl<ParameterInt, int, ParameterType::INT>;
template class Parameter_Impl_Target<ParameterInt, int, ParameterType::INT>;
template class Parameter_Impl_Target_Number<ParameterInt, int, ParameterType::INT>;

// Passing the same two ends for both sides makes the input position equal to the value.
ParameterInt::ParameterInt(int* target, int id, std::string name, int min, int max, int value)
    : Parameter_Impl_Target_Number(
          target, id, name, value,
          std::make_unique<RangeMapLinear>(float(min), float(max), float(min), float(max)))
{}

ParameterInt::~ParameterInt() = default;
