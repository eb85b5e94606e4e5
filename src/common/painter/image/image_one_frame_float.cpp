#include "common/painter/image/image_one_frame_float.h"

#include "common/painter/base/dbg.h"
#include "common/painter/base/static_block.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/gradient.h"
#include "common/painter/image/gradient_drawing.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/image/palette.h"

#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QRgba64>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <omp.h>

namespace
{
constexpr int kLastColor = 3199;
constexpr int kLastOpacity = 99998;
// Below this many pixels (or opacity entries) one thread draws them, in some 100 µs at most, sooner
// than a team wakes: that costs some 10 µs on an idle desktop and 100 µs or more when other work
// keeps every core busy.
constexpr int64_t kMinTeamPixels = int64_t(1) << 16;
// The drawing pass feeds every 33rd pixel into the running mean.
constexpr int64_t kSampleStep = 33;
// The mean pass and the drawing pass's samples are summed per row in double, with a fixed
// order inside the row, and the row sums are merged in row order: the mean comes out the same
// for any team size. In double the sum stays within a few units in the last place of a float
// mean where a running float sum over millions of values loses several digits.
constexpr int kSumLanes = 4;

double sum_row(float const* row, int w)
{
    double lanes[kSumLanes] = {0.0, 0.0, 0.0, 0.0};
    int x = 0;
    for (; x + kSumLanes <= w; x += kSumLanes)
        for (int l = 0; l < kSumLanes; ++l)
            lanes[l] += double(row[x + l]);
    for (; x < w; ++x)
        lanes[0] += double(row[x]);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

// Row sums merged in row order.
double merge_rows(std::vector<double> const& sums)
{
    double total = 0.0;
    for (double v : sums)
        total += v;
    return total;
}

// Clamps between two ends in either order; a not-a-number goes to the lower end.
float clamp_between(float v, float a, float b)
{
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// How a buffer value becomes a table position (k) and an opacity index (A * f + B).
struct DrawScale
{
    float k;
    float a;
    float b;
};

DrawScale compute_scale(float m, float normMax, float opacityRamp)
{
    DrawScale scale;
    const float lo = 8.0f * m;
    const float hi = 300.0f * m;
    const double n = double(normMax);
    const float q = float(n * n * n);
    const float s = clamp_between(float(double(lo) + (double(hi) - double(lo)) * double(q)), lo, hi);
    scale.k = s == 0.0f ? 0.1f : 3199.0f / s;

    const double r = double(opacityRamp);
    const float c = float(r * r * r);
    if (c < 0.5f) {
        scale.a = clamp_between(float(double(c) * 3465.6875), 0.0f, 1732.84375f);
        scale.b = 0.0f;
    } else {
        const double d = 2.0 * (double(c) - 0.5);
        scale.a = clamp_between(float(1732.84375 - 1732.84375 * d), 0.0f, 1732.84375f);
        scale.b = clamp_between(float(55451.0 * d), 0.0f, 55451.0f);
    }
    return scale;
}

// The table position of a buffer value. Light below zero (or not a number) would index before the
// table, so it takes the first entry.
inline float table_position(float v, float k)
{
    const float f = v * k;
    if (!(f >= 0.0f))
        return 0.0f;
    return f > float(kLastColor) ? float(kLastColor) : f;
}

inline float opacity_position(float f, DrawScale const& scale)
{
    const float x = scale.a * f + scale.b;
    return x > float(kLastOpacity) ? float(kLastOpacity) : x;
}

inline unsigned char alpha_byte(float alpha)
{
    // Only an opacity above 1 (or below 0) reaches past the byte.
    if (!(alpha > 0.0f))
        return 0;
    return alpha >= 255.0f ? 255 : static_cast<unsigned char>(int(alpha));
}

inline uint16_t word16(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? 65535 : static_cast<uint16_t>(int(v + 0.5f));
}

// The sum of one row's samples for the mean: pixel p = rowStart + x is a sample when p is a
// multiple of 33, as a single pass over all pixels takes every 33rd one.
inline double sample_row(float const* row, int w, int64_t rowStart)
{
    double sum = 0.0;
    for (int64_t x = (kSampleStep - rowStart % kSampleStep) % kSampleStep; x < w; x += kSampleStep)
        sum += double(row[x]);
    return sum;
}

// The alpha byte of each opacity index the draw can reach: a byte table a quarter of the float
// table's size keeps the random look-up in cache. Each entry is computed as the per-pixel
// expression would, so the bytes do not change. Three bytes of padding let the vector loop read
// an entry as a word.
struct AlphaBytes
{
    std::vector<unsigned char> bytes;
    int first = 0;
    int last = -1;
};

// One channel of eight straight pixels premultiplied as ColorAucPremultiplied converts a straight
// colour: min(c * factor + 0.5, alpha), truncated. std::min there takes alpha only where
// alpha < v, as _mm256_min_ps does; neither is ever a not-a-number.
__attribute__((target("avx2"), always_inline)) inline __m256i premultiply_avx2(__m256i channel, __m256 factor,
                                                                               __m256 alpha)
{
    const __m256 v = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(channel), factor), _mm256_set1_ps(0.5f));
    return _mm256_cvttps_epi32(_mm256_min_ps(v, alpha));
}

// One row of the drawing pass with eight pixels a step. Each lane runs the scalar loop's single
// precision operations in the same order (no FMA here); the colour and the alpha byte are
// gathered from their tables.
__attribute__((target("avx2"))) int draw_row_avx2(float const* row, int w, DrawScale const scale,
                                                  bool const opaque, ColorAuc const* table,
                                                  unsigned char const* alphaBytes, ColorAucPremultiplied* out)
{
    const __m256 k = _mm256_set1_ps(scale.k);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 lastColor = _mm256_set1_ps(float(kLastColor));
    const __m256 a = _mm256_set1_ps(scale.a);
    const __m256 b = _mm256_set1_ps(scale.b);
    const __m256 lastOpacity = _mm256_set1_ps(float(kLastOpacity));
    const __m256 inv255 = _mm256_set1_ps(kInv255);
    const __m256i byteMask = _mm256_set1_epi32(0xFF);
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256 f = _mm256_mul_ps(_mm256_loadu_ps(row + x), k);
        // Below zero or not a number: 0 (the mask of a false compare clears the lane).
        f = _mm256_and_ps(f, _mm256_cmp_ps(f, zero, _CMP_GE_OQ));
        f = _mm256_min_ps(f, lastColor);
        const __m256i color =
            _mm256_i32gather_epi32(reinterpret_cast<int const*>(table), _mm256_cvttps_epi32(f), 4);
        __m256i alpha;
        if (opaque) {
            alpha = byteMask;
        } else {
            const __m256 o = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(a, f), b), lastOpacity);
            alpha = _mm256_and_si256(
                _mm256_i32gather_epi32(reinterpret_cast<int const*>(alphaBytes), _mm256_cvttps_epi32(o), 1),
                byteMask);
        }
        // Premultiplied as ColorAucPremultiplied converts a straight colour.
        const __m256 alphaF = _mm256_cvtepi32_ps(alpha);
        const __m256 factor = _mm256_mul_ps(alphaF, inv255);
        const __m256i pixels = _mm256_or_si256(
            _mm256_or_si256(
                premultiply_avx2(_mm256_and_si256(color, byteMask), factor, alphaF),
                _mm256_slli_epi32(
                    premultiply_avx2(_mm256_and_si256(_mm256_srli_epi32(color, 8), byteMask), factor, alphaF),
                    8)),
            _mm256_or_si256(
                _mm256_slli_epi32(premultiply_avx2(_mm256_and_si256(_mm256_srli_epi32(color, 16), byteMask),
                                                   factor, alphaF),
                                  16),
                _mm256_slli_epi32(alpha, 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), pixels);
    }
    return x;
}

// One row of the drawing pass. Everything arrives by value or through unshared pointers, so the
// byte stores to the image do not make the compiler reload the constants for every pixel.
template <bool HighPrecision>
int64_t draw_row(float const* __restrict row, int w, DrawScale const scale, float const opacity,
                 bool const opaque, ColorAuc const* __restrict table, float const* __restrict opacities,
                 unsigned char const* __restrict alphaBytes, bool const vector,
                 ColorAucPremultiplied* __restrict out, QRgba64* __restrict wide)
{
    if (HighPrecision) {
        for (int x = 0; x < w; ++x) {
            const float f = table_position(row[x], scale.k);
            const int index = int(f);
            const ColorAuc color = table[index];
            const ColorAuc next = table[std::min(index + 1, kLastColor)];
            const float t = f - float(index);
            auto channel = [t](unsigned char c0, unsigned char c1) {
                return word16((float(c0) + (float(c1) - float(c0)) * t) * 257.0f);
            };
            uint16_t alpha = 65535;
            if (!opaque) {
                const float o = opacity_position(f, scale);
                const int j = int(o);
                const float u = o - float(j);
                const float a0 = opacities[j];
                const float a1 = opacities[j + 1];
                alpha = word16(opacity * (a0 + (a1 - a0) * u) * 65535.0f);
            }
            wide[x] = QRgba64::fromRgba64(channel(color.r, next.r), channel(color.g, next.g),
                                          channel(color.b, next.b), alpha);
        }
    } else {
        const int done = vector ? draw_row_avx2(row, w, scale, opaque, table, alphaBytes, out) : 0;
        if (opaque) {
            for (int x = done; x < w; ++x) {
                const ColorAuc color = table[int(table_position(row[x], scale.k))];
                out[x] = ColorAuc(color.r, color.g, color.b, 255);
            }
        } else {
            for (int x = done; x < w; ++x) {
                const float f = table_position(row[x], scale.k);
                const ColorAuc color = table[int(f)];
                out[x] = ColorAuc(color.r, color.g, color.b, alphaBytes[int(opacity_position(f, scale))]);
            }
        }
    }
    return w;
}

// Buffer sizes: (w + 2) x (h + 2) cells, both at most INT_MAX, and a byte count that fits.
size_t checked_cell_count(int w, int h)
{
    if (w < 0 || h < 0 || w > INT_MAX - 2 || h > INT_MAX - 2)
        throw std::bad_alloc();
    const size_t stride = size_t(w) + 2;
    const size_t rows = size_t(h) + 2;
    if (rows > SIZE_MAX / sizeof(float) / stride)
        throw std::bad_alloc();
    return stride * rows;
}
} // namespace

ImageOneFrameFloat::ImageOneFrameFloat(int w, int h, Palette* palette)
    : ImageOneFrame(w, h, palette)
{
    Init(w, h);
    const int colors = palette ? palette->mColorsCount : Palette::kColorsCount;
    mBackgroundColors.assign(size_t(std::max(colors, 0)), ColorAuc());
    SetBackgroundColor(ColorAuc(0, 0, 0, 255));
}

ImageOneFrameFloat::~ImageOneFrameFloat() = default;

void ImageOneFrameFloat::Init(int w, int h)
{
    const size_t cells = checked_cell_count(w, h);
    std::unique_ptr<float[]> buffer(new float[cells]());
    ImageOneFrame::Init(w, h);
    mStride = w + 2;
    mRows = h + 2;
    mAccumulation = std::move(buffer);
    ForgetDrawing();
}

BoundingBox<int> ImageOneFrameFloat::DrawStrokeOnImage(Image*, int)
{
    return BoundingBox<int>();
}

BoundingBox<int> ImageOneFrameFloat::GetBoundingBox()
{
    return BoundingBox<int>();
}

void ImageOneFrameFloat::DrawOnImage(Image* image, int, float opacity, float opacityRamp, float normMax,
                                     bool recomputeNorm)
{
    // A drawing made elsewhere marks its whole image dirty, which lets a caller start afresh: the
    // next reusing drawing does the same.
    ForgetDrawing();
    DrawOnImageFull(image, opacity, opacityRamp, normMax, recomputeNorm);
}

void ImageOneFrameFloat::ForgetDrawing()
{
    mpKept.reset();
}

ImageOneFrameFloat::DrawingInputs ImageOneFrameFloat::CurrentInputs(Image const* image, float opacity,
                                                                    float opacityRamp, float normMax,
                                                                    bool recomputeNorm) const
{
    DrawingInputs in;
    in.image = image;
    in.width = mWidth;
    in.height = mHeight;
    in.stride = mStride;
    in.rows = mRows;
    in.fullResolution = mFullResolution;
    in.preview = mBackgroundPreview;
    in.tiling = mTiling;
    in.recomputeNorm = recomputeNorm;
    in.opacity = opacity;
    in.opacityRamp = opacityRamp;
    in.normMax = normMax;
    in.normBefore = mNormMax;
    in.palette = mpPalette;
    if (mBackgroundPreview)
        in.colors = mBackgroundColors;
    else if (mpPalette)
        in.colors = mpPalette->mColors;
    return in;
}

bool ImageOneFrameFloat::SameInputs(DrawingInputs const& a, DrawingInputs const& b)
{
    auto sameBits = [](float x, float y) { return std::memcmp(&x, &y, sizeof(float)) == 0; };
    return a.image == b.image && a.width == b.width && a.height == b.height && a.stride == b.stride &&
           a.rows == b.rows && a.fullResolution == b.fullResolution && a.preview == b.preview &&
           a.tiling == b.tiling && a.recomputeNorm == b.recomputeNorm && sameBits(a.opacity, b.opacity) &&
           sameBits(a.opacityRamp, b.opacityRamp) && sameBits(a.normMax, b.normMax) &&
           sameBits(a.normBefore, b.normBefore) && a.palette == b.palette && a.colors == b.colors;
}

void ImageOneFrameFloat::DrawOnImageReusing(Image* image, int, float opacity, float opacityRamp,
                                            float normMax, bool recomputeNorm,
                                            BoundingBox<int> const* changedSince)
{
    if (!image)
        return;
    DrawingInputs inputs = CurrentInputs(image, opacity, opacityRamp, normMax, recomputeNorm);
    const size_t cellCount = size_t(std::max(mStride, 0)) * size_t(std::max(mRows, 0));
    const size_t pixelCount = size_t(std::max(mWidth, 0)) * size_t(std::max(mHeight, 0));
    // Rows of the picture are rows of the image only when their lengths agree. Folding the tiled
    // margins changes the buffer on every drawing: that is drawn in full.
    const bool rowsMatch = mWidth == image->GetWidth() && mHeight <= image->GetHeight();
    const bool folds = mFullResolution && mTiling;
    KeptDrawing* kept = mpKept.get();
    const bool same = kept && rowsMatch && !folds && SameInputs(kept->inputs, inputs) &&
                      kept->cellCount == cellCount && kept->pixelCount == pixelCount &&
                      (cellCount == 0 ||
                       std::memcmp(kept->cells.get(), mAccumulation.get(), cellCount * sizeof(float)) == 0);
    if (!same) {
        mpKept.reset();
        const bool drawn = DrawOnImageFull(image, opacity, opacityRamp, normMax, recomputeNorm);
        if (!drawn || !rowsMatch || folds || pixelCount == 0)
            return;
        // Kept only when it fits in memory; without it every call draws in full.
        auto next = std::unique_ptr<KeptDrawing>(new (std::nothrow) KeptDrawing);
        if (!next)
            return;
        next->cells.reset(new (std::nothrow) float[cellCount]);
        next->pixels.reset(new (std::nothrow) ColorAucPremultiplied[pixelCount]);
        if (!next->cells || !next->pixels)
            return;
        std::memcpy(next->cells.get(), mAccumulation.get(), cellCount * sizeof(float));
        std::memcpy(next->pixels.get(), image->GetColors(), pixelCount * sizeof(ColorAucPremultiplied));
        next->cellCount = cellCount;
        next->pixelCount = pixelCount;
        next->normAfter = mNormMax;
        next->inputs = std::move(inputs);
        mpKept = std::move(next);
        return;
    }

    // The same picture: put it back where the image no longer holds it.
    mNormMax = kept->normAfter;
    const int w = mWidth;
    ColorAucPremultiplied* out = image->GetColors();
    ColorAucPremultiplied const* picture = kept->pixels.get();
    BoundingBox<int> area(0, 0, w - 1, mHeight - 1);
    if (changedSince)
        area = BoundingBox<int>(std::max(changedSince->x0, 0), std::max(changedSince->y0, 0),
                                std::min(changedSince->x1, w - 1), std::min(changedSince->y1, mHeight - 1));
    BoundingBox<int> changed;
    for (int y = area.y0; y <= area.y1 && area.x0 <= area.x1; ++y) {
        ColorAucPremultiplied* row = out + int64_t(y) * w;
        ColorAucPremultiplied const* from = picture + int64_t(y) * w;
        int x0 = area.x0;
        int x1 = area.x1;
        if (std::memcmp(row + x0, from + x0, size_t(x1 - x0 + 1) * sizeof(ColorAucPremultiplied)) == 0)
            continue;
        while (row[x0] == from[x0])
            ++x0;
        while (row[x1] == from[x1])
            --x1;
        std::memcpy(row + x0, from + x0, size_t(x1 - x0 + 1) * sizeof(ColorAucPremultiplied));
        changed.Add(BoundingBox<int>(x0, y, x1, y));
    }
    if (!changed.IsEmpty())
        image->AddDirtyRect(changed.x0, changed.y0, changed.x1, changed.y1);
}

bool ImageOneFrameFloat::DrawOnImageFull(Image* image, float opacity, float opacityRamp, float normMax,
                                         bool recomputeNorm)
{
    if (!image)
        return false;
    // The image's row length is taken as mWidth, so it must hold mWidth x mHeight pixels.
    const int64_t needed = int64_t(std::max(mWidth, 0)) * int64_t(std::max(mHeight, 0));
    if (int64_t(image->GetAllocatedWidth()) * int64_t(image->GetAllocatedHeight()) < needed) {
        DBG_DEBUG("ImageOneFrameFloat::DrawOnImage: image too small, not drawn");
        return false;
    }
    if (mFullResolution)
        return mBackgroundPreview ? DrawOnImage_Impl<false, true, true>(image, nullptr, opacity, opacityRamp,
                                                                        normMax, recomputeNorm)
                                  : DrawOnImage_Impl<false, true, false>(image, nullptr, opacity, opacityRamp,
                                                                         normMax, recomputeNorm);
    return mBackgroundPreview ? DrawOnImage_Impl<false, false, true>(image, nullptr, opacity, opacityRamp,
                                                                     normMax, recomputeNorm)
                              : DrawOnImage_Impl<false, false, false>(image, nullptr, opacity, opacityRamp,
                                                                      normMax, recomputeNorm);
}

void ImageOneFrameFloat::FoldMargins()
{
    const int w = mWidth;
    const int h = mHeight;
    for (int c = 0; c < mStride; ++c) {
        Cell(c, 1) += Cell(c, h + 1);
        Cell(c, h + 1) = 0.0f;
        Cell(c, h) += Cell(c, 0);
        Cell(c, 0) = 0.0f;
    }
    for (int r = 0; r <= h + 1; ++r) {
        Cell(w, r) += Cell(0, r);
        Cell(0, r) = 0.0f;
        Cell(1, r) += Cell(w + 1, r);
        Cell(w + 1, r) = 0.0f;
    }
}

template <bool HighPrecision, bool FullResolution, bool Preview>
bool ImageOneFrameFloat::DrawOnImage_Impl(Image* image, QImage* wide, float opacity, float opacityRamp,
                                          float normMax, bool recomputeNorm)
{
    const auto start = std::chrono::steady_clock::now();
    const int w = mWidth;
    const int h = mHeight;
    // A render scale can only shrink the drawn area inside the buffer; anything else is not drawn.
    if (w < 0 || h < 0 || w > mStride - 2 || h > mRows - 2)
        return false;
    std::vector<ColorAuc> const* colors = &mBackgroundColors;
    if (!Preview) {
        if (!mpPalette)
            return false;
        colors = &mpPalette->mColors;
    }
    if (colors->size() < size_t(kLastColor) + 1)
        return false;
    ColorAuc const* table = colors->data();
    float const* opacities = GetOpacityTable();

    if (FullResolution && mTiling)
        FoldMargins();

    float const* cells = mAccumulation.get();
    const size_t stride = size_t(mStride);
    auto row_cells = [cells, stride](int y) -> float const* {
        return FullResolution ? cells + (size_t(y) + 1) * stride + 1 : cells + size_t(y) * stride;
    };

    const int64_t pixels = int64_t(w) * int64_t(h);
    const int team = HighPrecision || pixels < kMinTeamPixels ? 1 : std::max(omp_get_max_threads(), 1);
    double meanPassSum = 0.0;
    if (recomputeNorm) {
        std::vector<double> rowSums(size_t(h), 0.0);
#pragma omp parallel for schedule(static) num_threads(team)
        for (int y = 0; y < h; ++y)
            rowSums[size_t(y)] = sum_row(row_cells(y), w);
        meanPassSum = merge_rows(rowSums);
        mNormMax = pixels == 0 ? 0.0f : float(meanPassSum / double(pixels));
    }
    const DrawScale scale = compute_scale(mNormMax, normMax, opacityRamp);
    const bool opaque = Preview && mBackgroundColors[0].a == 255;

    // Alpha bytes for the opacity indices of f = 0 up to the last colour (the index grows with f,
    // as a and b are never negative).
    AlphaBytes alphas;
    if (!HighPrecision && !opaque) {
        alphas.first = int(opacity_position(0.0f, scale));
        alphas.last = int(opacity_position(float(kLastColor), scale));
        alphas.bytes.assign(size_t(kLastOpacity) + 4, 0);
        const float opacity255 = opacity * 255.0f;
        unsigned char* bytes = alphas.bytes.data();
        const int first = alphas.first;
        const int last = alphas.last;
#pragma omp parallel for schedule(static) num_threads(team) if (last - first >= kMinTeamPixels)
        for (int j = first; j <= last; ++j)
            bytes[j] = alpha_byte(opacity255 * opacities[j]);
    }
    const bool vector = !HighPrecision && mix_kernels_detail::GetSimdLevel() >= mix_kernels_detail::SIMD_AVX2;

    // Every 33rd pixel also feeds the mean; each row's samples are summed on their own and merged in
    // row order afterwards, so the result is the same for any team. That lets the draw use a full
    // team, as the blend kernels do: it runs on every render pass.
    std::vector<double> sampleSums(size_t(h), 0.0);
    std::vector<int64_t> drawn(size_t(team), 0);

    ColorAucPremultiplied* out = HighPrecision ? nullptr : image->GetColors();

#pragma omp parallel num_threads(team)
    {
        const int thread = omp_get_thread_num();
        const StaticBlock block = static_block(h, omp_get_num_threads(), thread);
        int64_t count = 0;

        for (int y = int(block.begin); y < int(block.end); ++y) {
            const int64_t rowStart = int64_t(y) * int64_t(w);
            float const* cellsOfRow = row_cells(y);
            sampleSums[size_t(y)] = sample_row(cellsOfRow, w, rowStart);
            QRgba64* line = HighPrecision ? reinterpret_cast<QRgba64*>(wide->scanLine(y)) : nullptr;
            count += draw_row<HighPrecision>(cellsOfRow, w, scale, opacity, opaque, table, opacities,
                                             alphas.bytes.data(), vector,
                                             HighPrecision ? nullptr : out + rowStart, line);
        }
        drawn[size_t(thread)] = count;
    }

    int64_t drawnPixels = 0;
    for (int64_t c : drawn)
        drawnPixels += c;
    const int64_t sampleCount = (pixels + kSampleStep - 1) / kSampleStep;
    const int64_t meanCount = (recomputeNorm ? pixels : 0) + sampleCount;
    const double total = (recomputeNorm ? meanPassSum : 0.0) + merge_rows(sampleSums);
    mNormMax = meanCount == 0 ? 0.0f : float(total / double(meanCount));

    if (HighPrecision)
        return true;
    TimerStatistics::AddGlobal("pixels_drawn", float(drawnPixels));
    image->AddDirtyRect(0, 0, image->GetWidth() - 1, image->GetHeight() - 1);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    TimerStatistics::AddGlobal("timer_one_frame_draw_on_img", float(double(elapsed.count()) * 1e-9));
    return true;
}

void ImageOneFrameFloat::RenderHighPrecision(float opacityRamp, float normMax, QString path)
{
    QImage wide(std::max(mWidth, 0), std::max(mHeight, 0), QImage::Format_RGBA64);
    if (wide.isNull()) {
        DBG_LOG("ImageOneFrameFloat::RenderHighPrecision: no image of that size, nothing written");
        return;
    }
    wide.fill(Qt::transparent);
    if (mFullResolution) {
        if (mBackgroundPreview)
            DrawOnImage_Impl<true, true, true>(nullptr, &wide, 1.0f, opacityRamp, normMax, true);
        else
            DrawOnImage_Impl<true, true, false>(nullptr, &wide, 1.0f, opacityRamp, normMax, true);
    } else {
        if (mBackgroundPreview)
            DrawOnImage_Impl<true, false, true>(nullptr, &wide, 1.0f, opacityRamp, normMax, true);
        else
            DrawOnImage_Impl<true, false, false>(nullptr, &wide, 1.0f, opacityRamp, normMax, true);
    }

    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        QImageWriter writer(&file, "png");
        if (writer.write(wide) && file.commit())
            return;
        file.cancelWriting();
    }
    DBG_LOG(("ImageOneFrameFloat::RenderHighPrecision: cannot write " + path).toStdString());
}

void ImageOneFrameFloat::DumpToFile(QString const& path)
{
    save_text_file(path, [this](QTextStream& out) {
        for (int r = 0; r < mRows; ++r) {
            for (int c = 0; c < mStride; ++c) {
                if (c > 0)
                    out << " ";
                out << Cell(c, r);
            }
            out << "\n";
        }
    });
}

void ImageOneFrameFloat::Clear()
{
    std::fill_n(mAccumulation.get(), size_t(mStride) * size_t(mRows), 0.0f);
    mNormMax = ResetNormValue();
}

void ImageOneFrameFloat::ResetNormMax()
{
    mNormMax = ResetNormValue();
}

void ImageOneFrameFloat::SetBackgroundColor(ColorAuc background)
{
    DBG_DEBUG(QString::asprintf("bgColor:(%3d,%3d,%3d,%3d)", int(background.r), int(background.g),
                                int(background.b), int(background.a))
                  .toStdString());

    // A dark background fades to a lighter grey, a light one to a darker grey.
    Gradient gradient(QColor(0, 0, 0, 0));
    gradient.mColors[0] = QColor(background.r, background.g, background.b, background.a);
    const int sum = int(background.r) + int(background.g) + int(background.b);
    gradient.mColors[8] = QColor(sum <= 386 ? "#909090" : "#606060");
    for (int i = 1; i <= 7; ++i)
        gradient.mActive[size_t(i)] = false;

    const int count = int(mBackgroundColors.size());
    if (count == 0)
        return;
    QImage row(count, 1, QImage::Format_ARGB32_Premultiplied);
    if (row.isNull())
        return;
    // A translucent background blends onto what the row holds; start from nothing.
    row.fill(Qt::transparent);
    draw_gradient(gradient, &row, false);
    for (int i = 0; i < count; ++i) {
        const QRgb pixel = row.pixel(i, 0);
        mBackgroundColors[size_t(i)] =
            ColorAuc(static_cast<unsigned char>(qRed(pixel)), static_cast<unsigned char>(qGreen(pixel)),
                     static_cast<unsigned char>(qBlue(pixel)), static_cast<unsigned char>(qAlpha(pixel)));
    }
    if (mpPalette)
        mpPalette->ApplyNonlinearity(mBackgroundColors);
}

void ImageOneFrameFloat::ApplySqrtCurve()
{
    const size_t cells = size_t(mStride) * size_t(mRows);
    for (size_t i = 0; i < cells; ++i)
        mAccumulation[i] = 5.0f * std::sqrt(mAccumulation[i]);
}
