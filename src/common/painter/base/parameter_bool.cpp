/*
 * Instantiates the bool parameter templates once for the program; the constructor forwards all its
 * arguments unchanged.
 */
#include "common/painter/base/parameter_bool.h"

template class Parameter_Impl<ParameterBool, bool, ParameterType::BOOL>;
template class Parameter_Impl_Target<ParameterBool, bool, ParameterType::BOOL>;

ParameterBool::ParameterBool(bool* target, int id, std::string name, bool value)
    : Parameter_Impl_Target(target, id, name, value)
{}

ParameterBool::~ParameterBool() = default;
