#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/image/color_a.h"
#include "common/painter/image/image_one_frame.h"

#include <QString>
#include <memory>
#include <vector>

class Image;
class Palette;
class QImage;

// The light-field render target. The field brush adds its light into a float buffer with a one-cell
// margin on every side; drawing scales each value by a norm that follows the buffer's running mean,
// picks a colour from the palette (or from the background fade in preview mode) and an opacity
// from the opacity curve, and overwrites the destination pixel with the premultiplied result.
class ImageOneFrameFloat : public ImageOneFrame
{
public:
    // Throws std::bad_alloc for a negative size or one whose buffer would not fit.
    ImageOneFrameFloat(int w, int h, Palette* palette);
    ~ImageOneFrameFloat() override;

    // Reallocates the zeroed buffer at (w + 2) x (h + 2) cells. On failure the image keeps its old
    // buffer and sizes.
    void Init(int w, int h) override;
    void Prepare() override {}
    BoundingBox<int> DrawStrokeOnImage(Image* image, int variant) override;
    // Overwrites mWidth x mHeight pixels of image (row length mWidth) and marks the whole image
    // dirty. An image too small to hold them is left alone.
    void DrawOnImage(Image* image, int variant, float opacity, float opacityRamp, float normMax,
                     bool recomputeNorm) override;
    BoundingBox<int> GetBoundingBox() override;
    // Every cell as text, a buffer row per line. The file is replaced whole or not at all.
    void DumpToFile(QString const& path) override;
    // Draws through the same steps into a 16-bit straight-alpha RGBA PNG at path, with colours and
    // opacities interpolated between neighbouring table entries. The file is replaced whole or
    // not at all.
    void RenderHighPrecision(float opacityRamp, float normMax, QString path) override;
    // Zeroes the buffer and restarts the norm.
    void Clear() override;
    int* GetPixelsIndices() override { return nullptr; }

    // Restarts the norm and keeps the buffer.
    void ResetNormMax();
    // Rebuilds the preview table: a fade from the background to a grey that stands out from it.
    void SetBackgroundColor(ColorAuc background);
    void ApplySqrtCurve();

    // Cell (cx, cy) of the buffer, 0 <= cx < mStride, 0 <= cy < mRows.
    float& Cell(int cx, int cy) { return mAccumulation[size_t(cy) * size_t(mStride) + size_t(cx)]; }

    std::unique_ptr<float[]> mAccumulation;
    float mNormMax = 0.1f;
    int mStride = 0;
    int mRows = 0;
    bool mFullResolution = true;
    bool mBackgroundPreview = false;
    std::vector<ColorAuc> mBackgroundColors;

private:
    template <bool HighPrecision, bool FullResolution, bool Preview>
    void DrawOnImage_Impl(Image* image, QImage* wide, float opacity, float opacityRamp, float normMax,
                          bool recomputeNorm);
    void FoldMargins();
    float ResetNormValue() const { return mFullResolution ? 0.01f : 0.1f; }
};
