/*
 * Maps a mode chosen at run time to the matching compile-time rule BlendMode<Mode>::Mix, with one
 * case for each enumerator. A value that matches no case falls through the switch into the NORMAL
 * rule, so every call blends the pixel in some mode.
 */
#include "common/painter/image/blend_modes.h"

void blend_pixel(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity,
                 ColorMixMode::Enum mode)
{
    // Each case returns at once, so only an unmatched value reaches the NORMAL fallback after the
    // switch. A new enumerator needs its own case here and a BlendMode specialisation, or it
    // silently blends as NORMAL.
    switch (mode) {
    // Example: opaque red (r 255, a 255) at opacity 0.5 over opaque black. ApplyOpacity rounds
    // 127.5 up to 128, giving r 128 and a 128. The channel is 0 * (1 - as) + 128 = 128, and the
    // alpha is min(255, 127 + 128) = 255. The result is r 128 at full alpha.
    case ColorMixMode::NORMAL:
        BlendMode<ColorMixMode::NORMAL>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::ADDITIVE:
        BlendMode<ColorMixMode::ADDITIVE>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::SUBTRACTIVE:
        BlendMode<ColorMixMode::SUBTRACTIVE>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::LINEAR_BURN:
        BlendMode<ColorMixMode::LINEAR_BURN>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::DARKEN:
        BlendMode<ColorMixMode::DARKEN>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::LIGHTEN:
        BlendMode<ColorMixMode::LIGHTEN>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::MULTIPLY:
        BlendMode<ColorMixMode::MULTIPLY>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::SCREEN:
        BlendMode<ColorMixMode::SCREEN>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::COLOR_DODGE:
        BlendMode<ColorMixMode::COLOR_DODGE>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::COLOR_BURN:
        BlendMode<ColorMixMode::COLOR_BURN>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::OVERLAY:
        BlendMode<ColorMixMode::OVERLAY>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::HARD_LIGHT:
        BlendMode<ColorMixMode::HARD_LIGHT>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::SOFT_LIGHT:
        BlendMode<ColorMixMode::SOFT_LIGHT>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::VIVID_LIGHT:
        BlendMode<ColorMixMode::VIVID_LIGHT>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::LINEAR_LIGHT:
        BlendMode<ColorMixMode::LINEAR_LIGHT>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::PIN_LIGHT:
        BlendMode<ColorMixMode::PIN_LIGHT>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::HARD_MIX:
        BlendMode<ColorMixMode::HARD_MIX>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::DIFFERENCE:
        BlendMode<ColorMixMode::DIFFERENCE>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::EXCLUSION:
        BlendMode<ColorMixMode::EXCLUSION>::Mix(dst, src, opacity);
        return;
    // The four HSV modes go through HsvMix, which never changes the destination's alpha. A
    // transparent destination therefore stays transparent, with its colour bytes set to 0.
    case ColorMixMode::HUE:
        BlendMode<ColorMixMode::HUE>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::SATURATION:
        BlendMode<ColorMixMode::SATURATION>::Mix(dst, src, opacity);
        return;
    case ColorMixMode::COLOR:
        BlendMode<ColorMixMode::COLOR>::Mix(dst, src, opacity);
        return;
    // Takes the value from the source and keeps the destination's hue and saturation.
    case ColorMixMode::LUMINOSITY:
        BlendMode<ColorMixMode::LUMINOSITY>::Mix(dst, src, opacity);
        return;
    }
    // Not a mode (e.g. read from a damaged file): blend as NORMAL rather than not at all.
    BlendMode<ColorMixMode::NORMAL>::Mix(dst, src, opacity);
}
