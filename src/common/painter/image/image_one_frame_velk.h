#pragma once

#include "common/painter/base/bounding_box.h"
#include "common/painter/image/image_one_frame.h"

#include <cstdint>
#include <memory>

class Image;
class Palette;
class QString;

// The strand brush's one-frame image. The brush adds hits into per-pixel counters (or per-entry
// colour sums) and lists each newly touched pixel; drawing then visits only the listed pixels,
// composes them onto a layer and consumes their counts, so the next stroke starts from zero.
class ImageOneFrameVelk : public ImageOneFrame
{
public:
    static constexpr int DAB_PROFILE_SIZE = 64;

    // One record per list entry, filled by the brush in the colour-sum mix modes.
    struct ColorSum
    {
        uint32_t count;
        uint32_t red;
        uint32_t green;
        uint32_t blue;
    };

    struct StrokeColor
    {
        unsigned char b;
        unsigned char g;
        unsigned char r;
    };

    // Throws std::bad_alloc for a negative size or one whose pixel list would not fit an int.
    ImageOneFrameVelk(int w, int h, Palette* palette);
    ~ImageOneFrameVelk() override;

    // Reallocates the zeroed counters, list and colour sums for the new size. The list count is
    // kept, but never beyond what the new list can hold.
    void Init(int w, int h) override;
    void Prepare() override {}
    // Composes every listed pixel onto image (or, with a count multiplier of 0 or less, only
    // zeroes their counts), marks the touched box dirty and returns it.
    BoundingBox<int> DrawStrokeOnImage(Image* image, int variant) override;
    void DrawOnImage(Image* image, int variant, float, float, float, bool) override;
    // The listed pixels' extent widened by 10 on every side, unclamped.
    BoundingBox<int> GetBoundingBox() override;
    // The hit counts as text, a row per line; an unwritable path is ignored.
    void DumpToFile(QString const& path) override;
    void RenderHighPrecision(float, float, QString) override {}
    // Zeroes the hit counts only.
    void Clear() override;
    int* GetPixelsIndices() override { return mPixelsIndices.get(); }

    // Lists a pixel and returns its entry, or -1 when the list is full or the index lies outside
    // the image; nothing is stored then. Several threads may append at once.
    int AppendPixel(int index);
    // Entries the list can hold, entry 0 included: one per pixel plus one.
    int GetPixelsIndicesCapacity() const { return mPixelsIndicesCapacity; }

    uint32_t* GetHitCounts() { return mHitCounts.get(); }
    ColorSum* GetColorSums() { return mColorSums.get(); }
    // A radial weight table of DAB_PROFILE_SIZE x DAB_PROFILE_SIZE entries, 64 at the centre.
    int const* GetDabProfile() const { return mDabProfile.get(); }

    // Scales hit counts into opacity steps; 0 or less makes drawing erase instead.
    int mCountMultiplier = 1;
    bool mUnitCounts = false;
    bool mCentiCounts = false;
    StrokeColor mStrokeColor = {0, 0, 0};

private:
    void DrawEntry(Image* image, int variant, float countScale, int entry, BoundingBox<int>& box);
    void MarkRepeatedEntries(int last, int pixels, unsigned char* repeated);

    std::unique_ptr<uint32_t[]> mHitCounts;
    std::unique_ptr<int[]> mPixelsIndices;
    std::unique_ptr<ColorSum[]> mColorSums;
    std::unique_ptr<int[]> mDabProfile;
    int mPixelsIndicesCapacity = 0;

    // Scratch of the parallel draw, one bit per pixel; all-zero between draws.
    std::unique_ptr<uint64_t[]> mPixelSeen;
};
