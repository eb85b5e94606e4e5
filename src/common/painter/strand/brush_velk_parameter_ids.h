/*
 * Numeric keys naming each strand brush parameter in the live parameter set and the per-mode
 * presets.
 */
#pragma once

struct BrushVelkParameterIds
{
    enum Enum
    {
        DO_FILL = 0,
        DO_FILL_POLYGONS = 1,
        FILL_POLYGONS_DETAIL = 2,
        FADE = 3,
        DETAIL = 4,
        OPACITY = 5,
        USE_SPLINES = 6,
        STEP = 7,
        USE_ANTI_ALIASING = 8,
        BLENDING_MODE = 9,
        DRAW_STRINGS = 10,
    };
};
