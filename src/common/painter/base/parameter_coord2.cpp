/*
 * Instantiates the shared parameter templates once for each point type, int and float, to match
 * the header's extern declarations. Each class gets a constructor that forwards target, id, name
 * and initial value unchanged.
 */
#include "common/painter/base/parameter_coord2.h"

template class Parameter_Impl<ParameterCoord2i, Coord2d<int>, ParameterType::COORD2I>;
template class Parameter_Impl_Target<ParameterCoord2i, Coord2d<int>, ParameterType::COORD2I>;
template class Parameter_Impl<ParameterCoord2f, Coord2d<float>, ParameterType::COORD2F>;
template class Parameter_Impl_Target<ParameterCoord2f, Coord2d<float>, ParameterType::COORD2F>;

ParameterCoord2i::ParameterCoord2i(Coord2d<int>* target, int id, std::string name, Coord2d<int> value)
    : Parameter_Impl_Target(target, id, name, value)
{}

ParameterCoord2i::~ParameterCoord2i() = default;

ParameterCoord2f::ParameterCoord2f(Coord2d<float>* target, int id, std::string name, Coord2d<float> value)
    : Parameter_Impl_Target(target, id, name, value)
{}

ParameterCoord2f::~ParameterCoord2f() = default;
