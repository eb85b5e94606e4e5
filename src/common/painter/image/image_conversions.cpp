/*
 * Moves pixels between Image and QImage, resamples pixel planes, and writes debug dumps.
 * image_to_qimage and qimage_to_image clip a box against both images and convert premultiplied
 * BGRA to or from straight ARGB: by scan line for the 32-bit formats, through QImage's pixel calls
 * otherwise. ResampleBilinear scales a source into a clipped window of a destination buffer, with
 * an SSE2 path for four-channel bytes. ResampleAffine samples through the inverse of a 2x3
 * transform into a new zeroed buffer. The save helpers write through QSaveFile, so a target file
 * is replaced whole or not at all.
 */
#include "common/painter/image/image_conversions.h"

#include "common/painter/image/channel_math.h"
#include "common/painter/image/image.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <QTransform>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
typedef Image::Color Px;

// Premultiplied to straight. Transparent pixels carry no colour; they come out white.
inline QRgb ToStraight(Px c)
{
    if (c.a == 0)
        return qRgba(255, 255, 255, 0);
    // Example: alpha 128 and red 64 give 64 * 255 / 128 = 127.5, which rounds to 128.
    const float f = 255.0f / float(c.a);
    // Rounded both ways so a picture written and read back keeps its premultiplied bytes.
    auto channel = [f](unsigned char v) { return int(std::min(float(v) * f + 0.5f, 255.0f)); };
    // qRgba packs the straight channels with the alpha unchanged.
    return qRgba(channel(c.r), channel(c.g), channel(c.b), c.a);
}

// Straight to premultiplied, rounding to nearest.
inline Px ToPremultiplied(QRgb p)
{
    const int a = qAlpha(p);
    const float f = float(a) * kInv255;
    auto channel = [f](int v) { return (unsigned char)int(float(v) * f + 0.5f); };
    return Px(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), (unsigned char)a);
}

inline Px CopyBytes(QRgb p)
{
    // No arithmetic: for an already premultiplied source the bytes are taken as they are.
    return Px((unsigned char)qRed(p), (unsigned char)qGreen(p), (unsigned char)qBlue(p),
              (unsigned char)qAlpha(p));
}

// The range [lo, hi) of k in [0, count) for which start + k lies in [0, limit).
inline void ClipRun(int64_t start, int64_t count, int64_t limit, int64_t& lo, int64_t& hi)
{
    // Example: start -3, count 10, limit 5 give lo 3 and hi 8, so start + k covers 0 to 4. If hi
    // <= lo the run is empty, which callers test.
    lo = std::max<int64_t>(0, -start);
    hi = std::min<int64_t>(count, limit - start);
}

// v limited to [lo, hi], the range of the neighbours it was interpolated from, and truncated toward
// zero for integer types. The weights' rounding can put v just outside that range (254.99998 from
// four 255s), and float cannot hold every int, so only values strictly inside the float images of
// the bounds are converted; the others take the bound itself.
template <typename T> inline T Limited(float v, T lo, T hi)
{
    // Floating types need no conversion guard, only the clamp.
    if (std::is_floating_point<T>::value)
        return std::min(std::max(v, float(lo)), float(hi));
    // The negated comparisons also send a NaN to lo.
    if (!(v > float(lo)))
        return lo;
    if (!(v < float(hi)))
        return hi;
    // Example: 12.7 between neighbours 10 and 20 becomes 12.
    return std::min(std::max(T(v), lo), hi);
}

#if defined(__SSE2__)
// ResampleBilinear for four-channel bytes, the four channels of a pixel in one register and two
// pixels a step. Every lane runs the per-channel expression's operations in the same order and
// single precision (no FMA), so the bytes are the same. The column positions and weights are the
// same for every row: they are worked out once per block of columns, in a table on the stack.
void ResampleBilinearBytes4(unsigned char const* src, unsigned char* dst, int srcWidth, int srcHeight,
                            float rx, float ry, int64_t xStart, int64_t xEnd, int64_t yStart, int64_t yEnd,
                            int offsetX, int offsetY, int bufferWidth, bool flipX, bool flipY)
{
    // One entry per output column of the block, reused for every row.
    struct Column
    {
        __m128 fx;
        __m128 fx0; // 1 - fx
        int64_t offset; // byte offset of the left neighbour in a row
        bool right; // the right neighbour lies inside the row
    };
    // With 16-byte alignment an entry takes 48 bytes, so the 256-entry table is about 12 KiB of
    // stack.
    constexpr int64_t kBlock = 256;
    Column columns[kBlock];
    const int64_t srcRow = int64_t(srcWidth) * 4;
    const __m128i zero = _mm_setzero_si128();

    for (int64_t blockStart = xStart; blockStart < xEnd; blockStart += kBlock) {
        const int64_t count = std::min(xEnd, blockStart + kBlock) - blockStart;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t x = blockStart + i;
            // Flipping mirrors within the clipped range xStart to xEnd, not across the full
            // destination width.
            const float sx = float(flipX ? xEnd - 1 - x : x) * rx;
            const int X = std::min(int(sx), srcWidth - 1);
            const float fx = sx - float(X);
            columns[i].fx = _mm_set1_ps(fx);
            columns[i].fx0 = _mm_set1_ps(1.0f - fx);
            columns[i].offset = int64_t(X) * 4;
            // On the last source column there is no right neighbour, and load makes q a copy of p.
            columns[i].right = X < srcWidth - 1;
        }
        for (int64_t y = yStart; y < yEnd; ++y) {
            const float sy = float(flipY ? yEnd - 1 - y : y) * ry;
            // Rounding could place the last sample on the row past the source.
            const int Y = std::min(int(sy), srcHeight - 1);
            const float fy = sy - float(Y);
            const bool below = Y < srcHeight - 1;
            // rowR is read only when below is true.
            unsigned char const* rowP = src + int64_t(Y) * srcRow;
            unsigned char const* rowR = rowP + srcRow;
            unsigned char* out = dst + ((int64_t(offsetY) + y) * bufferWidth + offsetX + blockStart) * 4;
            const __m128 fyv = _mm_set1_ps(fy);
            const __m128 fy0v = _mm_set1_ps(1.0f - fy);
            // The source rows of the next output row are fetched while this one is worked out.
            const int64_t yNext = std::min(y + 1, yEnd - 1);
            const int Ynext = std::min(int(float(flipY ? yEnd - 1 - yNext : yNext) * ry), srcHeight - 1);
            char const* nextP = reinterpret_cast<char const*>(src + int64_t(Ynext) * srcRow);
            // On the last source row, the prefetch for the lower row repeats the same row.
            char const* nextR = Ynext < srcHeight - 1 ? nextP + srcRow : nextP;

            // p and q of column i in the low eight bytes of pq (q = p at the right edge); r and s
            // likewise in rs, all four p on the last row.
            auto load = [&](Column const& c, __m128i& pq, __m128i& rs) {
                // When the right neighbour exists, p and q are adjacent, so one 8-byte load
                // fetches both.
                if (c.right) {
                    pq = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(rowP + c.offset));
                    // The (0,0,0,0) shuffle broadcasts the low 32 bits, which is p, so on the last
                    // row r and s both equal p, as in the scalar loop.
                    rs = below ? _mm_loadl_epi64(reinterpret_cast<__m128i const*>(rowR + c.offset))
                               : _mm_shuffle_epi32(pq, _MM_SHUFFLE(0, 0, 0, 0));
                } else {
                    int32_t word;
                    std::memcpy(&word, rowP + c.offset, 4);
                    // Broadcasting p puts it in both halves of the low eight bytes, so q reads as
                    // p.
                    pq = _mm_set1_epi32(word);
                    if (below) {
                        std::memcpy(&word, rowR + c.offset, 4);
                        rs = _mm_set1_epi32(word);
                    } else {
                        rs = pq;
                    }
                }
            };
            // ((1 - fx) p + fx q) (1 - fy) + (1 - fx) fy r + fx fy s, left to right.
            auto value = [&](Column const& c, __m128i pq16, __m128i rs16) {
                // After widening to 16 bits, the low four words hold p's channels and the high
                // four hold q's; each is widened again to float.
                const __m128 p = _mm_cvtepi32_ps(_mm_unpacklo_epi16(pq16, zero));
                const __m128 q = _mm_cvtepi32_ps(_mm_unpackhi_epi16(pq16, zero));
                const __m128 r = _mm_cvtepi32_ps(_mm_unpacklo_epi16(rs16, zero));
                const __m128 s = _mm_cvtepi32_ps(_mm_unpackhi_epi16(rs16, zero));
                // The same grouping and order as the scalar expression, so each rounding step
                // matches it.
                __m128 v = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(c.fx0, p), _mm_mul_ps(c.fx, q)), fy0v);
                v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c.fx0, fyv), r));
                v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(c.fx, fyv), s));
                // The weights lie in [0, 1] (fx just above 1 at worst, from rounding), so v is far
                // inside the int range and the truncation is exact.
                return _mm_cvttps_epi32(v);
            };
            // Limited for two pixels: the truncated values saturated to bytes and held to each
            // pixel's neighbour range. A value at or below lo truncates to at most lo and one at or
            // above hi to at least hi, so clamping the truncated value gives Limited's byte.
            auto limit = [&](__m128i a, __m128i b, __m128i pq, __m128i rs) {
                // A signed pack to 16 bits, then an unsigned saturating pack to 8, turns negatives
                // into 0 and values over 255 into 255. Pixel a lands in bytes 0 to 3 and pixel b
                // in bytes 4 to 7.
                __m128i t = _mm_packs_epi32(a, b);
                t = _mm_packus_epi16(t, t);
                // Per-byte minimum and maximum of p/r and q/s. Shifting each 64-bit half right by
                // 32 folds the q/s pixel onto the p/r one, so the low dword of each half holds the
                // range over all four neighbours.
                __m128i lo = _mm_min_epu8(pq, rs);
                __m128i hi = _mm_max_epu8(pq, rs);
                lo = _mm_min_epu8(lo, _mm_srli_epi64(lo, 32));
                hi = _mm_max_epu8(hi, _mm_srli_epi64(hi, 32));
                // The (2,0,2,0) shuffle gathers dword 0 (first pixel) and dword 2 (second pixel)
                // into dwords 0 and 1, which is the layout of t.
                lo = _mm_shuffle_epi32(lo, _MM_SHUFFLE(2, 0, 2, 0));
                hi = _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 0, 2, 0));
                return _mm_min_epu8(_mm_max_epu8(t, lo), hi);
            };

            int64_t i = 0;
            // Two columns a step, stored as 8 bytes; the 8-byte loads may read the pair's q pixel,
            // which exists only where right is true.
            for (; i + 2 <= count; i += 2) {
                Column const& c0 = columns[i];
                Column const& c1 = columns[i + 1];
                // Only hints: they fetch the source rows of the next output row and change no
                // results.
                _mm_prefetch(nextP + c0.offset, _MM_HINT_T0);
                _mm_prefetch(nextR + c0.offset, _MM_HINT_T0);
                _mm_prefetch(nextP + c1.offset, _MM_HINT_T0);
                _mm_prefetch(nextR + c1.offset, _MM_HINT_T0);
                __m128i pq0, rs0, pq1, rs1;
                load(c0, pq0, rs0);
                load(c1, pq1, rs1);
                // The low 8 bytes hold column 0's p and q, the high 8 bytes column 1's.
                const __m128i pq = _mm_unpacklo_epi64(pq0, pq1);
                const __m128i rs = _mm_unpacklo_epi64(rs0, rs1);
                // Unpacking with zero widens bytes to 16 bits: the low half for column 0, the high
                // half for column 1.
                const __m128i a = value(c0, _mm_unpacklo_epi8(pq, zero), _mm_unpacklo_epi8(rs, zero));
                const __m128i b = value(c1, _mm_unpackhi_epi8(pq, zero), _mm_unpackhi_epi8(rs, zero));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i * 4), limit(a, b, pq, rs));
            }
            // For an odd count, the last column goes alone: limit gets a twice and only the low
            // word is stored.
            if (i < count) {
                Column const& c = columns[i];
                __m128i pq, rs;
                load(c, pq, rs);
                const __m128i a = value(c, _mm_unpacklo_epi8(pq, zero), _mm_unpacklo_epi8(rs, zero));
                const int32_t word = _mm_cvtsi128_si32(limit(a, a, pq, rs));
                std::memcpy(out + i * 4, &word, 4);
            }
        }
    }
}
#endif

template <typename T, int C>
void ResampleBilinear(T const* src, T* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                      int offsetX, int offsetY, int bufferWidth, int bufferHeight, bool flipX, bool flipY)
{
    // A 0x0 buffer means the destination is exactly dstWidth x dstHeight.
    if (bufferWidth == 0 && bufferHeight == 0) {
        bufferWidth = dstWidth;
        bufferHeight = dstHeight;
    }
    if (srcWidth <= 0 || srcHeight <= 0)
        return;
    // Example: offsetX -10, dstWidth 100, bufferWidth 50 give xStart 10 and xEnd 60, so output
    // columns 10 to 59 land on buffer columns 0 to 49.
    const int64_t xStart = std::max<int64_t>(0, -int64_t(offsetX));
    const int64_t xEnd = std::min<int64_t>(dstWidth, int64_t(bufferWidth) - offsetX);
    const int64_t yStart = std::max<int64_t>(0, -int64_t(offsetY));
    const int64_t yEnd = std::min<int64_t>(dstHeight, int64_t(bufferHeight) - offsetY);
    if (yStart >= yEnd || xStart >= xEnd)
        return;

    // A zero or negative destination size has already returned through the empty range, so these
    // divisions are by positive numbers. srcWidth 200 into dstWidth 100 gives rx 2, so output x 3
    // samples source x 6.
    const float rx = float(srcWidth) / float(dstWidth);
    const float ry = float(srcHeight) / float(dstHeight);
#if defined(__SSE2__)
    // Chosen at compile time: only four-channel bytes take the vector path; floats, ints and
    // one-channel bytes use the loop below.
    if constexpr (std::is_same<T, unsigned char>::value && C == 4) {
        ResampleBilinearBytes4(src, dst, srcWidth, srcHeight, rx, ry, xStart, xEnd, yStart, yEnd, offsetX, offsetY,
                               bufferWidth, flipX, flipY);
        return;
    }
#endif
    const int64_t srcRow = int64_t(srcWidth) * C;

    for (int64_t y = yStart; y < yEnd; ++y) {
        // Example: ry 0.5 (a 2x enlargement) and y 3 give sy 1.5, Y 1 and fy 0.5, halfway between
        // source rows 1 and 2.
        const float sy = float(flipY ? yEnd - 1 - y : y) * ry;
        // Rounding could place the last sample on the row past the source.
        const int Y = std::min(int(sy), srcHeight - 1);
        const float fy = sy - float(Y);
        const bool below = Y < srcHeight - 1;
        T const* rowP = src + int64_t(Y) * srcRow;
        T const* rowR = below ? rowP + srcRow : rowP;
        T* out = dst + ((int64_t(offsetY) + y) * bufferWidth + offsetX + xStart) * C;

        for (int64_t x = xStart; x < xEnd; ++x) {
            const float sx = float(flipX ? xEnd - 1 - x : x) * rx;
            const int X = std::min(int(sx), srcWidth - 1);
            const float fx = sx - float(X);
            const bool right = X < srcWidth - 1;
            T const* p = rowP + int64_t(X) * C;
            T const* q = right ? p + C : p;
            T const* r = rowR + int64_t(X) * C;
            // On the last source row, r and s both fall back to p, matching the vector path.
            T const* s = below ? (right ? r + C : r) : p;
            T* o = out + (x - xStart) * C;
            for (int c = 0; c < C; ++c) {
                const float v = ((1.0f - fx) * float(p[c]) + fx * float(q[c])) * (1.0f - fy) +
                                (1.0f - fx) * fy * float(r[c]) + fx * fy * float(s[c]);
                // The result is held to the range of the four neighbours it came from.
                o[c] = Limited<T>(v, std::min(std::min(p[c], q[c]), std::min(r[c], s[c])),
                                  std::max(std::max(p[c], q[c]), std::max(r[c], s[c])));
            }
        }
    }
}

// 1 / sqrt(x) from the hardware estimate, refined by one Newton step.
inline float ReciprocalSqrt(float x)
{
#if defined(__SSE__) || defined(__x86_64__)
    // The hardware estimate is coarse; the Newton step below roughly doubles its correct bits.
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    const float y = 1.0f / std::sqrt(x);
#endif
    return y * (1.5f - 0.5f * x * y * y);
}

template <typename T, int C>
std::unique_ptr<T[]> ResampleAffine(T const* src, int width, int height, int strideBytes,
                                    AffineTransform6 const& m)
{
    if (width < 0 || height < 0 || strideBytes < 0)
        throw std::invalid_argument("resample_affine: negative size");
    // For 4-byte elements the stride counts whole elements.
    const int64_t stride = int64_t(strideBytes) / int64_t(sizeof(T));
    if (stride < int64_t(width) * C)
        throw std::invalid_argument("resample_affine: stride shorter than a row");
    // The output has the same stride as the source, including any row padding, and the ()
    // zero-fills it, so skipped positions stay 0.
    const int64_t count = stride * height;
    // This keeps the allocation's byte count representable as ptrdiff_t.
    if (count > int64_t(std::numeric_limits<ptrdiff_t>::max() / int64_t(sizeof(T))))
        throw std::bad_alloc();
    std::unique_ptr<T[]> result(new T[size_t(count)]());

    bool invertible = false;
    // QTransform::inverted gives the identity for a singular transform.
    const QTransform inv = QTransform(m[0], m[1], 0, m[2], m[3], 0, m[4], m[5], 1).inverted(&invertible);
    const float i11 = float(inv.m11());
    const float i12 = float(inv.m12());
    const float i21 = float(inv.m21());
    const float i22 = float(inv.m22());
    const float idx = float(inv.dx());
    const float idy = float(inv.dy());

    // rl is the reciprocal length of (i11, i12); a zero vector gives 0, and the start is not
    // shifted.
    const float len2 = i11 * i11 + i12 * i12;
    const float rl = len2 > 0.0f ? ReciprocalSqrt(len2) : 0.0f;
    float rowX = idx - 0.5f * (i11 * rl);
    float rowY = idy - 0.5f * (i12 * rl);
    const float colStepX = i22;
    const float colStepY = -i21;

    // Each output row moves the start by (i21, i22), and each column by (i22, -i21).
    for (int j = 0; j < height; ++j, rowX += i21, rowY += i22) {
        T* out = result.get() + int64_t(j) * stride;
        float px = rowX;
        float py = rowY;
        for (int i = 0; i < width; ++i, px += colStepX, py += colStepY) {
            // Beyond these no neighbour lies inside the source; this also keeps the integer
            // conversions below in range and leaves not-a-number positions at 0.
            if (!(px > -1.0f && py > -1.0f && px < float(width) && py < float(height)))
                continue;
            // floor rather than a cast sends positions in (-1, 0) to -1, so they blend with the
            // neighbour at 0 instead of being taken as 0.
            const float fX = std::floor(px);
            const float fY = std::floor(py);
            const int X = int(fX);
            const int Y = int(fY);
            const float fx = px - fX;
            const float fy = py - fY;
            // Neighbours outside the source add nothing, so edges fade towards 0. For example, px
            // -0.25 gives X -1 and fx 0.75, so only the right-hand neighbours count.
            const bool left = X >= 0;
            const bool right = X + 1 < width;
            const bool top = Y >= 0;
            const bool bottom = Y + 1 < height;
            const float w00 = (1.0f - fx) * (1.0f - fy);
            const float w10 = fx * (1.0f - fy);
            const float w01 = (1.0f - fx) * fy;
            const float w11 = fx * fy;
            // at may be negative when X or Y is -1; only offsets of neighbours inside the source
            // are read.
            const int64_t at = int64_t(Y) * stride + int64_t(X) * C;
            for (int c = 0; c < C; ++c) {
                float v = 0.0f;
                if (top && left)
                    v += w00 * float(src[at + c]);
                if (top && right)
                    v += w10 * float(src[at + C + c]);
                if (bottom && left)
                    v += w01 * float(src[at + stride + c]);
                if (bottom && right)
                    v += w11 * float(src[at + stride + C + c]);
                // Integer types saturate to their full range; floating types are stored as
                // computed.
                out[int64_t(i) * C + c] =
                    std::is_floating_point<T>::value
                        ? T(v)
                        : Limited<T>(v, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
            }
        }
    }
    return result;
}

template <typename T> T LowestValue()
{
    // These are the starting minimum and maximum of a scan, so the first value replaces both.
    return std::is_floating_point<T>::value ? T(-FLT_MAX) : std::numeric_limits<T>::lowest();
}

template <typename T> T HighestValue()
{
    return std::is_floating_point<T>::value ? T(FLT_MAX) : std::numeric_limits<T>::max();
}

QString ChannelFileName(QString const& fileName, int channel)
{
    // Every "__CHANNEL__" becomes the channel number, so "dump___CHANNEL__.png" with channel 2
    // gives "dump_2.png". A name without the placeholder is returned unchanged.
    return QString(fileName).replace(QStringLiteral("__CHANNEL__"), QString::number(channel));
}

// One channel of interleaved values (every step-th value from values) as a grey image from the
// channel's minimum (black) to its maximum (white).
template <typename T>
void SaveGreyImage(T const* values, int step, int width, int height, QString const& fileName)
{
    if (width < 1 || height < 1)
        return;
    const int64_t count = int64_t(width) * height;
    T lo = HighestValue<T>();
    T hi = LowestValue<T>();
    for (int64_t i = 0; i < count; ++i) {
        // Values are read step apart: step 4 picks one channel of interleaved four-channel pixels.
        const T v = values[i * step];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }

    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return;
    // Equal values divide 0 by 0: not a number, shown white.
    const double factor = 255.0 / (double(hi) - double(lo));
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const T v = values[(int64_t(y) * width + x) * step];
            float g = float((double(v) - double(lo)) * factor);
            // The negated test also turns a NaN into white.
            if (!(g <= 255.0f))
                g = 255.0f;
            if (g < 0.0f)
                g = 0.0f;
            const int grey = int(g);
            line[x] = qRgba(grey, grey, grey, 255);
        }
    }

    // The result is ignored: a failed dump is skipped without a report.
    save_image_file(image, fileName);
}

template <typename T> struct TextValue
{
    typedef T Type;
};
// 8-bit values are numbers, not characters.
template <> struct TextValue<unsigned char>
{
    // Widening prints an 8-bit value 200 as "200" rather than as a character.
    typedef unsigned int Type;
};

template <typename T> void SaveText(T const* values, int step, int width, int height, QString const& fileName)
{
    save_text_file(fileName, [&](QTextStream& out) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                out << typename TextValue<T>::Type(values[(int64_t(y) * width + x) * step]) << " ";
            out << "\n";
        }
    });
}
} // namespace

bool save_text_file(QString const& fileName, std::function<void(QTextStream&)> const& write)
{
    QSaveFile file(fileName);
    // Text mode lets QIODevice convert the line breaks where the platform needs it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    {
        QTextStream out(&file);
        write(out);
        out.flush();
        // If the stream reports an error, the temporary file is dropped and any existing file
        // keeps its contents.
        if (out.status() != QTextStream::Ok) {
            file.cancelWriting();
            return false;
        }
    }
    // commit moves the temporary file into place and returns false if that fails.
    return file.commit();
}

bool save_image_file(QImage const& image, QString const& fileName)
{
    // Written under a temporary name and renamed, so a failed dump leaves no partial file.
    QSaveFile file(fileName);
    if (image.isNull() || !file.open(QIODevice::WriteOnly))
        return false;
    // The format comes from the extension: "dump.PNG" gives "png", and a name without a suffix
    // fails.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty() || !image.save(&file, format.constData())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

template <QImage::Format F>
QImage* image_to_qimage(Image const* src, QImage* dst, int x0, int y0, int x1, int y1)
{
    // A missing or null destination is reported as std::bad_alloc.
    if (!dst || dst->isNull())
        throw std::bad_alloc();
    // An inverted box stands for the whole destination.
    if (x1 < x0 || y1 < y0) {
        x0 = 0;
        y0 = 0;
        x1 = dst->width() - 1;
        y1 = dst->height() - 1;
    }
    // The box lands at the destination's origin; whatever lies outside the source or the
    // destination is left out.
    int64_t colLo, colHi, rowLo, rowHi;
    // Example: x0 -5, x1 9 and a source width of 8 give box indices 5 to 12. Destination columns 5
    // to 12 then take source columns 0 to 7.
    ClipRun(x0, int64_t(x1) - x0 + 1, src->GetWidth(), colLo, colHi);
    ClipRun(y0, int64_t(y1) - y0 + 1, src->GetHeight(), rowLo, rowHi);
    colHi = std::min<int64_t>(colHi, dst->width());
    rowHi = std::min<int64_t>(rowHi, dst->height());
    if (colLo >= colHi || rowLo >= rowHi)
        return dst;

    const QImage::Format format = dst->format();
    const bool direct = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32;
    // RGB32 pixels must carry alpha 0xff, so it is ORed in; ARGB32 keeps the straight alpha.
    const QRgb opaque = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
    for (int64_t j = rowLo; j < rowHi; ++j) {
        // in points at the source pixel for box index colLo.
        Px const* in = src->GetColors() + (int64_t(y0) + j) * src->GetWidth() + (x0 + colLo);
        if (direct) {
            // What setPixel would store for these two formats.
            QRgb* line = reinterpret_cast<QRgb*>(dst->scanLine(int(j)));
            for (int64_t i = colLo; i < colHi; ++i)
                line[i] = ToStraight(in[i - colLo]) | opaque;
        } else {
            // Other formats go through setPixel, which converts from ARGB itself.
            for (int64_t i = colLo; i < colHi; ++i)
                dst->setPixel(int(i), int(j), ToStraight(in[i - colLo]));
        }
    }
    return dst;
}

template <QImage::Format F>
void qimage_to_image(QImage const* src, Image* dst, int x0, int y0, int x1, int y1, int dstX, int dstY)
{
    // An inverted box stands for the whole source; otherwise a negative start is clamped to 0.
    if (x1 < x0 || y1 < y0) {
        x0 = 0;
        y0 = 0;
        x1 = src->width() - 1;
        y1 = src->height() - 1;
    } else {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
    }
    // A box past the source's edge gives zero or fewer columns, and ClipRun returns an empty run.
    const int64_t cols = int64_t(std::min(x1, src->width() - 1)) - x0 + 1;
    const int64_t rows = int64_t(std::min(y1, src->height() - 1)) - y0 + 1;
    int64_t colLo, colHi, rowLo, rowHi;
    // dstX and dstY place the box in the destination, and the clip keeps it inside.
    ClipRun(dstX, cols, dst->GetWidth(), colLo, colHi);
    ClipRun(dstY, rows, dst->GetHeight(), rowLo, rowHi);

    const QImage::Format format = src->format();
    const bool direct = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32 ||
                        format == QImage::Format_ARGB32_Premultiplied;
    // What QImage::pixel answers for these formats.
    const QRgb opaque = format == QImage::Format_RGB32 ? 0xff000000u : 0u;
    auto convert = [](QRgb p) {
        // The conversion follows the template's F, not src's actual format: only the Premultiplied
        // instantiation copies bytes unchanged.
        return F == QImage::Format_ARGB32_Premultiplied ? CopyBytes(p) : ToPremultiplied(p);
    };
    for (int64_t j = rowLo; j < rowHi && colLo < colHi; ++j) {
        const int sy = int(y0 + j);
        Px* out = dst->GetColors() + (int64_t(dstY) + j) * dst->GetWidth() + (dstX + colLo);
        if (direct) {
            // The direct path reads the scan line from column x0 + colLo onwards.
            QRgb const* line = reinterpret_cast<QRgb const*>(src->constScanLine(sy)) + (x0 + colLo);
            for (int64_t i = 0; i < colHi - colLo; ++i)
                out[i] = convert(line[i] | opaque);
        } else {
            for (int64_t i = colLo; i < colHi; ++i)
                out[i - colLo] = convert(src->pixel(int(x0 + i), sy));
        }
    }
    // The whole destination is marked dirty, not only the written area.
    dst->AddDirtyRect(0, 0, dst->GetWidth() - 1, dst->GetHeight() - 1);
}

template <typename T>
void resample_bilinear(T const* src, T* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                       int offsetX, int offsetY, int bufferWidth, int bufferHeight, bool flipX, bool flipY)
{
    // 8-bit buffers are four-channel pixels; planes of other types have one channel.
    constexpr int C = std::is_same<T, unsigned char>::value ? 4 : 1;
    ResampleBilinear<T, C>(src, dst, srcWidth, srcHeight, dstWidth, dstHeight, offsetX, offsetY, bufferWidth,
                           bufferHeight, flipX, flipY);
}

template <typename T>
void resample_bilinear_plane(T const* src, T* dst, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                             int offsetX, int offsetY, int bufferWidth, int bufferHeight, bool flipX,
                             bool flipY)
{
    ResampleBilinear<T, 1>(src, dst, srcWidth, srcHeight, dstWidth, dstHeight, offsetX, offsetY, bufferWidth,
                           bufferHeight, flipX, flipY);
}

template <typename T>
std::unique_ptr<T[]> resample_affine(T const* src, int width, int height, int strideBytes,
                                     AffineTransform6 const& transform)
{
    return ResampleAffine<T, 1>(src, width, height, strideBytes, transform);
}

std::unique_ptr<unsigned char[]> resample_affine_bgra(unsigned char const* src, int width, int height,
                                                      int strideBytes, AffineTransform6 const& transform)
{
    return ResampleAffine<unsigned char, 4>(src, width, height, strideBytes, transform);
}

template <typename T>
void copy_block(T* dst, int dstX, int dstY, int dstWidth, int dstHeight, int dstStride, T const* src,
                int srcX, int srcY, int srcWidth, int srcHeight, int srcStride)
{
    // The smaller of the two sizes is copied; positions are not checked against either buffer.
    const int width = std::min(srcWidth, dstWidth);
    const int height = std::min(srcHeight, dstHeight);
    if (width <= 0 || height <= 0)
        return;
    // Strides and positions are counted in elements, not bytes.
    T* out = dst + int64_t(dstX) + int64_t(dstY) * dstStride;
    T const* in = src + int64_t(srcX) + int64_t(srcY) * srcStride;
    for (int y = 0; y < height; ++y, out += dstStride, in += srcStride)
        std::memmove(out, in, size_t(width) * sizeof(T));
}

template <typename T> void save_debug_image(T const* values, int width, int height, QString const& fileName)
{
    SaveGreyImage(values, 1, width, height, ChannelFileName(fileName, 0));
}

template <typename T>
void save_debug_channels(T const* values, int width, int height, QString const& fileName)
{
    // Four interleaved channels, each written to its own file with "__CHANNEL__" set to 0 through
    // 3.
    for (int c = 0; c < 4; ++c)
        SaveGreyImage(values + c, 4, width, height, ChannelFileName(fileName, c));
}

template <typename T> void save_debug_text(T const* values, int width, int height, QString const& fileName)
{
    SaveText(values, 1, width, height, ChannelFileName(fileName, 0));
}

template <typename T>
void save_debug_text_channels(T const* values, int width, int height, QString const& fileName)
{
    for (int c = 0; c < 4; ++c)
        SaveText(values + c, 4, width, height, ChannelFileName(fileName, c));
}

// Only these explicit instantiations exist for code in other files to link against.
template QImage* image_to_qimage<QImage::Format_RGB32>(Image const*, QImage*, int, int, int, int);
template QImage* image_to_qimage<QImage::Format_ARGB32>(Image const*, QImage*, int, int, int, int);
template void qimage_to_image<QImage::Format_RGB32>(QImage const*, Image*, int, int, int, int, int, int);
template void qimage_to_image<QImage::Format_ARGB32>(QImage const*, Image*, int, int, int, int, int, int);
template void qimage_to_image<QImage::Format_ARGB32_Premultiplied>(QImage const*, Image*, int, int, int, int,
                                                                   int, int);
template void resample_bilinear<float>(float const*, float*, int, int, int, int, int, int, int, int, bool,
                                       bool);
template void resample_bilinear<unsigned char>(unsigned char const*, unsigned char*, int, int, int, int, int,
                                               int, int, int, bool, bool);
template void resample_bilinear<int>(int const*, int*, int, int, int, int, int, int, int, int, bool, bool);
template void resample_bilinear_plane<unsigned char>(unsigned char const*, unsigned char*, int, int, int, int,
                                                     int, int, int, int, bool, bool);
template std::unique_ptr<float[]> resample_affine<float>(float const*, int, int, int,
                                                         AffineTransform6 const&);
template std::unique_ptr<unsigned char[]> resample_affine<unsigned char>(unsigned char const*, int, int, int,
                                                                         AffineTransform6 const&);
template std::unique_ptr<int[]> resample_affine<int>(int const*, int, int, int, AffineTransform6 const&);
template void copy_block<float>(float*, int, int, int, int, int, float const*, int, int, int, int, int);
template void save_debug_image<float>(float const*, int, int, QString const&);
template void save_debug_image<unsigned char>(unsigned char const*, int, int, QString const&);
template void save_debug_image<int>(int const*, int, int, QString const&);
template void save_debug_image<unsigned int>(unsigned int const*, int, int, QString const&);
template void save_debug_channels<unsigned char>(unsigned char const*, int, int, QString const&);
template void save_debug_text<float>(float const*, int, int, QString const&);
template void save_debug_text<unsigned char>(unsigned char const*, int, int, QString const&);
template void save_debug_text<int>(int const*, int, int, QString const&);
template void save_debug_text<unsigned int>(unsigned int const*, int, int, QString const&);
template void save_debug_text_channels<unsigned char>(unsigned char const*, int, int, QString const&);
