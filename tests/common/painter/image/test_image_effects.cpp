/*
 * Checks the box blur and glow of ImageEffects against slow reference versions written straight
 * from their definitions over plain byte vectors. Each test fills an Image's pixel bytes with
 * seeded noise or a flat colour, runs FastBlur or Glow, and compares every byte with the reference
 * result. ImageEffects is reached through one shared instance and may keep state between calls, so
 * cleanup calls ResetGlow and ResetFastBlur after each test. Some tests instead change image size
 * or sample factor between calls with no reset in between.
 */
#include "common/painter/image/image.h"
#include "common/painter/image/image_effects.h"

#include <QtTest>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
typedef std::vector<unsigned char> Bytes;

// Copies all GetPixelsCount() pixels, four bytes each, so comparisons also cover any pixels
// outside a sampled logical area.
Bytes PixelBytes(Image const& image)
{
    unsigned char const* p = image.GetPixels();
    return Bytes(p, p + size_t(image.GetPixelsCount()) * 4);
}

// Writes from the start of the pixel buffer; the caller must not pass more bytes than the buffer
// holds, and every test passes Noise sized for exactly that many pixels.
void SetPixelBytes(Image& image, Bytes const& bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.GetPixels());
}

// Deterministic noise; premultiplication does not matter to the filters.
Bytes Noise(int count, unsigned seed)
{
    Bytes b(size_t(count) * 4);
    for (auto& v : b) {
        // A linear congruential step on the unsigned seed, wrapping modulo 2^32, so the same seed
        // always gives the same bytes.
        seed = seed * 1103515245u + 12345u;
        // Keeps bits 16 to 23 of the state, because the low bits of such a generator repeat with a
        // short period.
        v = (unsigned char)(seed >> 16);
    }
    return b;
}

// The box blur straight from its definition: for every pixel the window total of 2r + 1 values
// (edge values repeated), divided down, first along rows, then along columns. Works on the first
// w * h pixels, leaving the rest of the bytes as they are.
Bytes ReferenceBlur(Bytes px, int w, int h, int radius)
{
    // A radius of zero or below returns the input untouched, which is what
    // noBlurAtRadiusZeroOrBelow expects of FastBlur.
    if (radius <= 0)
        return px;
    // Caps the radius at 50, so radii 51 and 500 both use a window of d = 101.
    const int r = std::min(radius, 50);
    const int d = 2 * r + 1;
    // Holds only the first w * h pixels; bytes of px beyond them are never read or written.
    Bytes tmp(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int i = -r; i <= r; ++i)
                    sum += px[(size_t(y) * w + std::clamp(x + i, 0, w - 1)) * 4 + c];
                // Integer division rounds down; the largest total, 255 * 101 = 25755, fits easily
                // in int.
                tmp[(size_t(y) * w + x) * 4 + c] = (unsigned char)(sum / d);
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int i = -r; i <= r; ++i)
                    sum += tmp[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 4 + c];
                px[(size_t(y) * w + x) * 4 + c] = (unsigned char)(sum / d);
            }
    return px;
}

// The glow from its definition: the image plus strength times its twice-blurred copy.
Bytes ReferenceGlow(Bytes const& px, int w, int h, float strength, int radius)
{
    // Blurs twice with the same radius before adding.
    Bytes blurred = ReferenceBlur(ReferenceBlur(px, w, h, radius), w, h, radius);
    // Negative strength counts as zero, so the image comes back unchanged.
    const float s = std::max(strength, 0.0f);
    Bytes out(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
        // The float-to-int conversion truncates, e.g. 3 * 0.5 = 1.5 adds 1, and the product is
        // capped at 255 first.
        const int add = int(std::min(float(blurred[i]) * s, 255.0f));
        // Saturates at 255. Bytes beyond w * h were left as they were by the blur, so there the
        // output is the input plus strength times itself.
        out[i] = (unsigned char)std::min(255, px[i] + add);
    }
    return out;
}
} // namespace

class TestImageEffects : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Runs after every test slot so state left by one test cannot affect the next.
        ImageEffects::ResetGlow();
        ImageEffects::ResetFastBlur();
    }

    void instanceCarriesSliderMaps()
    {
        ImageEffects& effects = ImageEffects::Instance();
        QCOMPARE(&ImageEffects::Instance(), &effects);
        // Strength maps 50 to 0.5 and 100 to 1; the radius map stops at 50 above and at 0 below.
        QCOMPARE(effects.mStrengthMap.InToOut(50.0f), 0.5f);
        QCOMPARE(effects.mStrengthMap.InToOut(100.0f), 1.0f);
        QCOMPARE(effects.mRadiusMap.InToOut(100.0f), 50.0f);
        QCOMPARE(effects.mRadiusMap.InToOut(150.0f), 50.0f);
        QCOMPARE(effects.mRadiusMap.InToOut(-5.0f), 0.0f);
        QCOMPARE(effects.mRadiusMap.mStep, 1.0f);
    }

    void lonePixelSpreadsToA3x3Block()
    {
        Image image(9, 9);
        // One opaque white pixel in the centre of an otherwise zero image.
        image.SetColor(4, 4, Image::Color(255, 255, 255, 255));
        ImageEffects::FastBlur(&image, 1);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) {
                // A radius-1 window reaches only direct neighbours, so after both passes the value
                // spreads to a 3 x 3 block and everything else stays 0.
                const bool inBlock = std::abs(x - 4) <= 1 && std::abs(y - 4) <= 1;
                const unsigned char v = inBlock ? 28 : 0; // 255 / 3 = 85, 85 / 3 = 28
                QCOMPARE(image.GetColor(x, y), Image::Color(v, v, v, v));
            }
    }

    void blurMatchesDefinition_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("radius");
        QTest::newRow("single pixel") << 1 << 1 << 3;
        QTest::newRow("one column") << 1 << 17 << 2;
        QTest::newRow("one row") << 23 << 1 << 5;
        // The 101-wide window is larger than the 5 x 4 image, so most of each window is clamped
        // edge values.
        QTest::newRow("smaller than the window") << 5 << 4 << 50;
        QTest::newRow("radius 1") << 40 << 30 << 1;
        QTest::newRow("radius 7") << 40 << 30 << 7;
        QTest::newRow("radius 50") << 120 << 110 << 50;
        // The reference caps at 50 as well, so equality shows FastBlur caps the same way.
        QTest::newRow("radius 51 blurs as 50") << 120 << 110 << 51;
        QTest::newRow("radius 500 blurs as 50") << 120 << 110 << 500;
    }
    void blurMatchesDefinition()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, radius);
        Image image(width, height);
        // Sized for the full buffer, since no sample factor is set.
        const Bytes input = Noise(width * height, 7u);
        SetPixelBytes(image, input);
        ImageEffects::FastBlur(&image, radius);
        QVERIFY(PixelBytes(image) == ReferenceBlur(input, width, height, radius));
    }

    // Each window size divides its totals its own way; every one must round down exactly.
    void everyRadiusMatchesDefinition()
    {
        const int w = 37, h = 9;
        const Bytes input = Noise(w * h, 17u);
        // A fresh image per radius, so each radius starts from the same noise.
        for (int r = 1; r <= 50; ++r) {
            Image image(w, h);
            SetPixelBytes(image, input);
            ImageEffects::FastBlur(&image, r);
            QVERIFY2(PixelBytes(image) == ReferenceBlur(input, w, h, r),
                     qPrintable(QString("radius %1").arg(r)));
        }
        // All bytes 255: the largest window totals.
        Image white(120, 3);
        // Every window total is 255 * 101 = 25755 and must divide back to exactly 255; any
        // overflow or rounding slip in the totals would show here.
        white.Clear(Image::Color(255, 255, 255, 255));
        ImageEffects::FastBlur(&white, 50);
        QCOMPARE(white.GetColor(60, 1), Image::Color(255, 255, 255, 255));
    }

    void noBlurAtRadiusZeroOrBelow_data()
    {
        QTest::addColumn<int>("radius");
        QTest::newRow("0") << 0;
        QTest::newRow("-4") << -4;
    }
    void noBlurAtRadiusZeroOrBelow()
    {
        QFETCH(int, radius);
        Image image(13, 11);
        const Bytes input = Noise(13 * 11, 3u);
        SetPixelBytes(image, input);
        ImageEffects::FastBlur(&image, radius);
        QVERIFY(PixelBytes(image) == input);
    }

    void uniformImageStaysUniform()
    {
        Image image(31, 17);
        image.Clear(Image::Color(9, 80, 200, 231));
        const Bytes before = PixelBytes(image);
        // Blurs the same image again at each radius, including 99 past the cap. A flat colour
        // gives totals of d times the value, which divide back exactly.
        for (int r : {1, 6, 50, 99}) {
            ImageEffects::FastBlur(&image, r);
            QVERIFY2(PixelBytes(image) == before, qPrintable(QString("radius %1").arg(r)));
        }
    }

    // The buffers follow the image: larger, smaller and differently shaped images in a row, with
    // no reset between them.
    void sizeChangeWithoutReset()
    {
        // Sizes grow, shrink and become tall or wide, so buffers sized for one call must serve a
        // differently shaped next one.
        const int sizes[][2] = {{16, 12}, {200, 150}, {7, 300}, {300, 5}, {10, 10}};
        unsigned seed = 1;
        for (auto const& s : sizes) {
            Image image(s[0], s[1]);
            // Pre-increment gives each size its own noise.
            const Bytes input = Noise(s[0] * s[1], ++seed);
            SetPixelBytes(image, input);
            ImageEffects::FastBlur(&image, 4);
            QVERIFY2(PixelBytes(image) == ReferenceBlur(input, s[0], s[1], 4),
                     qPrintable(QString("%1 x %2").arg(s[0]).arg(s[1])));
        }
    }

    // With a sample factor only the logical pixels, the first w * h of the buffer, are blurred.
    void blurWorksOnTheLogicalArea()
    {
        Image image(40, 30);
        // A factor of 2 halves the logical size to 20 x 15; only those first 300 pixels are
        // blurred, and the other 900 must stay as they were.
        image.SetSampleFactor(2.0f);
        QCOMPARE(image.GetWidth(), 20);
        const Bytes input = Noise(40 * 30, 11u);
        SetPixelBytes(image, input);
        ImageEffects::FastBlur(&image, 3);
        QVERIFY(PixelBytes(image) == ReferenceBlur(input, 20, 15, 3));
    }

    void nullImageReleasesWithoutHarm()
    {
        // Null and empty images must simply return; the empty image must still hold no pixels
        // afterwards.
        ImageEffects::FastBlur(nullptr, 5);
        ImageEffects::Glow(nullptr, 1.0f, 5);
        Image empty;
        ImageEffects::FastBlur(&empty, 5);
        ImageEffects::Glow(&empty, 1.0f, 5);
        QCOMPARE(empty.GetPixelsCount(), 0);
    }

    void glowAddsScaledBlur_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<int>("radius");
        QTest::newRow("strength 0") << 0.0f << 3;
        QTest::newRow("negative strength") << -2.0f << 3;
        // At radius 0 the blur changes nothing, so glow adds strength times the image itself, and
        // strength 1 doubles each byte up to 255.
        QTest::newRow("strength 1, radius 0 doubles") << 1.0f << 0;
        QTest::newRow("strength 0.5, radius 0") << 0.5f << 0;
        QTest::newRow("strength 0.7, radius 2") << 0.7f << 2;
        // Radius 60 is capped at 50 in both blur passes.
        QTest::newRow("strength 3, radius 60") << 3.0f << 60;
    }
    void glowAddsScaledBlur()
    {
        QFETCH(float, strength);
        QFETCH(int, radius);
        Image image(37, 29);
        const Bytes input = Noise(37 * 29, 5u);
        SetPixelBytes(image, input);
        ImageEffects::Glow(&image, strength, radius);
        QVERIFY(PixelBytes(image) == ReferenceGlow(input, 37, 29, strength, radius));
    }

    void glowValues_data()
    {
        QTest::addColumn<float>("strength");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("expected");
        QTest::newRow("1: 100 doubles") << 1.0f << 100 << 200;
        QTest::newRow("1: 200 saturates") << 1.0f << 200 << 255;
        // 3 * 0.5 = 1.5 truncates to 1, giving 4.
        QTest::newRow("0.5: 3 gains 1") << 0.5f << 3 << 4;
        QTest::newRow("0.5: 255 stays") << 0.5f << 255 << 255;
        QTest::newRow("0: 77 stays") << 0.0f << 77 << 77;
    }
    void glowValues()
    {
        QFETCH(float, strength);
        QFETCH(int, input);
        QFETCH(int, expected);
        Image image(3, 2);
        const unsigned char v = (unsigned char)input;
        image.Clear(Image::Color(v, v, v, v));
        // Radius 0 skips the blur, so only the scale-and-saturate arithmetic is tested.
        ImageEffects::Glow(&image, strength, 0);
        const unsigned char e = (unsigned char)expected;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(image.GetColor(x, y), Image::Color(e, e, e, e));
    }

    void glowFollowsImageSize()
    {
        const int sizes[][2] = {{30, 20}, {50, 40}, {12, 70}};
        unsigned seed = 20;
        for (auto const& s : sizes) {
            Image image(s[0], s[1]);
            const Bytes input = Noise(s[0] * s[1], ++seed);
            SetPixelBytes(image, input);
            ImageEffects::Glow(&image, 0.8f, 3);
            QVERIFY2(PixelBytes(image) == ReferenceGlow(input, s[0], s[1], 0.8f, 3),
                     qPrintable(QString("%1 x %2").arg(s[0]).arg(s[1])));
        }
        // After a reset, a size used earlier must give the same result, so glow rebuilds whatever
        // state it had.
        ImageEffects::ResetGlow();
        Image image(30, 20);
        const Bytes input = Noise(30 * 20, 99u);
        SetPixelBytes(image, input);
        ImageEffects::Glow(&image, 0.8f, 3);
        QVERIFY(PixelBytes(image) == ReferenceGlow(input, 30, 20, 0.8f, 3));
    }

    // The glow image takes the integer part of the image's sample factor; its logical area is
    // blurred, and the whole buffer is added.
    void glowFollowsSampleFactor()
    {
        Image image(40, 30);
        image.SetSampleFactor(2.0f);
        const Bytes input = Noise(40 * 30, 13u);
        SetPixelBytes(image, input);
        ImageEffects::Glow(&image, 1.0f, 2);

        // Blurs only the 20 x 15 logical area; the remaining bytes pass through unchanged and are
        // added to themselves.
        Bytes blurred = ReferenceBlur(ReferenceBlur(input, 20, 15, 2), 20, 15, 2);
        Bytes expected(input.size());
        for (size_t i = 0; i < input.size(); ++i)
            expected[i] = (unsigned char)std::min(255, input[i] + blurred[i]);
        QVERIFY(PixelBytes(image) == expected);

        // Back at full resolution, the same buffers must follow.
        Image full(40, 30);
        const Bytes input2 = Noise(40 * 30, 14u);
        SetPixelBytes(full, input2);
        ImageEffects::Glow(&full, 1.0f, 2);
        QVERIFY(PixelBytes(full) == ReferenceGlow(input2, 40, 30, 1.0f, 2));
    }
};

QTEST_GUILESS_MAIN(TestImageEffects)
#include "test_image_effects.moc"
