#include "common/qt/canvas/paste_bilinear.h"

#include <algorithm>
#include <cstdint>
#include <emmintrin.h>
#include <vector>

namespace
{
inline __m128 load_pixel(unsigned char const* p)
{
    int v;
    __builtin_memcpy(&v, p, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(v);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Two neighbouring pixels at once: the low half of the result is the left one.
inline void load_pair(unsigned char const* p, __m128& left, __m128& right)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)), zero);
    left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    right = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
}

struct alignas(16) Column
{
    __m128 fx;     // the weights, in all four lanes
    __m128 onefx;
    int64_t left;  // byte offset of the left sample in a source row
    int64_t right; // byte offset of the right sample (the left one on the last column)
};
} // namespace

void paste_bilinear(unsigned char const* src, int srcWidth, int srcHeight, unsigned char* dst, int bufferWidth,
                    int bufferHeight, int dstWidth, int dstHeight, int offsetX, int offsetY, bool flipX, bool flipY)
{
    if (bufferWidth == 0 && bufferHeight == 0) {
        bufferWidth = dstWidth;
        bufferHeight = dstHeight;
    }
    if (srcWidth <= 0 || srcHeight <= 0)
        return;
    const int64_t xStart = std::max<int64_t>(0, -int64_t(offsetX));
    const int64_t xEnd = std::min<int64_t>(dstWidth, int64_t(bufferWidth) - offsetX);
    const int64_t yStart = std::max<int64_t>(0, -int64_t(offsetY));
    const int64_t yEnd = std::min<int64_t>(dstHeight, int64_t(bufferHeight) - offsetY);
    if (yStart >= yEnd || xStart >= xEnd)
        return;

    // The same float steps as the scalar resampler, in the same order, so the bits agree.
    const float rx = float(srcWidth) / float(dstWidth);
    const float ry = float(srcHeight) / float(dstHeight);
    const int64_t srcRow = int64_t(srcWidth) * 4;
    std::vector<Column> columns(size_t(xEnd - xStart));
    for (int64_t x = xStart; x < xEnd; ++x) {
        const float sx = float(flipX ? xEnd - 1 - x : x) * rx;
        const int X = std::min(int(sx), srcWidth - 1);
        Column& c = columns[size_t(x - xStart)];
        const float fx = sx - float(X);
        c.fx = _mm_set1_ps(fx);
        c.onefx = _mm_set1_ps(1.0f - fx);
        c.left = int64_t(X) * 4;
        c.right = X < srcWidth - 1 ? c.left + 4 : c.left;
    }
    Column const* cols = columns.data();
    const int64_t count = xEnd - xStart;

#pragma omp parallel for schedule(dynamic, 32)
    for (int64_t y = yStart; y < yEnd; ++y) {
        const float sy = float(flipY ? yEnd - 1 - y : y) * ry;
        const int Y = std::min(int(sy), srcHeight - 1);
        const float fy = sy - float(Y);
        const float onefy = 1.0f - fy;
        const bool below = Y < srcHeight - 1;
        unsigned char const* rowP = src + int64_t(Y) * srcRow;
        unsigned char const* rowR = below ? rowP + srcRow : rowP;
        unsigned char* out = dst + ((int64_t(offsetY) + y) * bufferWidth + offsetX + xStart) * 4;
        const __m128 vOnefy = _mm_set1_ps(onefy);
        const __m128 vFy = _mm_set1_ps(fy);
        // One pixel as the scalar code computes it, channel by channel in the same order.
        auto pixel = [&](Column const& c) {
            __m128 p, q, r, s;
            if (c.right != c.left) {
                load_pair(rowP + c.left, p, q);
                load_pair(rowR + c.left, r, s);
            } else {
                p = q = load_pixel(rowP + c.left);
                r = s = load_pixel(rowR + c.left);
            }
            // Without a row below, the scalar code takes the top-left sample for the fourth.
            if (!below)
                s = p;
            const __m128 onefx = c.onefx;
            const __m128 fx = c.fx;
            const __m128 wr = _mm_mul_ps(onefx, vFy);
            const __m128 ws = _mm_mul_ps(fx, vFy);
            const __m128 top = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(onefx, p), _mm_mul_ps(fx, q)), vOnefy);
            const __m128 v = _mm_add_ps(_mm_add_ps(top, _mm_mul_ps(wr, r)), _mm_mul_ps(ws, s));
            const __m128 lo = _mm_min_ps(_mm_min_ps(p, q), _mm_min_ps(r, s));
            const __m128 hi = _mm_max_ps(_mm_max_ps(p, q), _mm_max_ps(r, s));
            return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, lo), hi));
        };
        int64_t i = 0;
        // Four pixels per store.
        for (; i + 4 <= count; i += 4) {
            const __m128i a = _mm_packs_epi32(pixel(cols[i]), pixel(cols[i + 1]));
            const __m128i b = _mm_packs_epi32(pixel(cols[i + 2]), pixel(cols[i + 3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_packus_epi16(a, b));
        }
        for (; i < count; ++i) {
            const __m128i value = pixel(cols[i]);
            const int word = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(value, value), value));
            __builtin_memcpy(out + i * 4, &word, 4);
        }
    }
}
