/*
 * Instantiates the colour parameter templates once, for the byte-channel colour, and forwards the
 * constructor arguments unchanged to the target template.
 */
#include "common/painter/base/parameter_color.h"

template class Parameter_Impl<ParameterColor, ColorA<unsigned char>, ParameterType::COLOR>;
template class Parameter_Impl_Target<ParameterColor, ColorA<unsigned char>, ParameterType::COLOR>;

ParameterColor::ParameterColor(ColorA<unsigned char>* target, int id, std::string name,
                               ColorA<unsigned char> value)
    : Parameter_Impl_Target(target, id, name, value)
{}

ParameterColor::~ParameterColor() = default;
