/*
 * Maps each wave-type value to its enumerator's name through one switch, with a single fallback
 * branch for everything else.
 */
#include "halvane/lightfield/kestra_brush_parameter_ids.h"

std::string KestraBrushWaveType::ToString(int value)
{
    switch (value) {
    case CIRCLE1:
        return "CIRCLE1";
    case SQUARE:
        return "SQUARE";
    case VERTICAL:
        return "VERTICAL";
    case HORIZONTAL:
        return "HORIZONTAL";
    default:
        return "NONE";
    }
}
