#pragma once

#include "common/painter/base/coord2d.h"
#include "common/painter/base/parameter_impl_target.h"

#include <string>

// A point setting of an owner over ints. Type checks know it; nothing creates one so far.
class ParameterCoord2i : public Parameter_Impl_Target<ParameterCoord2i, Coord2d<int>, ParameterType::COORD2I>
{
public:
    ParameterCoord2i(Coord2d<int>* target, int id, std::string name, Coord2d<int> value);
    ParameterCoord2i(ParameterCoord2i const& other) = default;
    ~ParameterCoord2i() override;
};

// A point setting of an owner over floats.
class ParameterCoord2f
    : public Parameter_Impl_Target<ParameterCoord2f, Coord2d<float>, ParameterType::COORD2F>
{
public:
    ParameterCoord2f(Coord2d<float>* target, int id, std::string name, Coord2d<float> value);
    ParameterCoord2f(ParameterCoord2f const& other) = default;
    ~ParameterCoord2f() override;
};

extern template class Parameter_Impl<ParameterCoord2i, Coord2d<int>, ParameterType::COORD2I>;
extern template class Parameter_Impl_Target<ParameterCoord2i, Coord2d<int>, ParameterType::COORD2I>;
extern template class Parameter_Impl<ParameterCoord2f, Coord2d<float>, ParameterType::COORD2F>;
extern template class Parameter_Impl_Target<ParameterCoord2f, Coord2d<float>, ParameterType::COORD2F>;
