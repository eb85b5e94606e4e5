#pragma once

#include "common/painter/base/bounding_box.h"

#include <cstdint>
#include <memory>

class Image;
class Palette;
class QString;

// How the strand image takes its colours; the float image ignores it.
struct ImageOneFrameMixMode
{
    enum Enum : int32_t
    {
        NONE = 0,      // set by Init
        COLOR = 1,     // each pixel's colour from its per-entry colour sums
        INTENSITY = 2, // the single stroke colour weighted by per-pixel hit counts
    };
};

// The base of the one-frame stroke images: off-screen surfaces a brush renders into and that are
// then drawn onto a layer's Image through a colour table. It holds what both kinds share: sizes and
// render scale, the fill count of the subclass's pixel-index list, tiling and drawing box, the mix
// mode, the palette link and the opacity curve.
class ImageOneFrame
{
public:
    static constexpr int OPACITY_TABLE_SIZE = 100000;
    static constexpr int KESTRA_PALETTE_SIZE = 3200;

    // w and h are for the subclass, whose constructor calls Init itself.
    ImageOneFrame(int w, int h, Palette* palette);
    ImageOneFrame(ImageOneFrame const&) = delete;
    ImageOneFrame& operator=(ImageOneFrame const&) = delete;
    virtual ~ImageOneFrame();

    virtual void Init(int w, int h);
    virtual void Prepare() {}
    // Draws the listed pixels onto image and returns the box it touched.
    virtual BoundingBox<int> DrawStrokeOnImage(Image* image, int variant) = 0;
    virtual void DrawOnImage(Image* image, int variant, float opacity, float opacityRamp, float normMax,
                             bool recomputeNorm) = 0;
    virtual BoundingBox<int> GetBoundingBox() = 0;
    virtual void DumpToFile(QString const& path) = 0;
    virtual void RenderHighPrecision(float a, float b, QString path) = 0;
    virtual void Clear() = 0;
    // The pixel-index list (entry 0 unused), or null when the image keeps none.
    virtual int* GetPixelsIndices() = 0;

    void SetBoundingBox(int x0, int y0, int x1, int y1);
    // Empties the pixel-index list and stores the mode.
    void SetMixMode(ImageOneFrameMixMode::Enum mode);
    void UpdateKestraPalette(float, float, float, float);

    float const* GetOpacityTable() const { return mOpacityTable.get(); }
    unsigned char const* GetKestraPalette() const { return mKestraPalette.get(); }

    int mWidth = 0;
    int mHeight = 0;
    int mPixelsIndicesCount = 1;
    int mFullWidth = 0;
    int mFullHeight = 0;
    float mScale = 1.0f;
    bool mTiling = false;
    BoundingBox<int> mDrawingBox;
    int mDrawingBoxWidth = 0;
    int mDrawingBoxHeight = 0;
    ImageOneFrameMixMode::Enum mMixMode = ImageOneFrameMixMode::NONE;
    Palette* mpPalette = nullptr;

protected:
    std::unique_ptr<float[]> mOpacityTable;
    // Blue, green, red per entry; allocated zero-filled by Init.
    std::unique_ptr<unsigned char[]> mKestraPalette;
};

// The walk over a one-frame image's listed pixels: the entries after mpBegin up to and including
// mpLast, skipping negative (removed) ones. Valid while the image's list and count are unchanged.
struct ImageOneFrame_PixelsIndicesIterator
{
    ImageOneFrame_PixelsIndicesIterator() = default;
    explicit ImageOneFrame_PixelsIndicesIterator(ImageOneFrame* frame);

    // Calls visit(index) for every listed pixel, in list order.
    template <typename Visit> void ForEach(Visit&& visit) const
    {
        if (!mpBegin || mpLast <= mpBegin)
            return;
        for (int const* p = mpBegin + 1; p <= mpLast; ++p) {
            if (*p >= 0)
                visit(*p);
        }
    }

    ImageOneFrame* mpFrame = nullptr;
    int const* mpBegin = nullptr;
    int const* mpLast = nullptr;
    int mWidth = 0;
    int mHeight = 0;
};
