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
    // As DrawOnImage, for a caller that asks for the same picture in the same image again and again
    // (a composition wanted by a change elsewhere). When the buffer, every input of the drawing and
    // the image are those of the last call, the picture is not computed again: only the pixels of
    // image that no longer hold it are written, and only their box is marked dirty. Otherwise it
    // draws as DrawOnImage and keeps a copy of the picture for the next call.
    // A caller that hears of every change to image may pass the box where it changed since the
    // last call: only that part is then compared with the picture.
    void DrawOnImageReusing(Image* image, int variant, float opacity, float opacityRamp, float normMax,
                            bool recomputeNorm, BoundingBox<int> const* changedSince = nullptr);
    // The next DrawOnImageReusing draws in full.
    void ForgetDrawing();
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
    // The inputs of a drawing besides the buffer, compared bit for bit.
    struct DrawingInputs
    {
        Image const* image = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        int rows = 0;
        bool fullResolution = false;
        bool preview = false;
        bool tiling = false;
        bool recomputeNorm = false;
        float opacity = 0.0f;
        float opacityRamp = 0.0f;
        float normMax = 0.0f;
        float normBefore = 0.0f;
        Palette const* palette = nullptr;
        std::vector<ColorAuc> colors;
    };
    // The last drawing kept by DrawOnImageReusing: its inputs, the buffer it was drawn from (as the
    // drawing left it), the picture and the norm it left.
    struct KeptDrawing
    {
        DrawingInputs inputs;
        std::unique_ptr<float[]> cells;
        std::unique_ptr<ColorAucPremultiplied[]> pixels;
        size_t cellCount = 0;
        size_t pixelCount = 0;
        float normAfter = 0.0f;
    };
    DrawingInputs CurrentInputs(Image const* image, float opacity, float opacityRamp, float normMax,
                                bool recomputeNorm) const;
    static bool SameInputs(DrawingInputs const& a, DrawingInputs const& b);
    // False when nothing was drawn.
    bool DrawOnImageFull(Image* image, float opacity, float opacityRamp, float normMax, bool recomputeNorm);

    std::unique_ptr<KeptDrawing> mpKept;

    template <bool HighPrecision, bool FullResolution, bool Preview>
    bool DrawOnImage_Impl(Image* image, QImage* wide, float opacity, float opacityRamp, float normMax,
                          bool recomputeNorm);
    void FoldMargins();
    float ResetNormValue() const { return mFullResolution ? 0.01f : 0.1f; }
};
