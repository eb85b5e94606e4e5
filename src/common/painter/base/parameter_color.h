/*
 * Declares the colour parameter over ColorA<unsigned char>, bound to an owner's variable by the
 * shared target template; the extern declarations at the end send every includer to the single
 * instantiation in parameter_color.cpp.
 */
#pragma once

#include "common/painter/base/parameter_impl_target.h"
#include "common/painter/image/color_a.h"

#include <string>

// A straight-alpha colour setting of an owner.
class ParameterColor
    : public Parameter_Impl_Target<ParameterColor, ColorA<unsigned char>, ParameterType::COLOR>
{
public:
    ParameterColor(ColorA<unsigned char>* target, int id, std::string name, ColorA<unsigned char> value);
    ParameterColor(ParameterColor const& other) = default;
    ~ParameterColor() override;
};

extern template class Parameter_Impl<ParameterColor, ColorA<unsigned char>, ParameterType::COLOR>;
extern template class Parameter_Impl_Target<ParameterColor, ColorA<unsigned char>, ParameterType::COLOR>;
