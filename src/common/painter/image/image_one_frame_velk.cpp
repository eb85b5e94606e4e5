#include "common/painter/image/image_one_frame_velk.h"

#include "common/painter/base/static_block.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/channel_math.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"

#include <QFile>
#include <QString>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <new>
#include <omp.h>
#include <vector>

namespace
{
// Lists of this many entries (entry 0 included) or fewer are drawn on the calling thread.
constexpr int SERIAL_DRAW_MAX_COUNT = 999;
// Counts whose scaled value lies above this draw fully opaque; it is below the largest unsigned
// 32-bit value, so the conversion below never overflows.
constexpr float COUNT_SCALED_MAX = 4294966272.0f;
constexpr float COUNT_TO_EXTRA = 1.6e-6f;
constexpr int BOX_MARGIN = 10;

void Widen(BoundingBox<int>& box, int x, int y)
{
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
}
} // namespace

ImageOneFrameVelk::ImageOneFrameVelk(int w, int h, Palette* palette)
    : ImageOneFrame(w, h, palette)
{
    Init(w, h);

    mDabProfile.reset(new int[DAB_PROFILE_SIZE * DAB_PROFILE_SIZE]);
    for (int y = 0; y < DAB_PROFILE_SIZE; ++y) {
        for (int x = 0; x < DAB_PROFILE_SIZE; ++x) {
            const float dx = float(31 - x);
            const float dy = float(31 - y);
            const int weight = int((1.0f - 0.025f * std::sqrt(dx * dx + dy * dy)) * 64.0f);
            mDabProfile[y * DAB_PROFILE_SIZE + x] = weight > 0 ? weight : 1;
        }
    }
}

ImageOneFrameVelk::~ImageOneFrameVelk() = default;

void ImageOneFrameVelk::Init(int w, int h)
{
    // The list holds every pixel once plus the unused entry 0, and its entries and count are ints.
    if (w < 0 || h < 0)
        throw std::bad_alloc();
    const int64_t pixels = int64_t(w) * int64_t(h);
    if (pixels >= int64_t(INT_MAX))
        throw std::bad_alloc();
    const size_t count = size_t(pixels);
    const size_t capacity = count + 1;

    // Allocate everything first, so a refusal leaves the image as it was.
    std::unique_ptr<uint32_t[]> hitCounts(new uint32_t[count]());
    std::unique_ptr<int[]> indices(new int[capacity]());
    std::unique_ptr<ColorSum[]> colorSums(new ColorSum[capacity]());
    std::unique_ptr<uint64_t[]> seen(new uint64_t[(count + 63) / 64]());

    ImageOneFrame::Init(w, h);
    mHitCounts = std::move(hitCounts);
    mPixelsIndices = std::move(indices);
    mColorSums = std::move(colorSums);
    mPixelSeen = std::move(seen);
    mPixelsIndicesCapacity = int(capacity);
    // A smaller list cannot keep a longer count: walks would run past its end.
    mPixelsIndicesCount = std::min(mPixelsIndicesCount, mPixelsIndicesCapacity);
}

int ImageOneFrameVelk::AppendPixel(int index)
{
    if (index < 0 || index >= mPixelsIndicesCapacity - 1)
        return -1;
    // Take the next entry only while one is free, so concurrent appends never pass the end.
    int entry = __atomic_load_n(&mPixelsIndicesCount, __ATOMIC_RELAXED);
    do {
        if (entry >= mPixelsIndicesCapacity)
            return -1;
    } while (!__atomic_compare_exchange_n(&mPixelsIndicesCount, &entry, entry + 1, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_RELAXED));
    mPixelsIndices[entry] = index;
    return entry;
}

void ImageOneFrameVelk::DrawOnImage(Image* image, int variant, float, float, float, bool)
{
    DrawStrokeOnImage(image, variant);
}

void ImageOneFrameVelk::MarkRepeatedEntries(int last, int pixels, unsigned char* repeated)
{
    for (int k = 1; k <= last; ++k) {
        const int index = mPixelsIndices[k];
        if (index < 0 || index >= pixels)
            continue;
        uint64_t& word = mPixelSeen[size_t(index) >> 6];
        const uint64_t bit = uint64_t(1) << (index & 63);
        if (word & bit)
            repeated[k] = 1;
        word |= bit;
    }
    // Drawing may strike entries from the list, so the marks are cleared now, while the list
    // still names every marked pixel.
    for (int k = 1; k <= last; ++k) {
        const int index = mPixelsIndices[k];
        if (index >= 0 && index < pixels)
            mPixelSeen[size_t(index) >> 6] = 0;
    }
}

void ImageOneFrameVelk::DrawEntry(Image* image, int variant, float countScale, int entry,
                                  BoundingBox<int>& box)
{
    const int index = mPixelsIndices[entry];
    Image::Color& pixel = image->GetColors()[index];
    const float a = float(pixel.a) * kInv255;

    uint32_t count;
    unsigned int red;
    unsigned int green;
    unsigned int blue;
    if (mMixMode == ImageOneFrameMixMode::INTENSITY) {
        count = mHitCounts[index];
        if (count == 0) {
            // A pixel that got no hit since its last draw leaves the list.
#pragma omp critical(image_one_frame_velk_strike)
            {
                if (mHitCounts[index] == 0)
                    mPixelsIndices[entry] = -1;
            }
            count = mHitCounts[index];
        }
        red = mStrokeColor.r;
        green = mStrokeColor.g;
        blue = mStrokeColor.b;
    } else {
        ColorSum const& sum = mColorSums[entry];
        count = sum.count;
        red = count ? sum.red / count : sum.red;
        green = count ? sum.green / count : sum.green;
        blue = count ? sum.blue / count : sum.blue;
    }

    const float scaled = float(count) * countScale;
    float t;
    float coverage; // the new alpha as a fraction
    float extra;
    int alpha;
    if (scaled > COUNT_SCALED_MAX) {
        t = 1.0f;
        coverage = 1.0f;
        alpha = 255;
        extra = COUNT_SCALED_MAX * COUNT_TO_EXTRA;
    } else {
        const uint32_t steps = uint32_t(scaled);
        extra = float(steps) * COUNT_TO_EXTRA;
        if (steps / 32 > uint32_t(OPACITY_TABLE_SIZE - 1)) {
            t = 1.0f;
            coverage = 1.0f;
            alpha = 255;
        } else {
            t = mOpacityTable[steps / 32];
            coverage = a * (1.0f - t) + t;
            alpha = int(255.0f * coverage);
        }
    }

    int newRed = 0;
    int newGreen = 0;
    int newBlue = 0;
    switch (variant) {
    case 0:
        newRed = int(float(pixel.r) * (1.0f - t) + float(red) * t);
        newGreen = int(float(pixel.g) * (1.0f - t) + float(green) * t);
        newBlue = int(float(pixel.b) * (1.0f - t) + float(blue) * t);
        break;
    case 1: {
        // Light adds up: a channel never darkens, and a dark stroke colour still brightens.
        auto add = [extra](unsigned int source, unsigned char old) {
            return std::min(255, int(float(std::max(source, 10u)) * extra + float(old)));
        };
        newRed = add(red, pixel.r);
        newGreen = add(green, pixel.g);
        newBlue = add(blue, pixel.b);
        break;
    }
    case 2: {
        float working[3];
        const unsigned char old[3] = {pixel.r, pixel.g, pixel.b};
        const unsigned int source[3] = {red, green, blue};
        if (a == 0.0f) {
            const bool black = old[0] == 0 && old[1] == 0 && old[2] == 0;
            for (int i = 0; i < 3; ++i)
                working[i] = black ? float(source[i]) : float(old[i]);
        } else {
            for (int i = 0; i < 3; ++i) {
                const float straight = std::min(float(old[i]) / a, 255.0f);
                working[i] =
                    (std::min(straight, float(source[i])) * t + straight * a * (1.0f - t)) / coverage;
            }
        }
        int result[3];
        for (int i = 0; i < 3; ++i) {
            const int darkened = int(working[i] - 100.0f * extra);
            result[i] = std::max(0, int(float(darkened) * coverage));
        }
        newRed = result[0];
        newGreen = result[1];
        newBlue = result[2];
        break;
    }
    default:
        break;
    }

    pixel.r = static_cast<unsigned char>(newRed);
    pixel.g = static_cast<unsigned char>(newGreen);
    pixel.b = static_cast<unsigned char>(newBlue);
    pixel.a = static_cast<unsigned char>(alpha);
    mHitCounts[index] = 0;
    Widen(box, index % mWidth, index / mWidth);
}

BoundingBox<int> ImageOneFrameVelk::DrawStrokeOnImage(Image* image, int variant)
{
    const auto start = std::chrono::steady_clock::now();
    BoundingBox<int> box;

    const int count = std::min(mPixelsIndicesCount, mPixelsIndicesCapacity);
    const int last = count - 1;
    // Entries naming no pixel of both images are skipped like removed ones.
    const int pixels = int(std::min<int64_t>(int64_t(mWidth) * int64_t(mHeight), image->GetPixelsCount()));
    auto listed = [&](int entry) {
        const int index = mPixelsIndices[entry];
        return index >= 0 && index < pixels;
    };

    if (mCountMultiplier <= 0) {
        for (int k = 1; k <= last; ++k) {
            if (!listed(k))
                continue;
            const int index = mPixelsIndices[k];
            mHitCounts[index] = 0;
            Widen(box, index % mWidth, index / mWidth);
        }
    } else {
        const float divisor = !mUnitCounts ? 128.0f : (mCentiCounts ? 100.0f : 1.0f);
        const float countScale = float(mCountMultiplier) / divisor;

        if (mPixelsIndicesCount <= SERIAL_DRAW_MAX_COUNT) {
            for (int k = 1; k <= last; ++k) {
                if (listed(k))
                    DrawEntry(image, variant, countScale, k, box);
            }
        } else {
            // Each thread draws a contiguous range of entries. An entry naming a pixel that an
            // earlier entry names too waits for a pass in list order afterwards: so no two threads
            // touch one pixel, and every pixel sees its entries in list order whatever the team.
            std::vector<unsigned char> repeated(size_t(count), 0);
            MarkRepeatedEntries(last, pixels, repeated.data());

#pragma omp parallel
            {
                // Entries 1 to last.
                const StaticBlock block = static_block(last, omp_get_num_threads(), omp_get_thread_num());
                const int first = 1 + int(block.begin);
                const int end = 1 + int(block.end);

                BoundingBox<int> own;
                for (int k = first; k < end; ++k) {
                    if (!repeated[size_t(k)] && listed(k))
                        DrawEntry(image, variant, countScale, k, own);
                }
#pragma omp critical(image_one_frame_velk_box)
                box.Add(own);
            }

            for (int k = 1; k <= last; ++k) {
                if (repeated[size_t(k)] && listed(k))
                    DrawEntry(image, variant, countScale, k, box);
            }
        }
    }

    if (!box.IsEmpty()) {
        box.x0 = std::max(box.x0 - BOX_MARGIN, 0);
        box.y0 = std::max(box.y0 - BOX_MARGIN, 0);
        box.x1 = std::min(box.x1 + BOX_MARGIN, image->GetWidth() - 1);
        box.y1 = std::min(box.y1 + BOX_MARGIN, image->GetHeight() - 1);
    }
    image->AddDirtyRect(box.x0, box.y0, box.x1, box.y1);

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    TimerStatistics::AddGlobal("timer_one_frame_draw_on_img", float(double(elapsed.count()) * 1e-9));
    return box;
}

BoundingBox<int> ImageOneFrameVelk::GetBoundingBox()
{
    BoundingBox<int> box;
    const int last = std::min(mPixelsIndicesCount, mPixelsIndicesCapacity) - 1;
    if (mWidth > 0) {
        for (int k = 1; k <= last; ++k) {
            const int index = mPixelsIndices[k];
            if (index >= 0)
                Widen(box, index % mWidth, index / mWidth);
        }
    }
    // An empty box widens into another empty one, well away from overflow.
    box.x0 -= BOX_MARGIN;
    box.y0 -= BOX_MARGIN;
    box.x1 += BOX_MARGIN;
    box.y1 += BOX_MARGIN;
    return box;
}

void ImageOneFrameVelk::DumpToFile(QString const& path)
{
    save_text_file(path, [this](QTextStream& out) {
        for (int y = 0; y < mHeight; ++y) {
            for (int x = 0; x < mWidth; ++x) {
                if (x > 0)
                    out << " ";
                out << int(mHitCounts[size_t(y) * size_t(mWidth) + size_t(x)]);
            }
            out << "\n";
        }
    });
}

void ImageOneFrameVelk::Clear()
{
    std::fill_n(mHitCounts.get(), size_t(mWidth) * size_t(mHeight), 0u);
}
