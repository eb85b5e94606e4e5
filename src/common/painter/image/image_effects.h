#pragma once

#include "common/painter/base/range_map.h"

class Image;

// The filters applied to finished renders: a box blur in place and an additive glow. Their working
// memory is process-wide and kept between calls, so a filter run after every render pass does not
// allocate. The filters take no lock: callers run FastBlur, Glow and the resets one at a time.
class ImageEffects
{
public:
    // The largest blur radius; larger ones blur as this one.
    static constexpr int kMaxRadius = 50;

    static ImageEffects& Instance();

    // Box blur with a window of 2 * radius + 1 pixels in each direction, edge pixels repeated
    // outside the image, each of the two passes rounding down. A null image releases the working
    // buffers; a radius of 0 or less does nothing.
    static void FastBlur(Image* image, int radius);
    // Adds strength times the twice-blurred image to the image, byte by byte, saturating at 255.
    // A null image releases the glow image and the blur buffers.
    static void Glow(Image* image, float strength, int radius);

    static void ResetFastBlur();
    static void ResetGlow();
    // For a caller that applies glow and blur after each pass: gives back the memory of a filter
    // that is off (a 4000 x 3000 picture keeps about 48 MB in each). The blur buffers stay while
    // glow is on, as the glow blurs with them; the glow image goes only when there is one, since
    // its reset drops the blur buffers too, which a blur that is on would remake on every pass.
    static void ReleaseUnused(bool glowOn, bool blurOn);
    static bool HoldsGlowImage();
    static bool HoldsBlurBuffers();

    // Slider positions of the effect dialogs to glow strength and to glow or blur radius.
    RangeMapLinear mStrengthMap;
    RangeMapLinear mRadiusMap;

private:
    ImageEffects();
    ImageEffects(ImageEffects const&) = delete;
    ImageEffects& operator=(ImageEffects const&) = delete;
};
