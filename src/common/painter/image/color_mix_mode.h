#pragma once

#include <string>

// The blending modes of layers and bitmap dabs. Artwork files store a mode by its name.
struct ColorMixMode
{
    enum Enum : int
    {
        NORMAL = 0,
        ADDITIVE = 1,
        SUBTRACTIVE = 2,
        LINEAR_BURN = 3,
        DARKEN = 4,
        LIGHTEN = 5,
        MULTIPLY = 6,
        SCREEN = 7,
        COLOR_DODGE = 8,
        COLOR_BURN = 9,
        OVERLAY = 10,
        HARD_LIGHT = 11,
        SOFT_LIGHT = 12,
        VIVID_LIGHT = 13,
        LINEAR_LIGHT = 14,
        PIN_LIGHT = 15,
        HARD_MIX = 16,
        DIFFERENCE = 17,
        EXCLUSION = 18,
        HUE = 19,
        SATURATION = 20,
        COLOR = 21,
        LUMINOSITY = 22
    };

    // Number of modes; the values run from 0 to COUNT - 1.
    static constexpr int COUNT = 23;

    // The mode's name; any value outside the enumeration gives "NORMAL".
    static std::string ToString(Enum mode);
    // The mode whose name equals text exactly (case-sensitive); any other text gives NORMAL.
    static Enum FromString(std::string const& text);
};
