#pragma once

#include <string>

// Ids of the field brush's parameters, which a light-field set carries with it.
struct KestraBrushParameterIds
{
    enum Enum
    {
        VARIATIONS_TYPE = 0,
        VARIATIONS_NUMBER = 1,
        VARIATIONS_SCALE = 2,
        WAVE_TYPE = 3,
        WAVE_LENGTH = 4,
        WAVE_AMPLITUDE = 5,
    };
};

// Which row of the step-scale table the render's generations walk through.
struct KestraBrushVariationsType
{
    enum Enum : int
    {
        RANDOM = 0,
        UNIFORM = 1,
    };
};

// How the distance between a point and a field is rippled before it attracts.
struct KestraBrushWaveType
{
    enum Enum : int
    {
        NONE = 0,
        CIRCLE1 = 1,
        SQUARE = 2,
        VERTICAL = 3,
        HORIZONTAL = 4,
    };

    // "CIRCLE1", "SQUARE", "VERTICAL" or "HORIZONTAL" for 1..4; "NONE" for 0 and every other value.
    static std::string ToString(int value);
};
