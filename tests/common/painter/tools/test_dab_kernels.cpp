#include "common/painter/base/random.h"
#include "common/painter/image/blend_modes.h"
#include "common/painter/image/image.h"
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

    // The dither draws from the program's 15-bit generator, one value per covered pixel in row order.
    void ditherDrawsFromRand15()
    {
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
};

QTEST_APPLESS_MAIN(TestDabKernels)
#include "test_dab_kernels.moc"
