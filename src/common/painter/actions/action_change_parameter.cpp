/*
 * Explicit instantiations for the eight parameter kinds, matching the extern template declarations
 * in the header, so that other files use these instead of making their own.
 */
#include "common/painter/actions/action_change_parameter.h"

template class ActionChangeParameter<ParameterInt, int>;
template class ActionChangeParameter<ParameterFloat, float>;
template class ActionChangeParameter<ParameterBool, bool>;
template class ActionChangeParameter<ParameterEnum, int>;
template class ActionChangeParameter<ParameterColor, ColorA<unsigned char>>;
template class ActionChangeParameter<ParameterString, std::string>;
template class ActionChangeParameter<ParameterCoord2f, Coord2d<float>>;
template class ActionChangeParameter<ParameterCoord2i, Coord2d<int>>;
