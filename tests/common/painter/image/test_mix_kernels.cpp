/*
 * Checks the pixel-mixing kernels against `blend_pixel`, which serves as the pixel rule. Each test
 * runs the kernels through several routes: `MixImage` on whole images and boxes at each SIMD level
 * limit, `MixImagePixels` over index lists, the per-pixel kernels picked from `MakeMixColorTable`,
 * and the integer kernels. `reference_blend` holds a branching float copy of the rule for the
 * dodge, burn, light, hard-mix and HSV modes, and `CompareWithReference` holds `blend_pixel` and
 * every SIMD level to it. The helpers build seeded `rand15` images, copy and compare them pixel by
 * pixel. `KernelSettingsGuard` resets the OpenMP team size and kernel switches after each test so
 * later rows start from the same settings.
 */
#include "common/painter/base/random.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/mix_kernels.h"

#include <QtTest>
#include <climits>
#include <cmath>
#include <limits>
#include <omp.h>

// Registers the pixel type and index vectors with Qt's meta-type system so that `QTest::addColumn`
// and `QFETCH` can carry them as data-table columns.
Q_DECLARE_METATYPE(ColorAucPremultiplied)
Q_DECLARE_METATYPE(std::vector<int>)

// An unchanged copy of the pixel rule of the modes whose formulas branch (the dodge, burn, light
// and hard-mix family and the HSV modes), with its frames. Production code may restructure these
// for speed; this copy holds it to the same bytes.
namespace reference_blend
{
// `k` times 255 gives 1, so multiplying a byte by `k` turns it into a fraction in 0..1.
constexpr float k = 0.003921569f;
// `k2` is twice `k`; the multiply branches use it to form 2·d·s/255 in one step.
constexpr float k2 = 0.007843138f;

// Rounds half up through double, so a float just below .5 is not pushed up by single-precision
// addition. Anything not above zero, NaN and negative infinity included, gives 0.
inline unsigned char RoundByte(float x)
{
    return x > 0.0f ? static_cast<unsigned char>(static_cast<int>(double(x) + 0.5)) : 0;
}

// Drops the fraction; callers have already capped the value to 0..255.
inline unsigned char TruncByte(float x)
{
    return static_cast<unsigned char>(static_cast<int>(x));
}

// At opacity 1 or above the source is kept as it is. Below 1 every byte, alpha included, is scaled
// and rounded: alpha 150 at 0.6 gives 90. A small alpha can round to 0 here, after the caller's
// transparency check.
inline ColorAucPremultiplied ApplyOpacity(ColorAucPremultiplied src, float opacity)
{
    if (opacity < 1.0f) {
        src.b = RoundByte(float(src.b) * opacity);
        src.g = RoundByte(float(src.g) * opacity);
        src.r = RoundByte(float(src.r) * opacity);
        src.a = RoundByte(float(src.a) * opacity);
    }
    return src;
}

// Shared inputs of one channel formula. `sA` and `dA` are the source and destination alphas as
// 0..255 floats. `as` and `ad` are the same alphas scaled by `k` to 0..1.
struct Terms
{
    float sA;
    float dA;
    float as;
    float ad;
};

struct ColorDodge
{
    static float Channel(float s, float d, Terms const& t)
    {
        // Below the source's own alpha the dodge quotient applies. A channel at its alpha takes
        // the saturated branches that follow.
        if (s != t.sA) {
            // q is the straight destination over one minus the straight source, both in 0..255
            // terms. `sA` can be 0 when opacity rounded the source alpha away, and that case takes
            // q = 0 instead of dividing by it. `dA` is never 0 here, because `SeparableMix`
            // returns first for a transparent destination.
            const float q = (t.sA == 0.0f) ? 0.0f : (d * (255.0f / t.dA)) / (255.0f - s * (255.0f / t.sA));
            return t.as * t.dA * std::min(q, 1.0f) + (s * (1.0f - t.ad) + (1.0f - t.as) * d);
        }
        // The source is at full strength. A non-zero destination saturates to the full `as`·`dA`
        // term, while a zero destination keeps only the source's uncovered part.
        if (d != 0.0f)
            return s * (1.0f - t.ad) + t.as * t.dA + (1.0f - t.as) * d;
        return s * (1.0f - t.ad);
    }
};

struct ColorBurn
{
    static float Channel(float s, float d, Terms const& t)
    {
        // A zero channel cannot be divided by. It burns fully unless the destination sits at its
        // alpha, which is handled below.
        if (s != 0.0f) {
            // The quotient is the inverted straight destination over the straight source. The `sA
            // == 0` guard covers a source alpha that opacity rounded to 0 while its colour bytes
            // stayed non-zero.
            const float q = (t.sA == 0.0f) ? 0.0f : (255.0f - d * (255.0f / t.dA)) / (s * (255.0f / t.sA));
            return ((1.0f - t.as) * d + (1.0f - t.ad) * s) + (1.0f - std::min(q, 1.0f)) * t.as * t.dA;
        }
        if (d == t.dA)
            return (1.0f - t.as) * d + t.as * t.dA;
        return (1.0f - t.as) * d;
    }
};

struct Overlay
{
    static float Channel(float s, float d, Terms const& t)
    {
        // The multiply branch runs while the destination is below half its alpha, otherwise the
        // screen branch. The sums are formed in double and rounded to float once, and the pixel
        // rule is defined with that order.
        if (t.dA > 2.0f * d)
            return static_cast<float>(double(d) * double(k2) * double(s) + double((1.0f - t.ad) * s) +
                                      double(d * (1.0f - t.as)));
        return static_cast<float>(double(2.0f * (d * k - t.ad) * (t.sA - s)) + double(d * (1.0f - t.as)) +
                                  double(t.sA * t.ad + (1.0f - t.ad) * s));
    }
};

struct HardLight
{
    static float Channel(float s, float d, Terms const& t)
    {
        // `HardLight` is `Overlay` with source and destination swapped: the branch test reads the
        // source against its alpha, and the screen branch's terms trade places.
        if (t.sA > 2.0f * s)
            return static_cast<float>(double(d) * double(k2) * double(s) + double(s * (1.0f - t.ad)) +
                                      double(d * (1.0f - t.as)));
        return static_cast<float>(double(2.0f * (s * k - t.as) * (t.dA - d)) + double(d * (1.0f - t.as)) +
                                  double(s * (1.0f - t.ad) + t.as * t.dA));
    }
};

struct SoftLight
{
    static float Channel(float s, float d, Terms const& t)
    {
        // `cb` is the destination unpremultiplied into 0..1; `dA` is non-zero because transparent
        // destinations return earlier.
        const float cb = (d * k) * (255.0f / t.dA);
        // There are three cases. A source at or below half its alpha uses the darkening form.
        // Otherwise a destination at or below a quarter of its alpha uses the polynomial `p` of
        // `cb`, and the rest use the square root of `cb`.
        if (s + s <= t.sA)
            return (((1.0f - cb) * (k2 * s - t.as) + 1.0f) * d) + s * (1.0f - t.ad);
        if (4.0f * d <= t.dA) {
            const float p = (cb - 1.0f) * 4.0f * (cb * 4.0f + 1.0f) + 7.0f;
            return static_cast<float>(double((1.0f - t.ad) * s) + double(d * (1.0f - t.as)) +
                                      (double((2.0f * s - t.sA) * p * (t.ad * cb)) + double(t.as * d)));
        }
        return (s + d) + ((std::sqrt(cb) - cb) * ((s + s - t.sA) * t.ad) - s * t.ad);
    }
};

struct VividLight
{
    static float Channel(float s, float d, Terms const& t)
    {
        // A zero source alpha, or a channel equal to its alpha (`s`·`k` equal to `as`), would
        // divide by zero below. Both cases take the saturated sum instead.
        if (std::fabs(t.as) < 1e-15 || std::fabs(t.as - s * k) < 1e-15)
            return ((1.0f - t.ad) * s + t.as * t.dA) + (1.0f - t.as) * d;
        // `w` holds the uncovered parts of both layers, shared by the two burn/dodge halves below.
        const double w = double((1.0f - t.ad) * s) + double((1.0f - t.as) * d);
        // The lower half of the source range burns and the upper half dodges.
        if (2.0f * s <= t.sA) {
            // A zero channel gives an infinite quotient. Its sign is returned directly:
            // `SeparableMix`'s clamp makes minus infinity 0 (`RoundByte` of a non-positive value)
            // and plus infinity the new alpha. Equality with `dA` gives the finite sum instead.
            if (s == 0.0f) {
                if (d < t.dA)
                    return -std::numeric_limits<float>::infinity();
                if (d > t.dA)
                    return std::numeric_limits<float>::infinity();
                return ((1.0f - t.ad) * s + t.as * t.dA) + (1.0f - t.as) * d;
            }
            return static_cast<float>(
                (double((d - t.dA) * t.as) / (double(s) * double(k2)) + double(t.dA)) * double(t.as) + w);
        }
        // This is the dodge half. The divisor `as` − `s`·`k` is non-zero here, because the first
        // test already took equal values away.
        return static_cast<float>(double(d * (t.as * t.as) / ((t.as - s * k) * 2.0f)) + w);
    }
};

struct PinLight
{
    static float Channel(float s, float d, Terms const& t)
    {
        // This is the lighten side, where twice the source above its half-alpha outweighs the
        // destination.
        if ((2.0f * s - t.sA) * t.ad > t.as * d)
            return s * (t.ad + 1.0f) + (d * (1.0f - t.as) - t.dA * t.as);
        // This is the darken side; the final return keeps the destination and adds the source's
        // uncovered part.
        if ((2.0f * t.ad) * s < t.as * d)
            return d * (1.0f - t.as) + s * (1.0f + t.ad);
        return d + s * (1.0f - t.ad);
    }
};

struct HardMix
{
    static float Channel(float s, float d, Terms const& t)
    {
        // A zero source alpha skips the threshold test and always takes the full-coverage result.
        if (t.sA != 0.0f) {
            const float cs = (s * k) * (255.0f / t.sA);
            const float cb = (d * k) * (255.0f / t.dA);
            // When the straight source plus the straight destination stays below 1 the channel
            // goes to 0 in the covered area, leaving only the two uncovered parts. Otherwise the
            // full `as`·`dA` term is added.
            if (1.0f - cb > cs)
                return s * (1.0f - t.ad) + d * (1.0f - t.as);
        }
        return (s * (1.0f - t.ad) + t.as * t.dA) + d * (1.0f - t.as);
    }
};

// Runs one separable formula on the B, G and R channels of a premultiplied pair. The order
// matters: a transparent source leaves the destination untouched before opacity is applied, and a
// transparent destination takes the opacity-scaled source as is. Only after both checks are `sA`
// and `dA` both known to be in use, and `dA` non-zero.
template <class Formula>
void SeparableMix(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity)
{
    if (src.a == 0)
        return;
    src = ApplyOpacity(src, opacity);
    if (dst->a == 0) {
        *dst = src;
        return;
    }
    Terms t;
    t.sA = float(src.a);
    t.dA = float(dst->a);
    t.as = t.sA * k;
    t.ad = t.dA * k;
    // This is the union alpha, capped at 255. For a source alpha of 150 at opacity 0.6 (90) over
    // 200 it is (1 − 90·`k`)·200 + 90 ≈ 219.4, which stores as 219; the same pair at opacity 1
    // gives about 232.4, which stores as 232.
    const float alpha = std::min(255.0f, (1.0f - t.as) * t.dA + t.sA);
    // Caps each channel at the new alpha before rounding, so results stay premultiplied;
    // infinities from `VividLight` land on 0 or on the alpha.
    auto clamp = [alpha](float v) { return RoundByte(v < alpha ? v : alpha); };
    dst->b = clamp(Formula::Channel(float(src.b), float(dst->b), t));
    dst->g = clamp(Formula::Channel(float(src.g), float(dst->g), t));
    dst->r = clamp(Formula::Channel(float(src.r), float(dst->r), t));
    // The union alpha is never negative, so this round needs no sign check.
    dst->a = static_cast<unsigned char>(static_cast<int>(double(alpha) + 0.5));
}

// The colour-space steps of the HSV modes, in their plain branching form: production code runs
// branch-free forms of them, and these hold those to the same bits.
void RgbToHsv(unsigned char red, unsigned char green, unsigned char blue, float* hue, float* saturation,
              float* value)
{
    // Compares the bytes rather than the floats, so the branch test below on which channel is
    // largest is exact.
    const unsigned char max = std::max(red, std::max(green, blue));
    const unsigned char min = std::min(red, std::min(green, blue));
    const float v = static_cast<float>(max * (1.0 / 255.0));
    const float m = static_cast<float>(min * (1.0 / 255.0));
    float h = 0.0f;
    // A grey pixel keeps hue 0; otherwise `d` would divide by zero.
    if (max != min) {
        // `d` turns a channel difference into degrees. For red 200, green 100, blue 50 it is 60 /
        // (150/255), so the hue is (100 − 50)/255 · `d` = 20.
        const float d = 60.0f / (v - m);
        const float r = red * k;
        const float g = green * k;
        const float b = blue * k;
        if (red == max) {
            h = (g - b) * d;
            // Wraps a negative red-sector hue into 0..360; −30 becomes 330.
            if (360.0f + h < 360.0f)
                h += 360.0f;
        } else if (green == max) {
            h = (b - r) * d + 120.0f;
        } else {
            h = (r - g) * d + 240.0f;
        }
    }
    *hue = h;
    *saturation = (max == 0) ? 0.0f : 1.0f - m / v;
    *value = v;
}

// For hues in 0..360, the only ones the HSV modes produce.
void HsvToRgb(float hue, float s, float v, unsigned char* red, unsigned char* green, unsigned char* blue)
{
    // Dividing by 60 gives the sector index 0..5 and the fraction within it.
    float h = hue * 0.016666668f;
    int i = static_cast<int>(h);
    // Hue 360 gives sector 6, which is folded back onto sector 0 with the fraction near 0.
    if (i > 5) {
        h -= 6.0f;
        i = 0;
    }
    // Example: hue 200, s 0.5, v 0.8 gives sector 3 and f ≈ 0.333. That row (p, q, v) yields 0.4,
    // 0.667 and 0.8, stored as bytes 102, 170 and 204.
    const float f = h - static_cast<float>(i);
    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = ((f - 1.0f) * s + 1.0f) * v;
    // One row per sector gives which of v, t and p feed red, green and blue.
    const float rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    // Rounds half up through double; inputs are in 0..1, so no clamp is needed.
    auto byte = [](float x) {
        return static_cast<unsigned char>(static_cast<int>(double(x * 255.0f) + 0.5));
    };
    *red = byte(rgb[i][0]);
    *green = byte(rgb[i][1]);
    *blue = byte(rgb[i][2]);
}

// Straightens a premultiplied channel, rounding half up. Channel 100 at alpha 200 gives 128. A
// stray channel above its alpha is capped, so 200 at alpha 100 gives 255.
inline unsigned char Unpremultiply(unsigned char c, unsigned char a)
{
    if (a == 0)
        return 0;
    // The cap comes before truncation, so the int conversion always sees a value in range.
    return TruncByte(std::min(float(c) * (255.0f / float(a)) + 0.5f, 255.0f));
}

// Composites one recomputed straight channel back onto the destination. The new colour is
// premultiplied by the overlap alpha `mk` and added to the destination's uncovered part. That
// result is capped at the joint alpha, straightened by `toStraight` and re-premultiplied by the
// destination alpha. The destination's alpha therefore stays as it was.
inline unsigned char HsvChannel(unsigned char d, unsigned char c, float mk, float fm, float joint,
                                float toStraight, float ad, float fdA)
{
    const float premultiplied = float(TruncByte(std::min(float(c) * mk + 0.5f, fm)));
    const float v = std::min(float(d) * (1.0f - mk) + premultiplied, joint);
    // Written as `!(v > 0)` so a NaN result also gives 0.
    if (!(v > 0.0f))
        return 0;
    const unsigned char u = TruncByte(std::min(float(RoundByte(v)) * toStraight + 0.5f, 255.0f));
    // The last step caps at the destination alpha, since the HSV modes leave alpha unchanged.
    return TruncByte(std::min(float(u) * ad + 0.5f, fdA));
}

// mode: which of the destination's hue (0), saturation (1) and value (2) the source replaces.
void HsvMix(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity, ColorMixMode::Enum mode)
{
    // A transparent source leaves the destination untouched, as in the separable modes.
    if (src.a == 0)
        return;
    src = ApplyOpacity(src, opacity);
    const unsigned char dA = dst->a;
    const float fdA = float(dA);
    const float ad = fdA * k;
    // The overlap alpha `m` is the smaller of the scaled source alpha and the destination alpha.
    const unsigned char m = std::min(src.a, dA);
    // With no overlap (transparent destination, or a source alpha scaled to 0) the colour is not
    // replaced. Each channel still makes a straighten-and-premultiply round trip, which pulls
    // stray bytes back to the alpha: channel 200 at alpha 100 becomes 255 straight and 100 again.
    if (m == 0) {
        dst->b = TruncByte(std::min(float(Unpremultiply(dst->b, dA)) * ad + 0.5f, fdA));
        dst->g = TruncByte(std::min(float(Unpremultiply(dst->g, dA)) * ad + 0.5f, fdA));
        dst->r = TruncByte(std::min(float(Unpremultiply(dst->r, dA)) * ad + 0.5f, fdA));
        return;
    }
    float dh, ds, dv, sh, ss, sv;
    // Both colours are straightened before conversion, so stray bytes are capped at 255 here.
    RgbToHsv(Unpremultiply(dst->r, dA), Unpremultiply(dst->g, dA), Unpremultiply(dst->b, dA), &dh, &ds, &dv);
    RgbToHsv(Unpremultiply(src.r, src.a), Unpremultiply(src.g, src.a), Unpremultiply(src.b, src.a), &sh, &ss,
             &sv);
    // Starts from the destination's hue, saturation and value and replaces only the parts the mode
    // takes from the source.
    float h = dh, s = ds, v = dv;
    if (mode == ColorMixMode::HUE || mode == ColorMixMode::COLOR)
        h = sh;
    if (mode == ColorMixMode::SATURATION || mode == ColorMixMode::COLOR)
        s = ss;
    if (mode == ColorMixMode::LUMINOSITY)
        v = sv;
    unsigned char cr, cg, cb;
    HsvToRgb(h, s, v, &cr, &cg, &cb);

    const float fm = float(m);
    const float mk = fm * k;
    // `m` is at least 1 in this part, so `joint` and its rounded `j` are at least 1 and
    // `toStraight` never divides by zero.
    const float joint = std::min(255.0f, fm + (1.0f - mk) * fdA);
    const int j = static_cast<int>(double(joint) + 0.5);
    const float toStraight = 255.0f / float(j);
    dst->b = HsvChannel(dst->b, cb, mk, fm, joint, toStraight, ad, fdA);
    dst->g = HsvChannel(dst->g, cg, mk, fm, joint, toStraight, ad, fdA);
    dst->r = HsvChannel(dst->r, cr, mk, fm, joint, toStraight, ad, fdA);
}

// Dispatches to the reference formulas. Modes it has none for fall through and leave the
// destination unchanged, so only the listed modes can be compared against it.
void Blend(ColorAucPremultiplied* dst, ColorAucPremultiplied src, float opacity, ColorMixMode::Enum mode)
{
    switch (mode) {
    case ColorMixMode::COLOR_DODGE:
        return SeparableMix<ColorDodge>(dst, src, opacity);
    case ColorMixMode::COLOR_BURN:
        return SeparableMix<ColorBurn>(dst, src, opacity);
    case ColorMixMode::OVERLAY:
        return SeparableMix<Overlay>(dst, src, opacity);
    case ColorMixMode::HARD_LIGHT:
        return SeparableMix<HardLight>(dst, src, opacity);
    case ColorMixMode::SOFT_LIGHT:
        return SeparableMix<SoftLight>(dst, src, opacity);
    case ColorMixMode::VIVID_LIGHT:
        return SeparableMix<VividLight>(dst, src, opacity);
    case ColorMixMode::PIN_LIGHT:
        return SeparableMix<PinLight>(dst, src, opacity);
    case ColorMixMode::HARD_MIX:
        return SeparableMix<HardMix>(dst, src, opacity);
    case ColorMixMode::HUE:
    case ColorMixMode::SATURATION:
    case ColorMixMode::COLOR:
    case ColorMixMode::LUMINOSITY:
        return HsvMix(dst, src, opacity, mode);
    default:
        break;
    }
}
} // namespace reference_blend

namespace
{
typedef ColorAucPremultiplied Px; // constructed (red, green, blue, alpha)

// (B, G, R, A) as the blending tables write pixels.
Px Bgra(int b, int g, int r, int a)
{
    return Px(r, g, b, a);
}

// Prints in B, G, R, A order, matching the `Bgra` arguments used in the expected tables.
QString Describe(Px c)
{
    return QString("(%1, %2, %3, %4)").arg(c.b).arg(c.g).arg(c.r).arg(c.a);
}

// Mostly consistent premultiplied pixels, with the cases the formulas branch on made common:
// transparent and opaque alphas, channels at 0 or at their alpha, and a few stray channels above
// their alpha.
Px RandomPixel()
{
    // One pixel in eight is fully transparent, one in eight opaque, and the rest get any alpha.
    const int kind = rand15() % 8;
    const int a = kind == 0 ? 0 : kind == 1 ? 255 : rand15() % 256;
    // Per channel, one draw in ten each gives 0, exactly the alpha, or any byte (possibly above
    // the alpha); the rest fall in 0..alpha.
    auto channel = [a] {
        switch (rand15() % 10) {
        case 0:
            return 0;
        case 1:
            return a;
        case 2:
            return rand15() % 256;
        default:
            // With alpha 0 this range holds only 0, so a transparent pixel's channels are 0 unless
            // another case picked them.
            return rand15() % (a + 1);
        }
    };
    const int r = channel();
    const int g = channel();
    const int b = channel();
    return Px(r, g, b, a);
}

// Fills row by row from `rand15`, so a test that seeds first gets the same image on every run.
Image RandomImage(int w, int h)
{
    Image image(w, h);
    for (int i = 0; i < w * h; ++i)
        image.GetColors()[i] = RandomPixel();
    return image;
}

// Builds a new image of the allocated size and copies pixels into it, giving each kernel run its
// own starting buffer.
Image CopyOf(Image const& image)
{
    Image copy(image.GetAllocatedWidth(), image.GetAllocatedHeight());
    copy.CopyFrom(image);
    return copy;
}

// Index list over a plain array: walks the entries after begin up to and including last.
ImageOneFrame_PixelsIndicesIterator ListOf(std::vector<int> const& entries, int w, int h)
{
    // The entry at `mpBegin` itself is never walked, so callers put a placeholder (−1) first;
    // `entries` must hold at least that one value.
    ImageOneFrame_PixelsIndicesIterator it;
    it.mpBegin = entries.data();
    // `mpLast` points at the final entry, which is walked.
    it.mpLast = entries.data() + entries.size() - 1;
    it.mWidth = w;
    it.mHeight = h;
    return it;
}

// Stops at the first differing pixel and reports its index with both values; both images must hold
// the same number of pixels.
bool SamePixels(Image const& a, Image const& b, QString* where)
{
    for (int i = 0; i < a.GetPixelsCount(); ++i) {
        if (a.GetColors()[i] != b.GetColors()[i]) {
            *where = QString("pixel %1: %2 instead of %3")
                         .arg(i)
                         .arg(Describe(a.GetColors()[i]), Describe(b.GetColors()[i]));
            return false;
        }
    }
    return true;
}

// A macro rather than a function because `QVERIFY2` returns from the enclosing test slot, which
// ends that test at the first mismatch.
#define COMPARE_IMAGES(actual, expected)                                                                     \
    do {                                                                                                     \
        QString where_;                                                                                      \
        QVERIFY2(SamePixels(actual, expected, &where_), qPrintable(where_));                                 \
    } while (0)

// Restores the OpenMP team size and the instruction-set limit after a test changes them.
struct KernelSettingsGuard
{
    // The team size in effect when the guard is made; each test creates the guard before changing
    // it.
    int threads = omp_get_max_threads();
    // Restores the recorded team size and sets the SIMD limit back to AVX2 and integer kernels on,
    // whatever they were before.
    ~KernelSettingsGuard()
    {
        omp_set_num_threads(threads);
        mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_AVX2);
        mix_kernels_detail::SetIntegerKernels(true);
    }
};

// Casts any int to the mode enum, including values outside it for the fallback test.
ColorMixMode::Enum Mode(int i)
{
    return static_cast<ColorMixMode::Enum>(i);
}

// Any four bytes, stray channels above alpha included.
Px AnyPixel()
{
    return Px(rand15() & 255, rand15() & 255, rand15() & 255, rand15() & 255);
}

// Every pair of pixels whose eight bytes are each one of the values the formulas turn on: 0, 1,
// a half either side of 127.5, 254 and 255; channels equal to alpha among them.
struct EdgePairs
{
    // 1296 × 1296 = 6^8, one pixel per combination of the six values over eight bytes.
    Image dst{1296, 1296};
    Image src{1296, 1296};
    // Reads each index as eight base-6 digits, so index 1 gives a source with blue 1 and all other
    // bytes 0.
    EdgePairs()
    {
        const int values[6] = {0, 1, 127, 128, 254, 255};
        // The first four digits fill the source in B, G, R, A order, the last four the
        // destination.
        for (int i = 0; i < 1296 * 1296; ++i) {
            int digits = i;
            int v[8];
            for (int& x : v) {
                x = values[digits % 6];
                digits /= 6;
            }
            src.GetColors()[i] = Bgra(v[0], v[1], v[2], v[3]);
            dst.GetColors()[i] = Bgra(v[4], v[5], v[6], v[7]);
        }
    }
};

// Random pairs, half of them mostly consistent premultiplied pixels, half any bytes.
struct RandomPairs
{
    // 500,000 pairs per seed; the fixed seed makes every run blend the same bytes.
    Image dst{1000, 500};
    Image src{1000, 500};
    // Seeds `rand15` before filling, so the pixels depend only on the seed and not on earlier
    // tests.
    explicit RandomPairs(unsigned seed)
    {
        srand15(seed);
        for (int i = 0; i < 1000 * 500; ++i) {
            // Bit 0 picks the destination kind and bit 1 the source kind, so each of the four
            // pairings of consistent and arbitrary pixels covers a quarter of the indices.
            dst.GetColors()[i] = (i & 1) ? AnyPixel() : RandomPixel();
            src.GetColors()[i] = (i & 2) ? AnyPixel() : RandomPixel();
        }
    }
};

// Every instruction set's whole-image kernel and the pixel rule against the reference copy.
void CompareWithReference(ColorMixMode::Enum mode, Image const& dst0, Image const& src)
{
    // Checks `blend_pixel` first and then each SIMD level's `MixImage` against `reference_blend`,
    // stopping at the first differing pixel.
    const int n = dst0.GetPixelsCount();
    const float opacity = src.GetOpacity();
    Image expected = CopyOf(dst0);
    Image single = CopyOf(dst0);
#pragma omp parallel for
    // Each iteration writes only its own pixel, so the parallel loop needs no locking.
    for (int i = 0; i < n; ++i) {
        reference_blend::Blend(&expected.GetColors()[i], src.GetColors()[i], opacity, mode);
        blend_pixel(&single.GetColors()[i], src.GetColors()[i], opacity, mode);
    }
    // `QFAIL` returns only from this lambda, so every call is followed by a `currentTestFailed`
    // check that stops the caller too.
    auto compare = [&](Image const& actual, char const* what) {
        for (int i = 0; i < n; ++i)
            if (actual.GetColors()[i] != expected.GetColors()[i]) {
                // The message gives the route, the opacity to nine significant digits, and the
                // source, destination, actual and expected bytes.
                QFAIL(
                    qPrintable(QString("%1, opacity %2: %3 onto %4 gives %5 instead of %6")
                                   .arg(what)
                                   .arg(double(opacity), 0, 'g', 9)
                                   .arg(Describe(src.GetColors()[i]), Describe(dst0.GetColors()[i]),
                                        Describe(actual.GetColors()[i]), Describe(expected.GetColors()[i]))));
            }
    };
    compare(single, "blend_pixel");
    if (QTest::currentTestFailed())
        return;
    // Each level sets an upper limit; the comment in `familiesAgreeWithThePixelRule` says only the
    // sets this machine has are run.
    for (int level :
         {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_SSE41, mix_kernels_detail::SIMD_AVX2}) {
        mix_kernels_detail::SetSimdLevelLimit(level);
        Image whole = CopyOf(dst0);
        whole.MixImage(&src, mode, whole.GetBox());
        compare(whole, level == mix_kernels_detail::SIMD_SSE2    ? "SSE2"
                       : level == mix_kernels_detail::SIMD_SSE41 ? "SSE4.1"
                                                                 : "AVX2");
        if (QTest::currentTestFailed())
            return;
    }
}
} // namespace

// Qt Test runs each private slot once per row of its matching `_data` slot, with columns read back
// through `QFETCH`.
class TestMixKernels : public QObject
{
    Q_OBJECT
private slots:
    // One row per mode and opacity: full, partial, and so small that many source alphas round to
    // 0. A final row uses opacity 1.5, which the reference `ApplyOpacity` leaves unscaled.
    void familiesAgreeWithThePixelRule_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("opacity");
        for (int m = 0; m < ColorMixMode::COUNT; ++m)
            for (float o : {1.0f, 0.6f, 0.003f})
                QTest::newRow(qPrintable(
                    QString("%1 @ %2").arg(QString::fromStdString(ColorMixMode::ToString(Mode(m)))).arg(o)))
                    << m << o;
        QTest::newRow("NORMAL above 1") << int(ColorMixMode::NORMAL) << 1.5f;
    }
    // Runs the whole-image, boxed, index-list and per-pixel routes on one random pair and requires
    // all of them to give `blend_pixel`'s bytes.
    void familiesAgreeWithThePixelRule()
    {
        QFETCH(int, mode);
        QFETCH(float, opacity);
        KernelSettingsGuard guard;
        // A fixed team of three keeps this test's splits the same on every machine.
        omp_set_num_threads(3); // team sizes are compared on their own below
        // Each mode gets its own seed, so rows differ in content and each failure can be
        // reproduced.
        srand15(1000u + unsigned(mode));
        const int w = 61;
        const int h = 37;
        const Image dst0 = RandomImage(w, h);
        Image src = RandomImage(w, h);
        src.SetOpacity(opacity);

        // A box with ragged row lengths, so vector loops run their tails.
        const BoundingBox<int> box(3, 2, 57, 35);
        // Two expectations: `expectedBox` changes only pixels inside the inclusive box, and
        // `expectedAll` changes every pixel.
        Image expectedBox = CopyOf(dst0);
        Image expectedAll = CopyOf(dst0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                blend_pixel(&expectedAll.GetColors()[i], src.GetColors()[i], opacity, Mode(mode));
                // The box bounds are inclusive on both ends, so the box is 55 pixels wide and 34
                // rows high.
                if (x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1)
                    expectedBox.GetColors()[i] = expectedAll.GetColors()[i];
            }

        // Whole-image kernels, on every instruction set this machine has.
        for (int level :
             {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_SSE41, mix_kernels_detail::SIMD_AVX2}) {
            // The limit is set before each run, so one `MixImage` call sees one level.
            mix_kernels_detail::SetSimdLevelLimit(level);
            Image dst = CopyOf(dst0);
            dst.MixImage(&src, Mode(mode), box);
            COMPARE_IMAGES(dst, expectedBox);
            Image whole = CopyOf(dst0);
            whole.MixImage(&src, Mode(mode), whole.GetBox());
            COMPARE_IMAGES(whole, expectedAll);
        }

        // Index-list kernels over every pixel, in a shuffled order.
        std::vector<int> entries{-1};
        // Entry 0 stays −1 as the skipped start, followed by every pixel index once.
        for (int i = 0; i < w * h; ++i)
            entries.push_back(i);
        // Fisher–Yates over entries 1..n only: the swap partner is drawn from 1..i, so the
        // placeholder never moves.
        for (size_t i = entries.size() - 1; i > 1; --i)
            std::swap(entries[i], entries[1 + size_t(rand15()) % i]);
        // The iterator points into `entries`, so the vector must outlive it.
        const ImageOneFrame_PixelsIndicesIterator it = ListOf(entries, w, h);
        Image listed = CopyOf(dst0);
        listed.MixImagePixels(&src, Mode(mode), &it);
        COMPARE_IMAGES(listed, expectedAll);

        // Per-pixel kernels through their table.
        static const MixColorTable table = MakeMixColorTable();
        // The table is static, built once and shared by every row of this test.
        Image single = CopyOf(dst0);
        for (int i = 0; i < w * h; ++i)
            SelectMixKernel(table, Mode(mode))(&single.GetColors()[i], src.GetColors()[i], opacity);
        COMPARE_IMAGES(single, expectedAll);
    }

    // The modes whose formulas branch, on millions of pairs, against an unchanged copy of their
    // rule: the kernels compute both sides of each branch, and a side that divides by zero must
    // never leak into a result.
    void branchingModesKeepTheirBytes_data()
    {
        // Only the modes `reference_blend` implements; any other mode would find the reference
        // leaving pixels unchanged.
        QTest::addColumn<int>("mode");
        for (ColorMixMode::Enum m :
             {ColorMixMode::COLOR_DODGE, ColorMixMode::COLOR_BURN, ColorMixMode::OVERLAY,
              ColorMixMode::HARD_LIGHT, ColorMixMode::SOFT_LIGHT, ColorMixMode::VIVID_LIGHT,
              ColorMixMode::PIN_LIGHT, ColorMixMode::HARD_MIX, ColorMixMode::HUE, ColorMixMode::SATURATION,
              ColorMixMode::COLOR, ColorMixMode::LUMINOSITY})
            QTest::newRow(ColorMixMode::ToString(m).c_str()) << int(m);
    }
    // Runs the exhaustive edge pairs at opacity 1 and 0.5, then four seeded random sets at falling
    // opacities, stopping at the first failure.
    void branchingModesKeepTheirBytes()
    {
        QFETCH(int, mode);
        KernelSettingsGuard guard;
        // Static, so the 1.7 million edge pairs and the random sets are built once and shared by
        // every row.
        static const EdgePairs edges;
        static const RandomPairs randoms[4] = {RandomPairs(21u), RandomPairs(22u), RandomPairs(23u),
                                               RandomPairs(24u)};
        // A copy, because opacity is set on the image and the shared source stays const.
        Image edgeSrc = CopyOf(edges.src);
        for (float opacity : {1.0f, 0.5f}) {
            edgeSrc.SetOpacity(opacity);
            CompareWithReference(Mode(mode), edges.dst, edgeSrc);
            if (QTest::currentTestFailed())
                return;
        }
        // Random set i is paired with opacity i, so each set is checked at a single opacity.
        const float opacities[4] = {1.0f, 0.6f, 0.3f, 0.003f};
        for (int i = 0; i < 4; ++i) {
            Image src = CopyOf(randoms[i].src);
            src.SetOpacity(opacities[i]);
            CompareWithReference(Mode(mode), randoms[i].dst, src);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The integer kernels against the float formula they stand in for. Before a mode got its
    // integer kernel, a throwaway program ran the mode's whole-image kernel, with the integer rows
    // and with the float ones, over every (s, d, sA, dA) byte combination at opacity 1 (three
    // channel pairs a pixel, 2^32 pairs in all; both the word rows and the AVX2 16-bit rows), and
    // at 1,229 opacities (every k / 1024, 200 random ones, the float just below 1 and tiny ones)
    // over 65,536 random pixel pairs of any bytes each against the pixel rule: no byte differed.
    // The integer rows scale the source with the float frame's own steps, so an opacity reaches
    // the integer formula only as source bytes the opacity-1 check covered. Kept here: every pair
    // of edge bytes and a large fixed-seed random sample, on every instruction set, against the
    // float whole-image kernel and the pixel rule.
    void integerKernelsMatchTheFloatFormula_data()
    {
        // Only modes that have an integer kernel get a row.
        QTest::addColumn<int>("mode");
        for (int m = 0; m < ColorMixMode::COUNT; ++m)
            if (mix_kernels_detail::HasIntegerKernel(Mode(m)))
                QTest::newRow(ColorMixMode::ToString(Mode(m)).c_str()) << m;
    }
    // Checks the float whole-image kernel against `blend_pixel`, then the integer kernels on each
    // SIMD level, over edge pairs and seeded random pairs.
    void integerKernelsMatchTheFloatFormula()
    {
        QFETCH(int, mode);
        KernelSettingsGuard guard;
        static const EdgePairs edges;
        static const RandomPairs randoms[4] = {RandomPairs(31u), RandomPairs(32u), RandomPairs(33u),
                                               RandomPairs(34u)};
        // The expected bytes come from `blend_pixel`, not from the float kernel, so a fault in
        // both would still fail the check.
        auto compare = [&](Image const& dst0, Image const& src) {
            Image expected = CopyOf(dst0);
            const int n = dst0.GetPixelsCount();
#pragma omp parallel for
            for (int i = 0; i < n; ++i)
                blend_pixel(&expected.GetColors()[i], src.GetColors()[i], src.GetOpacity(), Mode(mode));
            // Turns integer kernels off so the float rows run, then back on for the levels below.
            mix_kernels_detail::SetIntegerKernels(false);
            Image viaFloat = CopyOf(dst0);
            viaFloat.MixImage(&src, Mode(mode), viaFloat.GetBox());
            COMPARE_IMAGES(viaFloat, expected);
            mix_kernels_detail::SetIntegerKernels(true);
            for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_SSE41,
                              mix_kernels_detail::SIMD_AVX2}) {
                mix_kernels_detail::SetSimdLevelLimit(level);
                Image viaInteger = CopyOf(dst0);
                viaInteger.MixImage(&src, Mode(mode), viaInteger.GetBox());
                COMPARE_IMAGES(viaInteger, expected);
            }
            // Restores the widest level so the next `compare` call's float run is not limited.
            mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_AVX2);
        };
        Image edgeSrc = CopyOf(edges.src);
        // 0.99999994 is the largest float below 1. It takes the opacity-scaling path, yet scaled
        // bytes round back to themselves: 255 × 0.99999994 rounds to 255.
        for (float opacity : {1.0f, 0.5f, 0.99999994f}) {
            edgeSrc.SetOpacity(opacity);
            compare(edges.dst, edgeSrc);
            if (QTest::currentTestFailed())
                return;
        }
        // At 0.0039 a source alpha of 255 scales to 1 and any alpha up to 128 scales to 0.
        const float opacities[4] = {1.0f, 0.75f, 0.3f, 0.0039f};
        for (int i = 0; i < 4; ++i) {
            Image src = CopyOf(randoms[i].src);
            src.SetOpacity(opacities[i]);
            compare(randoms[i].dst, src);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A transparent pixel with stray colour bytes on either side, at every byte value, against
    // alphas from 0 to 255, also at opacities that scale small alphas to 0. The vector lanes of
    // such pixels divide by a zero alpha and drop the result; the values they convert to int must
    // still be finite (clang's undefined-behaviour sanitizer checks each conversion), and the bytes
    // are those of the pixel rule, which leaves the destination as it is under a transparent source.
    void transparentPixelsWithStrayBytes_data()
    {
        // Every mode gets a row, since any kernel may meet a transparent pixel.
        QTest::addColumn<int>("mode");
        for (int m = 0; m < ColorMixMode::COUNT; ++m)
            QTest::newRow(ColorMixMode::ToString(Mode(m)).c_str()) << m;
    }
    // The first seven rows put the transparent stray pixel in the source and the last seven in the
    // destination. In both halves it meets partners of each listed alpha, and every byte value
    // appears once per row.
    void transparentPixelsWithStrayBytes()
    {
        QFETCH(int, mode);
        KernelSettingsGuard guard;
        // The alphas include transparent, the smallest non-zero ones, both sides of a half, and
        // the two highest.
        const int alphas[] = {0, 1, 2, 127, 128, 254, 255};
        const int w = 256;
        const int h = 2 * 7;
        Image dst0(w, h);
        Image src(w, h);
        for (int y = 0; y < h; ++y)
            for (int v = 0; v < w; ++v) {
                // The stray pixel has alpha 0 but non-zero colour bytes that vary with the column.
                const Px stray = Bgra(v, 255 - v, (v * 7) & 255, 0);
                const int a = alphas[y % 7];
                const Px other = Bgra((v * 3) & 255, (v * 5) & 255, v, a);
                // Row y below 7 uses alpha list entry y; rows from 7 on repeat the list for the
                // swapped roles.
                dst0.SetColor(v, y, y < 7 ? other : stray);
                src.SetColor(v, y, y < 7 ? stray : other);
            }
        for (float opacity : {1.0f, 0.5f, 0.003f}) {
            src.SetOpacity(opacity);
            Image expected = CopyOf(dst0);
            for (int i = 0; i < w * h; ++i)
                blend_pixel(&expected.GetColors()[i], src.GetColors()[i], opacity, Mode(mode));
            // The first w·7 pixels have the transparent source, so the pixel rule must return
            // their destination bytes unchanged.
            for (int i = 0; i < w * 7; ++i)
                QVERIFY(expected.GetColors()[i] == dst0.GetColors()[i]);
            for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_SSE41,
                              mix_kernels_detail::SIMD_AVX2}) {
                mix_kernels_detail::SetSimdLevelLimit(level);
                Image dst = CopyOf(dst0);
                dst.MixImage(&src, Mode(mode), dst.GetBox());
                COMPARE_IMAGES(dst, expected);
            }
        }
    }

    // 1 x 0.49999997 is just below a half: rounded through double it gives 0, while adding 0.5 in
    // single precision would give 1.
    void roundsJustBelowAHalfDown()
    {
        // Uses one source byte of 1 at full alpha, which this opacity scales to just below a half.
        KernelSettingsGuard guard;
        const float opacity = 0.49999997f;
        srand15(5u);
        Image dst0 = RandomImage(21, 1);
        // The first destination pixel is transparent, so the scaled source is copied as is and its
        // rounding shows directly.
        dst0.SetColor(0, 0, Px(0, 0, 0, 0));
        Image src(21, 1);
        // At this opacity the source alpha scales to 127.4999…, stored as 127.
        src.Clear(Px(1, 1, 1, 255));
        src.SetOpacity(opacity);
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            Image expected = CopyOf(dst0);
            for (int i = 0; i < 21; ++i)
                blend_pixel(&expected.GetColors()[i], src.GetColors()[i], opacity, Mode(m));
            // SSE2 and AVX2 are run; SSE4.1 is not.
            for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_AVX2}) {
                mix_kernels_detail::SetSimdLevelLimit(level);
                Image dst = CopyOf(dst0);
                dst.MixImage(&src, Mode(m), dst.GetBox());
                COMPARE_IMAGES(dst, expected);
            }
        }
        // Onto a transparent pixel `NORMAL` keeps the scaled source: colour bytes round to 0 and
        // alpha to 127.
        Px transparent(0, 0, 0, 0);
        blend_pixel(&transparent, Px(1, 1, 1, 255), opacity, ColorMixMode::NORMAL);
        QVERIFY(transparent == Px(0, 0, 0, 127));
    }

    // Expected bytes worked out by hand for one pixel pair in every mode.
    void knownPairs_data()
    {
        // Columns: mode, and the expected result for q over p at opacity 1, q over p at 0.6, and t
        // over r at opacity 1.
        QTest::addColumn<int>("mode");
        QTest::addColumn<Px>("qOnP");
        QTest::addColumn<Px>("qOnP06");
        QTest::addColumn<Px>("tOnR");
        // Row order follows the enum values given as ints. The separable modes give alpha 232 and
        // 219 as the union alpha, and the HSV rows keep p's alpha of 200.
        QTest::newRow("NORMAL") << 0 << Bgra(125, 99, 99, 232) << Bgra(99, 108, 131, 219)
                                << Bgra(10, 76, 213, 255);
        QTest::newRow("ADDITIVE") << 1 << Bgra(160, 170, 205, 232) << Bgra(120, 150, 195, 219)
                                  << Bgra(10, 85, 255, 255);
        QTest::newRow("SUBTRACTIVE") << 2 << Bgra(3, 92, 166, 232) << Bgra(26, 103, 171, 219)
                                     << Bgra(0, 0, 140, 255);
        QTest::newRow("LINEAR_BURN") << 3 << Bgra(42, 52, 87, 232) << Bgra(49, 79, 124, 219)
                                     << Bgra(0, 25, 200, 255);
        QTest::newRow("DARKEN") << 4 << Bgra(82, 99, 99, 232) << Bgra(73, 108, 131, 219)
                                << Bgra(0, 40, 200, 255);
        QTest::newRow("LIGHTEN") << 5 << Bgra(125, 131, 185, 232) << Bgra(99, 126, 183, 219)
                                 << Bgra(10, 76, 213, 255);
        QTest::newRow("MULTIPLY") << 6 << Bgra(70, 84, 97, 232) << Bgra(66, 98, 130, 219)
                                  << Bgra(0, 38, 200, 255);
        QTest::newRow("SCREEN") << 7 << Bgra(136, 146, 187, 232) << Bgra(106, 136, 184, 219)
                                << Bgra(10, 78, 213, 255);
        QTest::newRow("COLOR_DODGE") << 8 << Bgra(152, 166, 197, 232) << Bgra(115, 148, 190, 219)
                                     << Bgra(0, 68, 213, 255);
        QTest::newRow("COLOR_BURN") << 9 << Bgra(46, 60, 127, 232) << Bgra(52, 84, 148, 219)
                                    << Bgra(0, 31, 200, 255);
        QTest::newRow("OVERLAY") << 10 << Bgra(93, 115, 178, 232) << Bgra(80, 117, 179, 219)
                                 << Bgra(0, 45, 213, 255);
        QTest::newRow("HARD_LIGHT") << 11 << Bgra(109, 107, 115, 232) << Bgra(89, 112, 141, 219)
                                    << Bgra(0, 65, 213, 255);
        QTest::newRow("SOFT_LIGHT") << 12 << Bgra(91, 121, 178, 232) << Bgra(79, 121, 179, 219)
                                    << Bgra(0, 47, 206, 255);
        QTest::newRow("VIVID_LIGHT") << 13 << Bgra(99, 107, 162, 232) << Bgra(84, 112, 169, 219)
                                     << Bgra(0, 49, 213, 255);
        QTest::newRow("LINEAR_LIGHT")
            << 14 << Bgra(121, 92, 107, 232) << Bgra(96, 103, 136, 219) << Bgra(0, 70, 255, 255);
        QTest::newRow("PIN_LIGHT") << 15 << Bgra(85, 131, 119, 232) << Bgra(75, 126, 143, 219)
                                   << Bgra(0, 61, 213, 255);
        QTest::newRow("HARD_MIX") << 16 << Bgra(46, 60, 197, 232) << Bgra(52, 84, 190, 219)
                                  << Bgra(0, 31, 213, 255);
        QTest::newRow("DIFFERENCE") << 17 << Bgra(89, 92, 166, 232) << Bgra(78, 103, 171, 219)
                                    << Bgra(10, 66, 166, 255);
        QTest::newRow("EXCLUSION") << 18 << Bgra(113, 123, 170, 232) << Bgra(92, 122, 174, 219)
                                   << Bgra(10, 71, 166, 255);
        // The HSV modes leave the destination alpha unchanged, so the p rows keep 200 and the r
        // rows keep 255.
        QTest::newRow("HUE") << 19 << Bgra(138, 107, 103, 200) << Bgra(110, 112, 131, 200)
                             << Bgra(0, 64, 200, 255);
        QTest::newRow("SATURATION") << 20 << Bgra(51, 115, 180, 200) << Bgra(54, 118, 180, 200)
                                    << Bgra(8, 47, 200, 255);
        QTest::newRow("COLOR") << 21 << Bgra(138, 101, 93, 200) << Bgra(110, 109, 124, 200)
                               << Bgra(8, 66, 200, 255);
        QTest::newRow("LUMINOSITY") << 22 << Bgra(51, 99, 150, 200) << Bgra(54, 107, 161, 200)
                                    << Bgra(0, 43, 213, 255);
    }
    // Each case is checked through the whole-image kernel over a row, an index list touching one
    // pixel, and the per-pixel table kernel.
    void knownPairs()
    {
        QFETCH(int, mode);
        QFETCH(Px, qOnP);
        QFETCH(Px, qOnP06);
        QFETCH(Px, tOnR);
        // `r` is opaque and `t` has colour bytes close to its alpha, so the third case reaches
        // saturated branches.
        const Px p = Bgra(60, 120, 180, 200);
        const Px q = Bgra(100, 50, 25, 150);
        const Px r = Bgra(0, 40, 200, 255);
        const Px t = Bgra(10, 45, 60, 60);
        // Each pair sits in a row of identical pixels long enough for a full vector and a tail.
        const int w = 19;
        // Carries the two pixels, the expected bytes and the source opacity for one check.
        struct Case
        {
            Px dst, src, expected;
            float opacity;
        };
        for (const Case& c : {Case{p, q, qOnP, 1.0f}, Case{p, q, qOnP06, 0.6f}, Case{r, t, tOnR, 1.0f}}) {
            Image dst(w, 1);
            Image src(w, 1);
            dst.Clear(c.dst);
            src.Clear(c.src);
            src.SetOpacity(c.opacity);
            dst.MixImage(&src, Mode(mode), dst.GetBox());
            // Each of the 19 pixels is checked, so both the vector body and its tail are covered.
            for (int x = 0; x < w; ++x)
                QVERIFY2(dst.GetColor(x, 0) == c.expected,
                         qPrintable(Describe(dst.GetColor(x, 0)) + " at " + QString::number(x)));

            dst.Clear(c.dst);
            // The list walks only pixel 4, after the skipped −1 start.
            const std::vector<int> entries{-1, 4};
            const ImageOneFrame_PixelsIndicesIterator it = ListOf(entries, w, 1);
            dst.MixImagePixels(&src, Mode(mode), &it);
            QVERIFY2(dst.GetColor(4, 0) == c.expected, qPrintable(Describe(dst.GetColor(4, 0))));
            // Pixel 3 is next to the listed pixel and must keep its starting bytes.
            QVERIFY(dst.GetColor(3, 0) == c.dst);

            // Static, built once per process for every row.
            static const MixColorTable table = MakeMixColorTable();
            Px single = c.dst;
            SelectMixKernel(table, Mode(mode))(&single, c.src, c.opacity);
            QVERIFY2(single == c.expected, qPrintable(Describe(single)));
        }
    }

    // Sizes run from a single column to one large enough for a team, for a few modes of different
    // cost.
    void sameBytesWithAnyTeamSize_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (int m : {int(ColorMixMode::NORMAL), int(ColorMixMode::MULTIPLY), int(ColorMixMode::SOFT_LIGHT),
                      int(ColorMixMode::HUE)}) {
            const QString name = QString::fromStdString(ColorMixMode::ToString(Mode(m)));
            QTest::newRow(qPrintable(name + " 1x7")) << m << 1 << 7;
            QTest::newRow(qPrintable(name + " 97x53")) << m << 97 << 53;
            // Large enough that every mode blends it with a team.
            QTest::newRow(qPrintable(name + " 521x263")) << m << 521 << 263;
        }
    }
    // The expected image is computed serially once, then `MixImage` must reproduce it exactly with
    // each team size.
    void sameBytesWithAnyTeamSize()
    {
        QFETCH(int, mode);
        QFETCH(int, width);
        QFETCH(int, height);
        KernelSettingsGuard guard;
        // A fixed seed, so every row of one size starts from the same images.
        srand15(7u);
        const Image dst0 = RandomImage(width, height);
        Image src = RandomImage(width, height);
        src.SetOpacity(0.8f);
        Image expected = CopyOf(dst0);
        for (int i = 0; i < width * height; ++i)
            blend_pixel(&expected.GetColors()[i], src.GetColors()[i], 0.8f, Mode(mode));
        // Team sizes include 1 and counts that do not divide the row counts evenly.
        for (int threads : {1, 2, 3, 4, 8}) {
            omp_set_num_threads(threads);
            Image dst = CopyOf(dst0);
            dst.MixImage(&src, Mode(mode), dst.GetBox());
            COMPARE_IMAGES(dst, expected);
        }
    }

    // Boxes with x1 < x0, y1 < y0, or default-constructed must change nothing.
    void emptyBoxesAndOutsidePixels()
    {
        srand15(3u);
        const Image dst0 = RandomImage(8, 6);
        const Image src = RandomImage(8, 6);
        // The first two boxes are inverted on one axis each; the third is the default box.
        for (BoundingBox<int> box :
             {BoundingBox<int>(5, 0, 4, 3), BoundingBox<int>(0, 3, 7, 2), BoundingBox<int>()}) {
            Image dst = CopyOf(dst0);
            dst.MixImage(&src, ColorMixMode::NORMAL, box);
            COMPARE_IMAGES(dst, dst0);
        }
        // One pixel inside: nothing else may change, whatever the source holds around it.
        Image dst = CopyOf(dst0);
        // The one-pixel box (2, 3)–(2, 3) is inclusive, so only pixel (2, 3) may change.
        dst.MixImage(&src, ColorMixMode::SCREEN, BoundingBox<int>(2, 3, 2, 3));
        // Pixel (2, 3) sits at index 3·8 + 2 = 26 in the 8-wide buffer; every other pixel must
        // match the start image.
        for (int i = 0; i < 48; ++i)
            if (i != 3 * 8 + 2)
                QVERIFY(dst.GetColors()[i] == dst0.GetColors()[i]);
    }

    // Each row expects a step from the two sample factors: 2/1 gives 2, 3/1 gives 3, 2.5/1 gives
    // 2, and rows where the destination factor is below the source's use the same scale.
    void destinationSampleFactorPicksTheSource_data()
    {
        QTest::addColumn<float>("dstFactor");
        QTest::addColumn<float>("srcFactor");
        QTest::addColumn<int>("step"); // 0: same-scale
        QTest::newRow("2 over 1") << 2.0f << 1.0f << 2;
        QTest::newRow("3 over 1") << 3.0f << 1.0f << 3;
        QTest::newRow("2.5 over 1") << 2.5f << 1.0f << 2;
        QTest::newRow("1 over 1.5 is same-scale") << 1.0f << 1.5f << 0;
        QTest::newRow("2 over 2.9 is same-scale") << 2.0f << 2.9f << 0;
    }
    // Builds a source whose bytes encode x and y, so a pixel from the wrong position is detected.
    void destinationSampleFactorPicksTheSource()
    {
        QFETCH(float, dstFactor);
        QFETCH(float, srcFactor);
        QFETCH(int, step);
        const int w = 12;
        const int h = 9;
        Image dst(w, h);
        dst.Clear(Bgra(40, 40, 40, 255));
        dst.SetSampleFactor(dstFactor);
        Image src(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                src.SetColor(x, y, Bgra(x * 10, y * 10, 100, 200));
        // The source pixel at (0, 0) is read under every step, so the destination corner must stay
        // as it was.
        src.SetColor(0, 0, Bgra(9, 9, 9, 0)); // transparent: its destination pixel stays
        src.SetSampleFactor(srcFactor);
        const int sw = src.GetWidth();
        const int dw = dst.GetWidth();
        const int dh = dst.GetHeight();
        // Keeps the destination bytes before mixing, for building each expected pixel.
        Image before(dst);
        before.CopyFrom(dst);

        // The destination is cleared to opaque grey and the source has alpha 200, so each expected
        // pixel is one `NORMAL` blend of the chosen source pixel.
        dst.MixImage(&src, ColorMixMode::NORMAL, dst.GetBox());
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // With a step, destination (x, y) reads source (step·x, step·y) in rows `sw` wide;
                // otherwise it reads the same index.
                const int s = step ? (step * y) * sw + step * x : y * dw + x;
                Px expected = before.GetColors()[y * dw + x];
                blend_pixel(&expected, src.GetColors()[s], 1.0f, ColorMixMode::NORMAL);
                QVERIFY2(dst.GetColor(x, y) == expected, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        // Explicit check that the transparent source corner left the grey pixel as it was.
        QVERIFY(dst.GetColor(0, 0) == Bgra(40, 40, 40, 255));
    }

    // Each row gives raw entries, including the skipped first entry, and how many times each of
    // the six pixels should be blended.
    void indexListWalk_data()
    {
        QTest::addColumn<std::vector<int>>("entries");
        QTest::addColumn<QVector<int>>("blends"); // times each of the six pixels is blended
        // The first entry (5) is the skipped start and negatives are skipped, so pixels 3, 0 and 2
        // are blended once each.
        QTest::newRow("skips the start and negatives")
            << std::vector<int>{5, 3, -1, 0, -7, 2} << QVector<int>{1, 0, 1, 1, 0, 0};
        QTest::newRow("repeats blend again") << std::vector<int>{3, 3, 3} << QVector<int>{0, 0, 0, 2, 0, 0};
        QTest::newRow("only negatives") << std::vector<int>{4, -1, -2, -3} << QVector<int>{0, 0, 0, 0, 0, 0};
        QTest::newRow("start only") << std::vector<int>{1} << QVector<int>{0, 0, 0, 0, 0, 0};
    }
    // Each expected pixel is built by applying the `NORMAL` kernel as many times as the row lists,
    // so repeated entries must compound.
    void indexListWalk()
    {
        QFETCH(std::vector<int>, entries);
        QFETCH(QVector<int>, blends);
        Image dst(3, 2);
        dst.Clear(Bgra(10, 20, 30, 100));
        Image src(3, 2);
        src.Clear(Bgra(50, 60, 70, 128));
        src.SetOpacity(0.5f);
        // `entries` is a local copy from `QFETCH` and stays alive until after the mix.
        const ImageOneFrame_PixelsIndicesIterator it = ListOf(entries, 3, 2);
        dst.MixImagePixels(&src, ColorMixMode::NORMAL, &it);
        // Six pixels: a 3 × 2 image indexed row by row.
        for (int i = 0; i < 6; ++i) {
            Px expected = Bgra(10, 20, 30, 100);
            for (int n = 0; n < blends[i]; ++n)
                MixColor_Impl<ColorMixMode::NORMAL>(&expected, Bgra(50, 60, 70, 128), 0.5f);
            QVERIFY2(dst.GetColors()[i] == expected, qPrintable(QString::number(i)));
        }
        // Opacity 0.5 blended once gives the documented value.
        if (blends[0] == 1)
            QVERIFY(dst.GetColors()[0] == Bgra(32, 45, 57, 139));
    }

    // Modes outside the enum, including its count and extreme ints, must mix as `NORMAL` in all
    // three routes.
    void modeOutsideTheEnumerationMixesAsNormal()
    {
        srand15(11u);
        const Image dst0 = RandomImage(13, 5);
        Image src = RandomImage(13, 5);
        src.SetOpacity(0.7f);
        Image normal = CopyOf(dst0);
        normal.MixImage(&src, ColorMixMode::NORMAL, normal.GetBox());
        // The placeholder −1 followed by all 65 pixels in order, so the list route covers the
        // whole image.
        std::vector<int> entries{-1};
        for (int i = 0; i < 65; ++i)
            entries.push_back(i);
        const ImageOneFrame_PixelsIndicesIterator it = ListOf(entries, 13, 5);
        static const MixColorTable table = MakeMixColorTable();

        // `INT_MIN` and −1 test negative values, while `COUNT` and 1000 test values just past and
        // far past the last mode.
        for (int bad : {ColorMixMode::COUNT, -1, 1000, INT_MIN}) {
            Image whole = CopyOf(dst0);
            whole.MixImage(&src, Mode(bad), whole.GetBox());
            COMPARE_IMAGES(whole, normal);
            Image listed = CopyOf(dst0);
            listed.MixImagePixels(&src, Mode(bad), &it);
            COMPARE_IMAGES(listed, normal);
            // Pixel 7 is a single sample for the per-pixel table kernel, compared with the
            // `NORMAL` whole-image result.
            Px c = dst0.GetColors()[7];
            SelectMixKernel(table, Mode(bad))(&c, src.GetColors()[7], 0.7f);
            QVERIFY(c == normal.GetColors()[7]);
        }
    }
};

// Runs the test object without creating a GUI application.
QTEST_GUILESS_MAIN(TestMixKernels)
#include "test_mix_kernels.moc"
