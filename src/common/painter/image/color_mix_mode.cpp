/*
 * Maps each blending mode to the name stored in artwork files and back, through one table indexed
 * by the mode's value.
 */
#include "common/painter/image/color_mix_mode.h"

namespace
{

// Entry i is the name of the mode whose value is i.
const char* const kNames[ColorMixMode::COUNT] = {
    "NORMAL",     "ADDITIVE",    "SUBTRACTIVE",  "LINEAR_BURN", "DARKEN",     "LIGHTEN",
    "MULTIPLY",   "SCREEN",      "COLOR_DODGE",  "COLOR_BURN",  "OVERLAY",    "HARD_LIGHT",
    "SOFT_LIGHT", "VIVID_LIGHT", "LINEAR_LIGHT", "PIN_LIGHT",   "HARD_MIX",   "DIFFERENCE",
    "EXCLUSION",  "HUE",         "SATURATION",   "COLOR",       "LUMINOSITY",
};

} // namespace

std::string ColorMixMode::ToString(Enum mode)
{
    const int index = static_cast<int>(mode);
    // Values outside the table, which a cast can produce, give NORMAL's name instead of reading
    // past the table.
    if (index < 0 || index >= COUNT)
        return kNames[NORMAL];
    return kNames[index];
}

ColorMixMode::Enum ColorMixMode::FromString(std::string const& text)
{
    for (int i = 0; i < COUNT; ++i) {
        if (text == kNames[i])
            return static_cast<Enum>(i);
    }
    return NORMAL;
}
