#pragma once

// Ids of the light-field set's parameters (50..62) and of each field's own parameters (63..66).
// The artwork file, the panels and the timeline bind to these numbers.
struct KestraFieldsParameterIds
{
    enum Enum
    {
        COUNT = 50,
        OPACITY = 51,
        TARGET_ITERATIONS = 52,
        TARGET_ITERATIONS_OVERRIDE = 53,
        DO_TINT = 54,
        DO_GLOW = 55,
        DO_BLUR = 56,
        TINT_STRENGTH = 57,
        TINT_DIRECTION = 58,
        TINT_COLOR = 59,
        GLOW_STRENGTH = 60,
        GLOW_RADIUS = 61,
        BLUR_RADIUS = 62,
        FIELD_POS = 63,
        FIELD_MASS = 64,
        FIELD_DIST_Z = 65,
        FIELD_DIST_LENGTH = 66,
    };
};
