/*
 * Common state of the one-frame stroke images: the constructor builds the opacity curve, Init
 * resets sizes and mix mode and allocates a black Kestra palette that UpdateKestraPalette
 * recolours from the linked palette, and the iterator bounds the subclass's index list.
 */
#include "common/painter/image/image_one_frame.h"

#include "common/painter/image/color_conversions.h"
#include "common/painter/image/palette.h"

#include <algorithm>
#include <cmath>

ImageOneFrame::ImageOneFrame(int, int, Palette* palette)
    : mpPalette(palette)
    , mOpacityTable(new float[OPACITY_TABLE_SIZE])
{
    // t[n] approaches 1 - 0.9999^n; each step is taken in double and stored in single precision.
    mOpacityTable[0] = 0.0f;
    // t[1] = 0.0001 and t[2] = 0.00019999; near the last entry the curve is within about 5e-5 of
    // 1.
    for (int n = 0; n + 1 < OPACITY_TABLE_SIZE; ++n)
        mOpacityTable[n + 1] = float(double(mOpacityTable[n]) * 0.9999 + 0.0001);
}

ImageOneFrame::~ImageOneFrame() = default;

void ImageOneFrame::Init(int w, int h)
{
    mWidth = mFullWidth = w;
    mHeight = mFullHeight = h;
    mScale = 1.0f;
    mMixMode = ImageOneFrameMixMode::NONE;
    // Replaces any earlier table with zeros, so a recolour must follow each Init.
    mKestraPalette.reset(new unsigned char[KESTRA_PALETTE_SIZE * 3]());
}

void ImageOneFrame::SetBoundingBox(int x0, int y0, int x1, int y1)
{
    mDrawingBox = BoundingBox<int>(x0, y0, x1, y1);
    // Both ends are inclusive: x0 = 2 and x1 = 5 give a width of 4; an inverted box counts as
    // empty.
    if (x0 <= x1 && y0 <= y1) {
        mDrawingBoxWidth = x1 - x0 + 1;
        mDrawingBoxHeight = y1 - y0 + 1;
    } else {
        mDrawingBoxWidth = 0;
        mDrawingBoxHeight = 0;
    }
}

void ImageOneFrame::SetMixMode(ImageOneFrameMixMode::Enum mode)
{
    // A count of 1 means an empty list, as entry 0 is unused.
    mPixelsIndicesCount = 1;
    mMixMode = mode;
}

void ImageOneFrame::UpdateKestraPalette(float, float, float, float)
{
    if (!mpPalette || !mKestraPalette)
        return;
    // Hue and saturation of the palette entry, lightness from a fourth-root ramp running from 1 at
    // the first entry down to 0.1 at the last.
    auto f = [](float x) { return 426.0f - 50.0f * std::pow(x, 0.25f); };
    const float last = f(3319.0f);
    const float range = f(120.0f) - last;
    // A palette shorter than the table leaves the remaining entries as they were.
    const int count = std::min(KESTRA_PALETTE_SIZE, int(mpPalette->mColors.size()));
    for (int i = 0; i < count; ++i) {
        const ColorAuc c = mpPalette->mColors[size_t(i)];
        float hue, saturation, lightness;
        rgb_to_hsl<unsigned char>(c.r, c.g, c.b, &hue, &saturation, &lightness);
        // i = 0 reads f(120), so the ratio is 1 and the lightness 1; i = 3199 reads f(3319), so
        // the ratio is 0 and the lightness 0.1; the clamp keeps float rounding inside that range.
        lightness = std::min(1.0f, std::max(0.1f, 0.1f + 0.9f * (f(float(i + 120)) - last) / range));
        unsigned char* out = &mKestraPalette[size_t(i) * 3];
        hsl_to_rgb<unsigned char>(hue, saturation, lightness, &out[2], &out[1], &out[0]);
    }
}

ImageOneFrame_PixelsIndicesIterator::ImageOneFrame_PixelsIndicesIterator(ImageOneFrame* frame)
    : mpFrame(frame)
    , mWidth(frame->mWidth)
    , mHeight(frame->mHeight)
{
    mpBegin = frame->GetPixelsIndices();
    // With a count of 1, mpLast equals mpBegin and ForEach visits nothing.
    mpLast = mpBegin ? mpBegin + (frame->mPixelsIndicesCount - 1) : nullptr;
}
