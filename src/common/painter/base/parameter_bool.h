/*
 * Binds a bool parameter to an owner's variable through the shared target template; the extern
 * templates stop includers from instantiating it, so they use the copy in parameter_bool.cpp.
 */
#pragma once

#include "common/painter/base/parameter_impl_target.h"

#include <string>

// An on/off setting of an owner.
class ParameterBool : public Parameter_Impl_Target<ParameterBool, bool, ParameterType::BOOL>
{
public:
    ParameterBool(bool* target, int id, std::string name, bool value);
    ParameterBool(ParameterBool const& other) = default;
    ~ParameterBool() override;
};

extern template class Parameter_Impl<ParameterBool, bool, ParameterType::BOOL>;
extern template class Parameter_Impl_Target<ParameterBool, bool, ParameterType::BOOL>;
