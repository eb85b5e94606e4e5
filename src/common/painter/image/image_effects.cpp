#include "common/painter/image/image_effects.h"

#include "common/painter/base/critical_error.h"
#include "common/painter/image/image.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kMaxWindow = 2 * ImageEffects::kMaxRadius + 1;

// Working memory of the blur, made for one logical image size.
struct BlurBuffers
{
    int width = 0;
    int height = 0;
    // The image after the horizontal pass, 4 bytes a pixel like the image. Each entry is a window
    // total divided by the window size, so a byte holds it exactly.
    std::vector<unsigned char> horizontal;
    // Running window totals of the vertical pass, one per byte of a row; the largest total,
    // 255 * 101, fits 16 bits.
    std::vector<uint16_t> columnSums;
    // The positions entering and leaving the window, per column and then per row.
    std::vector<int> enter;
    std::vector<int> leave;

    BlurBuffers(int w, int h)
        : width(w)
        , height(h)
        , horizontal(size_t(w) * size_t(h) * 4)
        , columnSums(size_t(w) * 4)
        , enter(size_t(std::max(w, h)))
        , leave(size_t(std::max(w, h)))
    {}
};

void FillWindowPositions(BlurBuffers& b, int count, int r, int step)
{
    for (int i = 0; i < count; ++i) {
        b.enter[size_t(i)] = std::min(i + r + 1, count - 1) * step;
        b.leave[size_t(i)] = std::max(i - r, 0) * step;
    }
}

// The division of window totals n by the window size d, n / d rounded down, as a 16-bit
// multiply-high and shift: window totals stay below 2^16, so 16-bit vector lanes hold them.
struct Divider
{
    unsigned multiplier = 0;
    int shift = 0;
};

// The first shift whose rounded-up multiplier divides every total of a window of d exactly, each
// checked against the integer division.
Divider FindDivider(int d)
{
    for (int s = 0; s < 16; ++s) {
        const uint64_t m = ((uint64_t(1) << (16 + s)) + uint64_t(d) - 1) / uint64_t(d);
        if (m > 0xffff)
            break;
        bool exact = true;
        for (int n = 0; n < 256 * d && exact; ++n)
            exact = ((uint32_t(n) * uint32_t(m)) >> 16) >> s == uint32_t(n / d);
        if (exact)
            return Divider{unsigned(m), s};
    }
    throw critical_error("FastBlur: no exact 16-bit division for a window of " + std::to_string(d) +
                         " pixels");
}

// The divider of every window size, worked out once (they depend on nothing else).
typedef std::array<Divider, kMaxWindow + 1> DividerTable;

DividerTable const& Dividers()
{
    static const DividerTable table = [] {
        DividerTable t{};
        for (int d = 3; d <= kMaxWindow; d += 2)
            t[size_t(d)] = FindDivider(d);
        return t;
    }();
    return table;
}

struct EffectsState
{
    std::unique_ptr<BlurBuffers> blur;
    std::unique_ptr<Image> glow;
};

// Created on first use, freed at exit.
EffectsState& State()
{
    static EffectsState state;
    return state;
}

// SSE2 is part of every x86-64 processor, the one target, so the passes have no scalar form.
inline __m128i Divide(__m128i sums, __m128i multiplier, __m128i shift)
{
    return _mm_srl_epi16(_mm_mulhi_epu16(sums, multiplier), shift);
}

inline __m128i LoadPixel(unsigned char const* p)
{
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// Two rows at a time: the four bytes of a pixel of each row fill the eight 16-bit lanes.
void BlurRows(unsigned char const* pixels, BlurBuffers& b, int r, Divider const& div)
{
    const int w = b.width;
    const int h = b.height;
    const size_t rowBytes = size_t(w) * 4;
    int const* enter = b.enter.data();
    int const* leave = b.leave.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i multiplier = _mm_set1_epi16(short(div.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(div.shift);

    for (int y = 0; y < h; y += 2) {
        const bool pair = y + 1 < h;
        unsigned char const* inA = pixels + size_t(y) * rowBytes;
        unsigned char const* inB = pair ? inA + rowBytes : inA;
        unsigned char* outA = b.horizontal.data() + size_t(y) * rowBytes;
        unsigned char* outB = pair ? outA + rowBytes : nullptr;
        auto load = [inA, inB, zero](size_t at) {
            return _mm_unpacklo_epi8(_mm_unpacklo_epi32(LoadPixel(inA + at), LoadPixel(inB + at)), zero);
        };

        __m128i sum = zero;
        for (int i = -r; i <= r; ++i)
            sum = _mm_add_epi16(sum, load(size_t(std::min(w - 1, std::max(i, 0))) * 4));
        for (int x = 0; x < w; ++x) {
            const __m128i q = _mm_packus_epi16(Divide(sum, multiplier, shift), zero);
            const int a = _mm_cvtsi128_si32(q);
            std::memcpy(outA + size_t(x) * 4, &a, 4);
            if (outB) {
                const int bb = _mm_cvtsi128_si32(_mm_srli_si128(q, 4));
                std::memcpy(outB + size_t(x) * 4, &bb, 4);
            }
            sum = _mm_add_epi16(sum, _mm_sub_epi16(load(size_t(enter[x])), load(size_t(leave[x]))));
        }
    }
}

void BlurColumns(unsigned char* pixels, BlurBuffers& b, int r, Divider const& div)
{
    const int w = b.width;
    const int h = b.height;
    const size_t rowBytes = size_t(w) * 4;
    const size_t vectorBytes = rowBytes & ~size_t(7);
    uint16_t* sums = b.columnSums.data();
    unsigned char const* hor = b.horizontal.data();
    const __m128i zero = _mm_setzero_si128();
    const __m128i multiplier = _mm_set1_epi16(short(div.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(div.shift);

    std::fill(b.columnSums.begin(), b.columnSums.end(), 0);
    for (int i = -r; i <= r; ++i) {
        unsigned char const* row = hor + size_t(std::min(h - 1, std::max(i, 0))) * rowBytes;
        for (size_t k = 0; k < rowBytes; ++k)
            sums[k] = uint16_t(sums[k] + row[k]);
    }
    for (int y = 0; y < h; ++y) {
        unsigned char* out = pixels + size_t(y) * rowBytes;
        unsigned char const* e = hor + size_t(b.enter[size_t(y)]) * rowBytes;
        unsigned char const* l = hor + size_t(b.leave[size_t(y)]) * rowBytes;
        size_t k = 0;
        for (; k < vectorBytes; k += 8) {
            __m128i s = _mm_loadu_si128(reinterpret_cast<__m128i const*>(sums + k));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k),
                             _mm_packus_epi16(Divide(s, multiplier, shift), zero));
            const __m128i in =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(e + k)), zero);
            const __m128i off =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(l + k)), zero);
            s = _mm_add_epi16(s, _mm_sub_epi16(in, off));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), s);
        }
        for (; k < rowBytes; ++k) {
            out[k] = (unsigned char)(((uint32_t(sums[k]) * div.multiplier) >> 16) >> div.shift);
            sums[k] = uint16_t(sums[k] + e[k] - l[k]);
        }
    }
}
} // namespace

ImageEffects::ImageEffects()
    : mStrengthMap(0.0f, 100.0f, 0.0f, 1.0f)
    , mRadiusMap(0.0f, 100.0f, 0.0f, float(kMaxRadius))
{
    mStrengthMap.mStep = 1.0f;
    mRadiusMap.mStep = 1.0f;
}

ImageEffects& ImageEffects::Instance()
{
    static ImageEffects instance;
    return instance;
}

void ImageEffects::FastBlur(Image* image, int radius)
{
    EffectsState& state = State();
    if (!image) {
        state.blur.reset();
        return;
    }
    if (radius <= 0)
        return;

    const int r = std::min(radius, kMaxRadius);
    const int d = 2 * r + 1;
    const int w = image->GetWidth();
    const int h = image->GetHeight();
    if (w <= 0 || h <= 0 || !image->GetPixels())
        return;

    // Remade whenever the size changes: a caller that forgets the reset must not overrun them.
    if (!state.blur || state.blur->width != w || state.blur->height != h) {
        state.blur.reset();
        state.blur = std::make_unique<BlurBuffers>(w, h);
    }
    BlurBuffers& b = *state.blur;
    Divider const& divider = Dividers()[size_t(d)];

    FillWindowPositions(b, w, r, 4);
    BlurRows(image->GetPixels(), b, r, divider);
    FillWindowPositions(b, h, r, 1);
    BlurColumns(image->GetPixels(), b, r, divider);
}

void ImageEffects::Glow(Image* image, float strength, int radius)
{
    EffectsState& state = State();
    if (!image) {
        if (state.glow && state.glow->GetPixels())
            state.glow->Resize(0, 0);
        ResetFastBlur();
        return;
    }
    if (!state.glow)
        state.glow = std::make_unique<Image>();
    Image& glow = *state.glow;

    if (glow.GetAllocatedWidth() != image->GetAllocatedWidth() ||
        glow.GetAllocatedHeight() != image->GetAllocatedHeight()) {
        glow.Resize(image->GetAllocatedWidth(), image->GetAllocatedHeight());
        ResetFastBlur();
    }
    const int factor = int(image->GetSampleFactor());
    if (int(glow.GetSampleFactor()) != factor) {
        const int oldWidth = glow.GetWidth();
        const int oldHeight = glow.GetHeight();
        glow.SetSampleFactor(float(factor));
        if (glow.GetWidth() != oldWidth || glow.GetHeight() != oldHeight)
            ResetFastBlur();
    }

    glow.CopyFrom(*image);
    FastBlur(&glow, radius);
    FastBlur(&glow, radius);

    // A strength that is not a number adds nothing, like one of 0; an infinite one saturates.
    const float s = strength > 0.0f ? std::min(strength, FLT_MAX) : 0.0f;
    unsigned char table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = (unsigned char)int(std::min(float(v) * s, 255.0f));

    unsigned char* out = image->GetPixels();
    unsigned char const* add = glow.GetPixels();
    if (!out || !add)
        return;
    const size_t bytes = size_t(image->GetPixelsCount()) * 4;
    size_t i = 0;
    // The table's entries computed in place, four at a time, with the same single-precision
    // product, cap and truncation; the saturating add caps the sum at 255.
    const __m128i zero = _mm_setzero_si128();
    const __m128 scale = _mm_set1_ps(s);
    const __m128 cap = _mm_set1_ps(255.0f);
    auto scaled = [&](__m128i v16, bool high) {
        const __m128i v32 = high ? _mm_unpackhi_epi16(v16, zero) : _mm_unpacklo_epi16(v16, zero);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(_mm_cvtepi32_ps(v32), scale), cap));
    };
    for (; i + 16 <= bytes; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<__m128i const*>(add + i));
        const __m128i lo = _mm_unpacklo_epi8(g, zero);
        const __m128i hi = _mm_unpackhi_epi8(g, zero);
        const __m128i sum = _mm_packus_epi16(_mm_packs_epi32(scaled(lo, false), scaled(lo, true)),
                                             _mm_packs_epi32(scaled(hi, false), scaled(hi, true)));
        __m128i* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_adds_epu8(_mm_loadu_si128(o), sum));
    }
    for (; i < bytes; ++i)
        out[i] = (unsigned char)std::min(255, int(out[i]) + int(table[add[i]]));
}

void ImageEffects::ResetFastBlur()
{
    FastBlur(nullptr, 0);
}

void ImageEffects::ResetGlow()
{
    Glow(nullptr, 0.0f, 0);
}

void ImageEffects::ReleaseUnused(bool glowOn, bool blurOn)
{
    if (!glowOn && HoldsGlowImage())
        ResetGlow();
    if (!glowOn && !blurOn)
        ResetFastBlur();
}

bool ImageEffects::HoldsGlowImage()
{
    EffectsState& state = State();
    return state.glow && state.glow->GetPixels();
}

bool ImageEffects::HoldsBlurBuffers()
{
    return bool(State().blur);
}
