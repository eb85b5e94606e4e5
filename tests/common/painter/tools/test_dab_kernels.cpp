#include "common/painter/base/random.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/tools/dab_kernels.h"

#include <QtTest>
#include <vector>

Q_DECLARE_METATYPE(ColorMixMode::Enum)

namespace
{
// The middle draw: the dithered coverage equals the mask value.
void fixed_random(int* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = 16384;
}

std::vector<int> gDraws;
void recording_random(int* out, int count)
{
    rand15_fill(out, count);
    gDraws.insert(gDraws.end(), out, out + count);
}

// A mask that is 0 everywhere except the listed offsets.
struct Mask
{
    std::vector<float> values = std::vector<float>(size_t(kDabMaskSide) * kDabMaskSide, 0.0f);
    float& At(int ox, int oy)
    {
        return values[size_t((oy + kDabMaskCentre) * kDabMaskSide + kDabMaskCentre + ox)];
    }
};

// Valid premultiplied pixels of every kind: transparent, faint, half and opaque, random colours.
void fill_pixels(Image& image, unsigned seed)
{
    srand15(seed);
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x) {
            const int kind = rand15() % 4;
            const int a = kind == 0 ? 0 : kind == 1 ? 1 + rand15() % 20 : kind == 2 ? rand15() % 256 : 255;
            auto channel = [a] { return a == 0 ? 0 : rand15() % (a + 1); };
            image.SetColor(x, y, Image::Color(channel(), channel(), channel(), a));
        }
}

DabStamp make_stamp(Image& image, Mask const& mask, float size, float x, float y, ColorAuc colour)
{
    DabStamp dab;
    dab.mpImage = &image;
    dab.mWidth = image.GetWidth();
    dab.mHeight = image.GetHeight();
    dab.mpMask = mask.values.data();
    dab.mSize = size;
    dab.mPosition = Coord2d<float>(x, y);
    dab.mColor = colour;
    dab.mpRandom = &fixed_random;
    return dab;
}

// Restores the instruction-set limit and the integer formulas after a test changes them.
struct KernelSettingsGuard
{
    ~KernelSettingsGuard()
    {
        mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_AVX2);
        mix_kernels_detail::SetIntegerKernels(true);
    }
};

// The row loops the kernels can pick: every instruction set, with the integer formulas (where a
// mode has one) and without.
struct KernelPath
{
    int level;
    bool integer;
    char const* name;
};

const KernelPath kPaths[] = {{mix_kernels_detail::SIMD_SSE2, false, "SSE2 float"},
                             {mix_kernels_detail::SIMD_SSE2, true, "SSE2 integer"},
                             {mix_kernels_detail::SIMD_SSE41, true, "SSE4.1 integer"},
                             {mix_kernels_detail::SIMD_AVX2, false, "AVX2 float"},
                             {mix_kernels_detail::SIMD_AVX2, true, "AVX2 integer"}};

void use_path(KernelPath const& path)
{
    mix_kernels_detail::SetSimdLevelLimit(path.level);
    mix_kernels_detail::SetIntegerKernels(path.integer);
}

QString describe(Image::Color c)
{
    return QString("(%1, %2, %3, %4)").arg(c.b).arg(c.g).arg(c.r).arg(c.a);
}

// Where two images first differ, or an empty string.
QString first_difference(Image const& actual, Image const& expected)
{
    for (int y = 0; y < actual.GetHeight(); ++y)
        for (int x = 0; x < actual.GetWidth(); ++x)
            if (actual.GetColor(x, y) != expected.GetColor(x, y))
                return QString("pixel (%1, %2): %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(describe(actual.GetColor(x, y)), describe(expected.GetColor(x, y)));
    return QString();
}

void add_mode_rows()
{
    QTest::addColumn<ColorMixMode::Enum>("mode");
    for (int m = 0; m < ColorMixMode::COUNT; ++m) {
        const auto mode = ColorMixMode::Enum(m);
        QTest::newRow(ColorMixMode::ToString(mode).c_str()) << mode;
    }
}
} // namespace

class TestDabKernels : public QObject
{
    Q_OBJECT
private slots:
    void normalWhiteHalfOnRed()
    {
        Image image(3, 3);
        image.Clear(Image::Color(255, 0, 0, 255));
        Mask mask;
        mask.At(0, 0) = 0.5f;
        GetDrawDabStampTable()[ColorMixMode::NORMAL](
            make_stamp(image, mask, 0.0f, 1.5f, 1.5f, ColorAuc(255, 255, 255, 255)));
        QCOMPARE(image.GetColor(1, 1), Image::Color(255, 128, 128, 255)); // B128 G128 R255 A255
        QCOMPARE(image.GetColor(0, 0), Image::Color(255, 0, 0, 255));
    }

    // Every mode, many colours and coverages (below, at and above 1) over every kind of pixel:
    // each covered pixel is the image blending rule of the mode at the coverage as opacity.
    void agreesWithImageBlending_data() { add_mode_rows(); }
    void agreesWithImageBlending()
    {
        QFETCH(ColorMixMode::Enum, mode);
        const int size = 6;
        Mask mask;
        srand15(99);
        for (int oy = -size; oy <= size; ++oy)
            for (int ox = -size; ox <= size; ++ox) {
                const int k = rand15() % 5;
                mask.At(ox, oy) = k == 0 ? 0.0f : k == 4 ? 1.2f : float(rand15()) / 32768.0f;
            }
        const ColorAuc colours[] = {ColorAuc(255, 255, 255, 255), ColorAuc(0, 0, 0, 255),
                                    ColorAuc(200, 30, 90, 255), ColorAuc(10, 250, 128, 100),
                                    ColorAuc(255, 0, 0, 1)};
        for (ColorAuc const& colour : colours) {
            Image image(13, 13);
            fill_pixels(image, 5 + colour.r);
            Image before(13, 13);
            before.CopyFrom(image);
            GetDrawDabStampTable()[mode](make_stamp(image, mask, float(size), 6.25f, 6.75f, colour));
            const ColorAucPremultiplied source(colour);
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 13; ++x) {
                    Image::Color expected = before.GetColor(x, y);
                    const float m = mask.At(x - 6, y - 6);
                    if (m > 0.0f)
                        blend_pixel(&expected, source, std::min(m, 1.0f), mode);
                    if (image.GetColor(x, y) != expected)
                        QFAIL(qPrintable(QString("pixel (%1, %2), colour %3: got %4 expected %5")
                                             .arg(x)
                                             .arg(y)
                                             .arg(colour.r)
                                             .arg(image.GetColor(x, y).a)
                                             .arg(expected.a)));
                }
        }
    }

    void transparentColourChangesNothing_data() { add_mode_rows(); }
    void transparentColourChangesNothing()
    {
        QFETCH(ColorMixMode::Enum, mode);
        Mask mask;
        for (int oy = -4; oy <= 4; ++oy)
            for (int ox = -4; ox <= 4; ++ox)
                mask.At(ox, oy) = 1.0f;
        Image image(9, 9);
        fill_pixels(image, 3);
        Image before(9, 9);
        before.CopyFrom(image);
        DabStamp dab = make_stamp(image, mask, 4.0f, 4.0f, 4.0f, ColorAuc(200, 100, 50, 0));
        dab.mpRandom = nullptr;
        GetDrawDabStampTable()[mode](dab);
        QCOMPARE(memcmp(image.GetPixels(), before.GetPixels(), 9 * 9 * 4), 0);
    }

    // A saturated-black source (s = 0) takes the burn limit: 0 below a full channel, the pixel's
    // own alpha at a full one, never the composed alpha that dividing by zero gave.
    void vividLightBlackSource()
    {
        Image image(1, 1);
        image.SetColor(0, 0, Image::Color(200, 100, 0, 200)); // R = A, G below A, B 0
        Mask mask;
        mask.At(0, 0) = 0.5f;
        GetDrawDabStampTable()[ColorMixMode::VIVID_LIGHT](
            make_stamp(image, mask, 0.0f, 0.0f, 0.0f, ColorAuc(0, 0, 0, 255)));
        const Image::Color c = image.GetColor(0, 0);
        QCOMPARE(int(c.a), 228); // 128 + (1 - 128/255) * 200
        QCOMPARE(int(c.r), 200);
        QCOMPARE(int(c.g), 0);
        QCOMPARE(int(c.b), 0);
    }

    // Offsets map to floor(centre) + offset: a dab centred left of the image paints column 0 once,
    // with the coverage of the offset that lands there.
    void offsetsLeftOfTheImage()
    {
        Mask mask;
        mask.At(-1, 0) = 1.0f;
        mask.At(0, 0) = 0.5f;
        mask.At(1, 0) = 0.25f;
        Image image(3, 1);
        GetDrawDabStampTable()[ColorMixMode::NORMAL](
            make_stamp(image, mask, 1.0f, -0.5f, 0.0f, ColorAuc(255, 255, 255, 255)));
        QCOMPARE(image.GetColor(0, 0), Image::Color(64, 64, 64, 64));
        QCOMPARE(image.GetColor(1, 0), Image::Color());
    }

    void cornerDabPaintsItsInsideQuarter()
    {
        Mask mask;
        for (int oy = -2; oy <= 2; ++oy)
            for (int ox = -2; ox <= 2; ++ox)
                mask.At(ox, oy) = 1.0f;
        Image image(4, 4);
        GetDrawDabStampTable()[ColorMixMode::MULTIPLY](
            make_stamp(image, mask, 2.0f, 0.0f, 0.0f, ColorAuc(10, 20, 30, 255)));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                QCOMPARE(int(image.GetColor(x, y).a), x <= 2 && y <= 2 ? 255 : 0);
    }

    // The dither draws from the program's 15-bit generator, one value per covered pixel in row order,
    // whichever instruction set draws them.
    void ditherDrawsFromRand15_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("SSE2") << int(mix_kernels_detail::SIMD_SSE2);
        QTest::newRow("AVX2") << int(mix_kernels_detail::SIMD_AVX2);
    }
    void ditherDrawsFromRand15()
    {
        QFETCH(int, level);
        KernelSettingsGuard guard;
        mix_kernels_detail::SetSimdLevelLimit(level);
        Mask mask;
        for (int oy = -3; oy <= 3; ++oy)
            for (int ox = -3; ox <= 3; ++ox)
                mask.At(ox, oy) = (ox + oy) % 2 ? 0.3f : 0.0f;
        Image first(7, 7);
        Image second(7, 7);
        DabStamp dab = make_stamp(first, mask, 3.0f, 3.0f, 3.0f, ColorAuc(90, 180, 20, 255));
        dab.mpRandom = nullptr;
        srand15(4242);
        GetDrawDabStampTable()[ColorMixMode::SCREEN](dab);
        const int next = rand15();

        gDraws.clear();
        dab.mpImage = &second;
        dab.mpRandom = &recording_random;
        srand15(4242);
        GetDrawDabStampTable()[ColorMixMode::SCREEN](dab);
        QCOMPARE(int(gDraws.size()), 24); // the covered half of 7 x 7
        QCOMPARE(rand15(), next);
        QCOMPARE(memcmp(first.GetPixels(), second.GetPixels(), 7 * 7 * 4), 0);
    }
    // Every path, every mode: dabs with real draws, clipped at all four edges, over valid pixels and
    // transparent ones with stray colour bytes, from a mask with holes, values above 1 and values
    // the dither takes below 0. Each pixel must be the pixel rule at its dithered coverage, with
    // the draws taken one per covered pixel, rows top to bottom, columns left to right.
    void everyPathFollowsThePixelRule_data() { add_mode_rows(); }
    void everyPathFollowsThePixelRule()
    {
        QFETCH(ColorMixMode::Enum, mode);
        KernelSettingsGuard guard;
        const int n = 9;
        Mask mask;
        srand15(31);
        for (int oy = -n; oy <= n; ++oy)
            for (int ox = -n; ox <= n; ++ox) {
                if (ox * ox + oy * oy > n * n + 3)
                    continue; // a round dab: rows covered in one run
                const int k = rand15() % 8;
                const bool holes = (oy & 1) != 0;
                mask.At(ox, oy) = k == 0   ? (holes ? 0.0f : 0.4f)
                                  : k == 1 ? 0.001f
                                  : k == 2 ? 1.0f
                                  : k == 3 ? 1.2f
                                           : float(1 + rand15()) / 32768.0f;
            }
        const int w = 40;
        const int h = 23;
        Image start(w, h);
        fill_pixels(start, 8);
        for (int i = 0; i < w * h; i += 7)
            if (start.GetColors()[i].a == 0)
                start.GetColors()[i] = Image::Color(9, 200, 33, 0); // stray bytes under alpha 0
        const Coord2d<float> centres[] = {{-3.5f, 2.25f}, {5.75f, -4.5f},  {20.1f, 11.9f},
                                          {35.6f, 20.4f}, {38.0f, 22.99f}, {-8.2f, 30.5f}};
        const ColorAuc colours[] = {ColorAuc(200, 120, 40, 255), ColorAuc(10, 250, 128, 100),
                                    ColorAuc(255, 255, 255, 255), ColorAuc(90, 180, 20, 3)};
        for (ColorAuc const& colour : colours) {
            // The rule, pixel by pixel.
            Image expected(w, h);
            expected.CopyFrom(start);
            const ColorAucPremultiplied source(colour);
            srand15(77);
            for (Coord2d<float> const& c : centres) {
                const int bx = int(std::floor(c.x));
                const int by = int(std::floor(c.y));
                for (int oy = -n; oy <= n; ++oy)
                    for (int ox = -n; ox <= n; ++ox) {
                        const int x = bx + ox;
                        const int y = by + oy;
                        if (x < 0 || y < 0 || x >= w || y >= h)
                            continue;
                        Image::Color pixel = expected.GetColor(x, y);
                        const float m = mask.At(ox, oy);
                        const float g = m > 0.0f ? m + float(rand15() - 16384) * (0.004f / 32768.0f) : -1.0f;
                        if (g >= 0.0f)
                            blend_pixel(&pixel, source, std::min(g, 1.0f), mode);
                        else if (pixel.a == 0)
                            pixel = Image::Color();
                        expected.SetColor(x, y, pixel);
                    }
            }
            const int next = rand15();

            for (KernelPath const& path : kPaths) {
                use_path(path);
                Image image(w, h);
                image.CopyFrom(start);
                DabStamp dab = make_stamp(image, mask, float(n) + 0.5f, 0.0f, 0.0f, colour);
                dab.mpRandom = nullptr;
                srand15(77);
                for (Coord2d<float> const& c : centres) {
                    dab.mPosition = c;
                    GetDrawDabStampTable()[mode](dab);
                }
                const QString where = first_difference(image, expected);
                QVERIFY2(
                    where.isEmpty(),
                    qPrintable(
                        QString("%1, colour %2: %3").arg(path.name, describe(Image::Color(source)), where)));
                QVERIFY2(rand15() == next, path.name);
            }
        }
    }

    // The integer formulas against the float frame they stand in for, on every pair of edge bytes
    // (destinations with stray channels above alpha among them) and coverages that scale the colour
    // at, just below and above 1. Before the dab rows used the integer formulas, a throwaway program
    // ran every integer mode's rows with both frames over every source (s <= sA, a colour at
    // coverage 1) and every destination byte pair (d, dA), at every instruction set: no byte differed.
    // Coverages below 1 reach the formula only as scaled source bytes, which both frames scale with
    // the same steps.
    void integerRowsKeepTheFloatBytes_data()
    {
        QTest::addColumn<ColorMixMode::Enum>("mode");
        for (int m = 0; m < ColorMixMode::COUNT; ++m) {
            const auto mode = ColorMixMode::Enum(m);
            if (mix_kernels_detail::HasIntegerKernel(mode))
                QTest::newRow(ColorMixMode::ToString(mode).c_str()) << mode;
        }
    }
    void integerRowsKeepTheFloatBytes()
    {
        QFETCH(ColorMixMode::Enum, mode);
        KernelSettingsGuard guard;
        const int values[6] = {0, 1, 127, 128, 254, 255};
        const int side = 36; // 6^4 destinations
        Image start(side, side);
        for (int i = 0; i < side * side; ++i)
            start.GetColors()[i] =
                Image::Color(values[i % 6], values[i / 6 % 6], values[i / 36 % 6], values[i / 216]);
        const int n = side / 2;
        const float coverages[7] = {1.0f, 0.5f, 0.003f, 0.99999994f, 1.5f, 0.25f, 0.0019f};
        Mask mask;
        for (int oy = -n; oy <= n; ++oy)
            for (int ox = -n; ox <= n; ++ox)
                mask.At(ox, oy) = coverages[size_t((ox + n) * 3 + (oy + n)) % 7];
        for (int a : {1, 127, 128, 254, 255})
            for (int c = 0; c < 216; ++c) {
                const ColorAuc colour(values[c % 6], values[c / 6 % 6], values[c / 36], a);
                mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_SSE2);
                mix_kernels_detail::SetIntegerKernels(false);
                Image expected(side, side);
                expected.CopyFrom(start);
                GetDrawDabStampTable()[mode](
                    make_stamp(expected, mask, float(n), float(n), float(n), colour));
                mix_kernels_detail::SetIntegerKernels(true);
                for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_SSE41,
                                  mix_kernels_detail::SIMD_AVX2}) {
                    mix_kernels_detail::SetSimdLevelLimit(level);
                    Image image(side, side);
                    image.CopyFrom(start);
                    GetDrawDabStampTable()[mode](
                        make_stamp(image, mask, float(n), float(n), float(n), colour));
                    const QString where = first_difference(image, expected);
                    QVERIFY2(
                        where.isEmpty(),
                        qPrintable(QString("level %1, colour %2: %3")
                                       .arg(level)
                                       .arg(describe(Image::Color(ColorAucPremultiplied(colour))), where)));
                }
            }
    }
};

QTEST_APPLESS_MAIN(TestDabKernels)
#include "test_dab_kernels.moc"
