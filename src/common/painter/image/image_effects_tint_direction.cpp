/*
 * Gives the text form of a stored tint direction, the name of its enumerator.
 */
#include "common/painter/image/image_effects_tint_direction.h"

std::string ImageEffectsTintDirection::ToString(int value)
{
    switch (value) {
    case DOWN:
        return "DOWN";
    case LEFT:
        return "LEFT";
    case RIGHT:
        return "RIGHT";
    default:
        return "UP";
    }
}
