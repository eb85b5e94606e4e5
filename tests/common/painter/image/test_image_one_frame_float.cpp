/*
 * Tests ImageOneFrameFloat, a float light buffer with a one-cell margin around the image, which
 * DrawOnImage maps through a palette or a background fade into an Image. A Fixture pairs a frame
 * on a palette of distinct colours with a target image, and predicts each pixel from a table entry
 * and an opacity-table entry. The tests trace the scale from light value to table entry, the
 * running mean kept in mNormMax, and tiling that folds margin cells onto the opposite edge. They
 * also cover the background fade and DrawOnImageReusing against a plain draw. Other tests require
 * equal bytes over thread counts and SIMD levels, and check dumping, high-precision rendering and
 * the square-root curve.
 */
#include "common/painter/base/dbg.h"
#include "common/painter/base/random.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_float.h"
#include "common/painter/image/mix_kernels.h"
#include "common/painter/image/palette.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRgba64>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <omp.h>
#include <sstream>

namespace
{
// 8 x 4 gives 32 pixels, so the sampling of every 33rd pixel in runningMean touches pixel 0 alone.
constexpr int kW = 8;
constexpr int kH = 4;

// A palette whose entries can be told apart, and a float image of kW x kH on it.
struct Fixture
{
    // Members are built in declaration order, and frame is destroyed before the palette it points
    // to.
    Fixture(int w = kW, int h = kH)
    {
        // Red is i & 255 and green (i >> 4) & 255, so neighbouring entries differ in red and
        // entries 256 apart differ in green; a wrong index shows as a wrong colour.
        for (int i = 0; i < Palette::kColorsCount; ++i)
            palette.mColors[size_t(i)] = ColorAuc(i & 255, (i >> 4) & 255, 200, 255);
        frame.reset(new ImageOneFrameFloat(w, h, &palette));
        // The target matches the frame's size; a smaller one is not drawn at all, as
        // imageTooSmallIsLeftAlone shows.
        image.Resize(w, h);
    }

    // The value that pixel (x, y) reads at full resolution.
    float& Pixel(int x, int y) { return frame->Cell(x + 1, y + 1); }

    // What a pixel becomes with table entry index and opacity entry j (j < 0: opaque).
    ColorAucPremultiplied Expected(std::vector<ColorAuc> const& table, int index, int j, float opacity = 1.0f)
    {
        // Takes the table colour, replaces its alpha with opacity * 255 * t[j] truncated to a byte
        // (or 255 when j is negative), then premultiplies, as the drawing code is expected to.
        ColorAuc c = table[size_t(index)];
        const float alpha = j < 0 ? 255.0f : opacity * 255.0f * frame->GetOpacityTable()[j];
        // Clamping before the cast keeps an opacity above 1 from wrapping the byte, which the row
        // "opacity above 1 stays a byte" needs.
        c.a = alpha >= 255.0f ? 255 : static_cast<unsigned char>(int(alpha));
        return ColorAucPremultiplied(c);
    }

    Palette palette;
    std::unique_ptr<ImageOneFrameFloat> frame;
    Image image;
};

// The statistics are global and grow across tests, so callers compare an entry before and after a
// draw; a name not yet recorded gives a default-built entry.
TimerStatistics::Entry GlobalEntry(char const* name)
{
    TimerStatistics const copy = TimerStatistics::GetGlobalCopy(); // the entry points into it
    TimerStatistics::Entry const* e = copy.GetEntry(name);
    return e ? *e : TimerStatistics::Entry();
}

// Light of uneven magnitudes, so that float sums depend on their order.
void FillNoise(ImageOneFrameFloat& f)
{
    // A fixed seed gives every frame filled here the same cells, margins included, so two frames
    // filled apart can be compared bit for bit.
    srand15(7);
    for (int cy = 0; cy < f.mRows; ++cy)
        for (int cx = 0; cx < f.mStride; ++cx)
            f.Cell(cx, cy) = float(rand15()) * float(rand15()) * 1.37e-7f;
}

// Bits, not ==: the tests want the same float reproduced exactly, and this tells -0 from 0 and
// counts identical NaNs as equal.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// Shown by QCOMPARE when two pixels differ.
char* toString(ColorAucPremultiplied const& c)
{
    // QTest takes the returned copy, made with qstrdup, and frees it after printing the mismatch.
    return qstrdup(qPrintable(QString("(%1,%2,%3,%4)").arg(c.r).arg(c.g).arg(c.b).arg(c.a)));
}

class TestImageOneFrameFloat : public QObject
{
    Q_OBJECT
private slots:
    // A 2 x 1 frame has a 4 x 3 buffer, one margin cell on each side, all 12 cells zero; the float
    // frame keeps no index list, draws no strokes and reports an empty bounding box.
    void construction()
    {
        Fixture fx(2, 1);
        ImageOneFrameFloat& f = *fx.frame;
        QCOMPARE(f.mStride, 4);
        QCOMPARE(f.mRows, 3);
        QCOMPARE(f.mNormMax, 0.1f);
        QVERIFY(f.mFullResolution);
        QVERIFY(!f.mBackgroundPreview);
        QCOMPARE(int(f.mBackgroundColors.size()), Palette::kColorsCount);
        QVERIFY(f.GetPixelsIndices() == nullptr);
        QCOMPARE(f.mPixelsIndicesCount, 1);
        QVERIFY(f.GetBoundingBox().IsEmpty());
        QVERIFY(f.DrawStrokeOnImage(&fx.image, 3).IsEmpty());
        for (int i = 0; i < 12; ++i)
            QCOMPARE(f.mAccumulation[size_t(i)], 0.0f);

        // A negative width fails the allocation with bad_alloc rather than building a frame.
        QVERIFY_EXCEPTION_THROWN(ImageOneFrameFloat(-1, 4, &fx.palette), std::bad_alloc);
        // So does Init with INT_MAX columns, and the frame keeps its earlier buffer and sizes
        // afterwards.
        QVERIFY_EXCEPTION_THROWN(f.Init(INT_MAX, 4), std::bad_alloc);
        QCOMPARE(f.mStride, 4); // a failed Init keeps the old buffer
    }

    // One pixel drawn through k = 1 (m = 3199 / 8, normMax 0), so the table position is the value.
    void drawThroughPalette_data()
    {
        // index is the palette entry expected at pixel (3, 2); opacityIndex and baseOpacityIndex
        // are opacity-table entries for that pixel and for an unlit pixel.
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("opacityRamp");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("opacityIndex");
        QTest::addColumn<int>("baseOpacityIndex"); // of the pixels without light

        // Ramp 1: A = 0, B = 55451. Ramp 0.5: c = 0.125, A = 433.2109375, B = 0.
        QTest::newRow("no light, ramp 1") << 0.0f << 1.0f << 1.0f << 0 << 55451 << 55451;
        // Ramp 0 takes opacity entry 0 for every pixel, lit or not.
        QTest::newRow("ramp 0 hides everything") << 100.0f << 0.0f << 1.0f << 100 << 0 << 0;
        // 2 * 433.2109375 = 866.42, truncated to 866.
        QTest::newRow("ramp 0.5, value 2") << 2.0f << 0.5f << 1.0f << 2 << 866 << 0;
        // 10.75 * 433.2109375 = 4657.02, so 4657, while the palette index truncates 10.75 to 10.
        QTest::newRow("fraction truncated") << 10.75f << 0.5f << 1.0f << 10 << 4657 << 0;
        // 5000 lies past entry 3199, so the palette index stops at 3199 and the opacity index at
        // 99998.
        QTest::newRow("past the table") << 5000.0f << 0.5f << 1.0f << 3199 << 99998 << 0;
        QTest::newRow("half opacity") << 1.0f << 1.0f << 0.5f << 1 << 55451 << 55451;
        // Negative light draws like no light: entry 0 and the same opacity as unlit pixels.
        QTest::newRow("negative light") << -5.0f << 1.0f << 1.0f << 0 << 55451 << 55451;
        QTest::newRow("opacity above 1 stays a byte") << 1.0f << 1.0f << 3.0f << 1 << 55451 << 55451;
    }

    void drawThroughPalette()
    {
        QFETCH(float, value);
        QFETCH(float, opacityRamp);
        QFETCH(float, opacity);
        QFETCH(int, index);
        QFETCH(int, opacityIndex);
        QFETCH(int, baseOpacityIndex);

        Fixture fx;
        fx.Pixel(3, 2) = value;
        // The previous mean acts as m: 8 * 399.875 = 3199, so k = 1 and value v picks entry v.
        fx.frame->mNormMax = 399.875f;
        // The dirty box then reflects this draw alone, which marks the whole image.
        fx.image.ResetDirtyBox();
        fx.frame->DrawOnImage(&fx.image, 3, opacity, opacityRamp, 0.0f, false);

        QCOMPARE(fx.image.GetColor(3, 2), fx.Expected(fx.palette.mColors, index, opacityIndex, opacity));
        QCOMPARE(fx.image.GetColor(0, 0), fx.Expected(fx.palette.mColors, 0, baseOpacityIndex, opacity));
        QCOMPARE(fx.image.GetDirtyBox(), BoundingBox<int>(0, 0, kW - 1, kH - 1));
    }

    // The normalisation base m and normMax give s = 8m + 292m * normMax^3 and k = 3199 / s.
    void scale_data()
    {
        QTest::addColumn<float>("m");
        QTest::addColumn<float>("normMax");
        QTest::addColumn<float>("value");
        QTest::addColumn<int>("index");

        QTest::newRow("normMax 0: s = 8m") << 1.0f << 0.0f << 1.0f << 399;      // k = 399.875
        QTest::newRow("normMax 1: s = 300m") << 1.0f << 1.0f << 150.0f << 1599; // k = 10.66333
        QTest::newRow("normMax 0.5: s = 44.5m") << 1.0f << 0.5f << 1.0f << 71;  // k = 71.8876
        // k = 0.1, so value 25 gives 2.5, truncated to entry 2.
        QTest::newRow("m 0: k = 0.1") << 0.0f << 0.5f << 25.0f << 2;
        QTest::newRow("negative m") << -1.0f << 0.0f << 1.0f << 0;
    }

    void scale()
    {
        QFETCH(float, m);
        QFETCH(float, normMax);
        QFETCH(float, value);
        QFETCH(int, index);

        Fixture fx;
        fx.Pixel(1, 1) = value;
        // mNormMax before the draw serves as m; the draw's normMax argument is the cubed term.
        fx.frame->mNormMax = m;
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, normMax, false);
        QCOMPARE(fx.image.GetColor(1, 1), fx.Expected(fx.palette.mColors, index, 55451));
    }

    // Pixel (x, y) holds x + 8y. The mean pass sees all pixels, the drawing pass samples pixels 0,
    // 33, 66, ...; mNormMax ends as the mean of both.
    void runningMean_data()
    {
        // Each row's expected mNormMax after one draw.
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("recompute");
        QTest::addColumn<float>("normMax");

        // Pixels 0..31 sum to 496; pixel 0 is sampled once more, giving 33 values.
        QTest::newRow("8x4 recompute: (496 + 0) / 33") << 4 << true << 496.0f / 33.0f;
        // Without the mean pass only pixel 0 is sampled, so the result is 0 and the old value 2
        // takes no part.
        QTest::newRow("8x4 samples only: pixel 0") << 4 << false << 0.0f;
        // Pixels 0..63 sum to 2016; samples at pixels 0 and 33 add 33, over 66 values.
        QTest::newRow("8x8 recompute: (2016 + 0 + 33) / 66") << 8 << true << 2049.0f / 66.0f;
        QTest::newRow("8x8 samples only: (0 + 33) / 2") << 8 << false << 16.5f;
    }

    void runningMean()
    {
        QFETCH(int, height);
        QFETCH(bool, recompute);
        QFETCH(float, normMax);

        Fixture fx(kW, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kW; ++x)
                fx.Pixel(x, y) = float(x + kW * y);
        fx.frame->mNormMax = 2.0f;
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, recompute);
        QCOMPARE(fx.frame->mNormMax, normMax);

        // The draw itself used the mean pass's value (or the old one): s = 8m.
        const float m = recompute ? float(kW * height - 1) / 2.0f : 2.0f;
        // With the pass m = (n - 1) / 2: 8 x 4 gives 15.5, k = 3199 / 124 ≈ 25.8, so pixel (1, 0)
        // with value 1 picks entry 25; without it m = 2 and entry 199.
        const int index = int(std::min(1.0f * (3199.0f / (8.0f * m)), 3199.0f));
        QCOMPARE(fx.image.GetColor(1, 0), fx.Expected(fx.palette.mColors, index, 55451));
    }

    void emptyBufferMean()
    {
        Fixture fx;
        fx.frame->Clear();
        // Clear sets 0.01 at full resolution, which the mean pass then replaces.
        QCOMPARE(fx.frame->mNormMax, 0.01f);
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.5f, true);
        // Every cell is zero, so the mean is 0, and pixel (5, 3) still shows entry 0.
        QCOMPARE(fx.frame->mNormMax, 0.0f);
        QCOMPARE(fx.image.GetColor(5, 3), fx.Expected(fx.palette.mColors, 0, 55451));
    }

    // Half resolution reads cell (x, y); full resolution reads (x + 1, y + 1).
    void cellMapping_data()
    {
        QTest::addColumn<bool>("fullResolution");
        QTest::addColumn<int>("index00");
        QTest::addColumn<int>("index11");

        // Cell (0, 0) holds 7, cell (1, 1) holds 9.
        QTest::newRow("full resolution") << true << 9 << 0;
        // Pixel (0, 0) reads cell (0, 0) holding 7 and pixel (1, 1) reads cell (1, 1) holding 9;
        // at full resolution pixel (0, 0) reads 9 and pixel (1, 1) reads the empty cell (2, 2).
        QTest::newRow("reduced resolution") << false << 7 << 9;
    }

    void cellMapping()
    {
        QFETCH(bool, fullResolution);
        QFETCH(int, index00);
        QFETCH(int, index11);

        Fixture fx;
        fx.frame->mFullResolution = fullResolution;
        // Cell (0, 0) is a margin at full resolution but pixel (0, 0) at reduced resolution, hence
        // the swapped expectations.
        fx.frame->Cell(0, 0) = 7.0f;
        fx.frame->Cell(1, 1) = 9.0f;
        fx.frame->mNormMax = 399.875f;
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, false);
        QCOMPARE(fx.image.GetColor(0, 0), fx.Expected(fx.palette.mColors, index00, 55451));
        QCOMPARE(fx.image.GetColor(1, 1), fx.Expected(fx.palette.mColors, index11, 55451));
        QCOMPARE(fx.image.GetColor(1, 0), fx.Expected(fx.palette.mColors, 0, 55451));
    }

    // 8 x 4 image: columns 0 and 9 and rows 0 and 5 are the margins.
    void tilingFold_data()
    {
        QTest::addColumn<bool>("fullResolution");
        QTest::addColumn<bool>("tiling");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");

        // A margin cell is added onto the cell one image width or height away on the far side:
        // column 0 onto column 8 and row 0 onto row 4.
        QTest::newRow("left margin to column w") << true << true << QPoint(0, 2) << QPoint(8, 2);
        QTest::newRow("right margin to column 1") << true << true << QPoint(9, 2) << QPoint(1, 2);
        QTest::newRow("top margin to row h") << true << true << QPoint(3, 0) << QPoint(3, 4);
        QTest::newRow("bottom margin to row 1") << true << true << QPoint(3, 5) << QPoint(3, 1);
        // A corner cell folds in both directions, ending at (8, 4).
        QTest::newRow("corner goes twice") << true << true << QPoint(0, 0) << QPoint(8, 4);
        QTest::newRow("inside stays") << true << true << QPoint(4, 2) << QPoint(4, 2);
        QTest::newRow("tiling off") << true << false << QPoint(0, 2) << QPoint(0, 2);
        QTest::newRow("reduced resolution never folds") << false << true << QPoint(0, 2) << QPoint(0, 2);
    }

    void tilingFold()
    {
        QFETCH(bool, fullResolution);
        QFETCH(bool, tiling);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);

        Fixture fx;
        ImageOneFrameFloat& f = *fx.frame;
        f.mFullResolution = fullResolution;
        f.mTiling = tiling;
        // The target holds 1 and the source adds 2; when the two are the same cell it simply holds
        // 3 with no fold.
        f.Cell(to.x(), to.y()) = 1.0f;
        f.Cell(from.x(), from.y()) += 2.0f;
        f.DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, false);
        for (int cy = 0; cy < f.mRows; ++cy)
            for (int cx = 0; cx < f.mStride; ++cx) {
                // Only the target holds 3 after the draw, so folding adds the margin value and
                // leaves the margin at zero; DrawOnImage thus changes the buffer itself.
                const float expected = QPoint(cx, cy) == to ? 3.0f : 0.0f;
                QVERIFY2(f.Cell(cx, cy) == expected, qPrintable(QString("cell %1,%2").arg(cx).arg(cy)));
            }
    }

    void foldedLightIsDrawn()
    {
        // Light in the left margin shows at the right edge once folded.
        Fixture fx;
        fx.frame->mTiling = true;
        // Cell (0, 2) is the left margin beside pixel row 1; it folds to cell (8, 2), that is
        // pixel (7, 1), and with k = 1 value 12 picks entry 12.
        fx.frame->Cell(0, 2) = 12.0f;
        fx.frame->mNormMax = 399.875f;
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, false);
        QCOMPARE(fx.image.GetColor(kW - 1, 1), fx.Expected(fx.palette.mColors, 12, 55451));
    }

    void clearAndResetNorm_data()
    {
        QTest::addColumn<bool>("fullResolution");
        QTest::addColumn<float>("norm");

        // Both Clear and ResetNormMax reset mNormMax to 0.01 at full resolution and to 0.1 at
        // reduced resolution.
        QTest::newRow("full resolution") << true << 0.01f;
        QTest::newRow("reduced resolution") << false << 0.1f;
    }

    void clearAndResetNorm()
    {
        QFETCH(bool, fullResolution);
        QFETCH(float, norm);

        Fixture fx;
        ImageOneFrameFloat& f = *fx.frame;
        f.mFullResolution = fullResolution;
        f.Cell(0, 0) = 1.0f;
        f.Cell(9, 5) = 2.0f;
        f.mNormMax = 7.0f;
        f.ResetNormMax();
        QCOMPARE(f.mNormMax, norm);
        // ResetNormMax leaves the cells, margins included, as they were.
        QCOMPARE(f.Cell(9, 5), 2.0f);

        f.mNormMax = 7.0f;
        f.Clear();
        QCOMPARE(f.mNormMax, norm);
        for (int cy = 0; cy < f.mRows; ++cy)
            for (int cx = 0; cx < f.mStride; ++cx)
                QCOMPARE(f.Cell(cx, cy), 0.0f);
    }

    void backgroundFade_data()
    {
        QTest::addColumn<ColorAuc>("background");
        QTest::addColumn<int>("grey");
        QTest::addColumn<QString>("log");

        // A channel sum of 386 or below fades toward grey 0x90, and 387 or above toward 0x60, as
        // the last two rows pin down.
        QTest::newRow("dark") << ColorAuc(10, 20, 30, 255) << 0x90 << "bgColor:( 10, 20, 30,255)";
        QTest::newRow("light") << ColorAuc(200, 200, 200, 255) << 0x60 << "bgColor:(200,200,200,255)";
        QTest::newRow("sum 386 is dark")
            << ColorAuc(128, 129, 129, 255) << 0x90 << "bgColor:(128,129,129,255)";
        QTest::newRow("sum 387 is light")
            << ColorAuc(129, 129, 129, 255) << 0x60 << "bgColor:(129,129,129,255)";
    }

    void backgroundFade()
    {
        QFETCH(ColorAuc, background);
        QFETCH(int, grey);
        QFETCH(QString, log);

        Fixture fx;
        std::ostringstream captured;
        // Standard error points at a string stream only around the call and is restored before any
        // check, so a failing check does not leave it captured.
        std::streambuf* old = std::cerr.rdbuf(captured.rdbuf());
        fx.frame->SetBackgroundColor(background);
        std::cerr.rdbuf(old);
        QVERIFY2(QString::fromStdString(captured.str()).contains(log), captured.str().c_str());

        // The fade table has one colour per palette entry.
        std::vector<ColorAuc> const& table = fx.frame->mBackgroundColors;
        QCOMPARE(int(table.size()), Palette::kColorsCount);
        // The first entry is the background colour itself.
        QCOMPARE(table.front(), background);
        // The reshaped table ends on the colour its entry 3190 had, within a step of the grey.
        ColorAuc const last = table.back();
        QVERIFY2(std::abs(int(last.r) - grey) <= 2 && std::abs(int(last.g) - grey) <= 2 &&
                     std::abs(int(last.b) - grey) <= 2 && last.a == 255,
                 qPrintable(QString("%1 %2 %3").arg(last.r).arg(last.g).arg(last.b)));
    }

    void backgroundReshapedByPalette()
    {
        // With the identity curve the palette gives the plain fade back, within the rounding of
        // Qt's gradient table; the default curve moves the middle of the fade.
        Fixture fx;
        // Built with a null palette, so its table is the fade with no reshaping, starting from its
        // own default background.
        ImageOneFrameFloat plain(2, 2, nullptr); // no palette: the fade as painted
        fx.frame->SetBackgroundColor(ColorAuc(0, 0, 0, 255));
        // The default curve lifts entry 1600 of the reshaped fade more than 10 above the plain
        // one, which sits near 72.
        QVERIFY(fx.frame->mBackgroundColors[1600].r > plain.mBackgroundColors[1600].r + 10);
        QVERIFY(std::abs(int(plain.mBackgroundColors[1600].r) - 72) <= 2);

        fx.palette.mGradientExpCoeff1 = -1.0f;
        fx.palette.mGradientExpCoeff2 = 2.0f;
        fx.frame->SetBackgroundColor(ColorAuc(0, 0, 0, 255));
        // Each checked entry stays within 1 of the plain fade and stays grey and opaque.
        for (int i : {0, 800, 1600, 2400, 3199}) {
            ColorAuc const a = plain.mBackgroundColors[size_t(i)];
            ColorAuc const b = fx.frame->mBackgroundColors[size_t(i)];
            QVERIFY2(std::abs(int(a.r) - int(b.r)) <= 1 && b.r == b.g && b.g == b.b && b.a == 255,
                     qPrintable(QString("entry %1: %2 vs %3").arg(i).arg(a.r).arg(b.r)));
        }
    }

    void preview_data()
    {
        QTest::addColumn<ColorAuc>("background");
        QTest::addColumn<float>("opacityRamp");
        QTest::addColumn<int>("opacityIndex"); // -1: opaque

        // An opaque background draws opaque pixels whatever the ramp; a translucent one takes
        // opacity entries the way palette drawing does.
        QTest::newRow("opaque background, ramp 0") << ColorAuc(10, 20, 30, 255) << 0.0f << -1;
        QTest::newRow("opaque background, ramp 1") << ColorAuc(200, 200, 200, 255) << 1.0f << -1;
        QTest::newRow("translucent background, ramp 0") << ColorAuc(10, 20, 30, 128) << 0.0f << 0;
        // 433.2109375 per unit at ramp 0.5, times 4, gives 1732.84 and entry 1732.
        QTest::newRow("translucent background, ramp 0.5") << ColorAuc(10, 20, 30, 128) << 0.5f << 1732;
    }

    void preview()
    {
        QFETCH(ColorAuc, background);
        QFETCH(float, opacityRamp);
        QFETCH(int, opacityIndex);

        Fixture fx;
        fx.frame->SetBackgroundColor(background);
        // The background alpha reaches the fade table's first entry, which drives the translucent
        // rows.
        QCOMPARE(fx.frame->mBackgroundColors[0].a, background.a);
        fx.frame->mBackgroundPreview = true;
        fx.frame->mNormMax = 399.875f;
        fx.Pixel(2, 1) = 4.0f;
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, opacityRamp, 0.0f, false);
        // 433.2109375 * 4 = 1732.84375
        QCOMPARE(fx.image.GetColor(2, 1), fx.Expected(fx.frame->mBackgroundColors, 4, opacityIndex));
        // Unlit pixels take fade entry 0, at opacity entry 0 for a translucent background.
        QCOMPARE(fx.image.GetColor(0, 0),
                 fx.Expected(fx.frame->mBackgroundColors, 0, opacityIndex < 0 ? -1 : 0));
    }

    // A reusing drawing and a plain one, side by side over four calls, with a change before the
    // third: the same pixels and the same norm after every call, and every pixel that changed lies
    // in the reusing image's dirty box. When only the image lost part of the picture, only that
    // part is marked.
    void reusedDrawingMatchesAPlainOne_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("tiling");
        QTest::addColumn<ColorAuc>("background");
        // "none" requires a clean image after the third call, while "box" requires the dirty box
        // to equal the overwritten 3 x 2 region at (2, 1), even when that region goes untold.
        QTest::addColumn<QString>("marks"); // of the third call: "none", "box" (the overwritten one), or any

        const ColorAuc opaque(10, 20, 30, 255);
        const ColorAuc translucent(200, 100, 50, 128);
        const QString none = "none";
        const QString any = "any";
        QTest::newRow("nothing, preview") << "nothing" << true << false << opaque << none;
        QTest::newRow("nothing, palette, translucent") << "nothing" << false << false << translucent << none;
        QTest::newRow("image overwritten in a box") << "overwrite" << true << false << opaque << "box";
        QTest::newRow("image overwritten, the box not told")
            << "overwrite untold" << true << false << opaque << "box";
        QTest::newRow("image overwritten with the picture itself")
            << "overwrite same" << true << false << opaque << none;
        QTest::newRow("norm restarted before every call") << "restart" << true << false << opaque << none;
        QTest::newRow("one cell") << "cell" << true << false << opaque << any;
        QTest::newRow("cells restored, as by an undo") << "cell undone" << false << false << opaque << any;
        QTest::newRow("cleared") << "clear" << false << false << opaque << any;
        QTest::newRow("norm limit") << "norm limit" << false << false << opaque << any;
        QTest::newRow("opacity ramp") << "ramp" << false << false << opaque << any;
        QTest::newRow("layer opacity, translucent") << "opacity" << true << false << translucent << any;
        QTest::newRow("background colour") << "background" << true << false << opaque << any;
        QTest::newRow("palette colour") << "palette" << false << false << opaque << any;
        QTest::newRow("preview switched") << "preview" << true << false << opaque << any;
        QTest::newRow("norm recomputed") << "recompute" << false << false << opaque << any;
        QTest::newRow("tiling, light in a margin") << "margin" << false << true << opaque << any;
        QTest::newRow("another image") << "image" << true << false << opaque << any;
    }

    void reusedDrawingMatchesAPlainOne()
    {
        QFETCH(QString, change);
        QFETCH(bool, preview);
        QFETCH(bool, tiling);
        QFETCH(ColorAuc, background);
        QFETCH(QString, marks);

        // 12 x 7 leaves rows that are not whole vector steps.
        const int w = 12;
        const int h = 7;
        Fixture reusing(w, h);
        Fixture plain(w, h);
        Image other(w, h);
        Image otherPlain(w, h);
        float normMax = 0.4f;
        float ramp = 0.7f;
        float opacity = 0.8f;
        bool recompute = false;
        std::vector<float> saved;
        // Both fixtures get the same noise and settings, so any difference comes from reuse alone;
        // preview rows also switch to reduced resolution.
        for (Fixture* fx : {&reusing, &plain}) {
            FillNoise(*fx->frame);
            fx->frame->SetBackgroundColor(background);
            fx->frame->mBackgroundPreview = preview;
            fx->frame->mTiling = tiling;
            fx->frame->mFullResolution = !preview;
        }
        // Both fixtures draw to their own image until the "image" change moves them to fresh ones
        // at the third call.
        Image* target = &reusing.image;
        Image* targetPlain = &plain.image;
        for (int call = 0; call < 4; ++call) {
            BoundingBox<int> told;
            bool tell = true;
            // The buffer is saved before the change, so that the fourth call can restore the very
            // same bits.
            if (call == 2 && change == "cell undone")
                saved.assign(reusing.frame->mAccumulation.get(),
                             reusing.frame->mAccumulation.get() +
                                 reusing.frame->mStride * reusing.frame->mRows);
            if (call == 2) {
                const QRect box(2, 1, 3, 2);
                for (Fixture* fx : {&reusing, &plain}) {
                    ImageOneFrameFloat& f = *fx->frame;
                    if (change == "overwrite" || change == "overwrite untold")
                        fx->image.Clear(BoundingBox<int>(box.left(), box.top(), box.right(), box.bottom()),
                                        ColorAucPremultiplied(ColorAuc(1, 2, 3, 255)));
                    else if (change == "overwrite same")
                        fx->image.SetColor(4, 3, fx->image.GetColor(4, 3));
                    else if (change == "cell" || change == "cell undone")
                        fx->Pixel(5, 3) += 250.0f;
                    else if (change == "clear")
                        f.Clear();
                    else if (change == "background")
                        f.SetBackgroundColor(ColorAuc(90, 10, 10, 255));
                    else if (change == "palette")
                        fx->palette.mColors[0] = ColorAuc(7, 7, 7, 255);
                    else if (change == "preview")
                        f.mBackgroundPreview = !f.mBackgroundPreview;
                    else if (change == "margin")
                        f.Cell(0, 3) = 300.0f;
                }
                // Only "overwrite" tells the reusing draw which box was lost; "overwrite untold"
                // passes null, so the draw must find the loss itself.
                if (change == "overwrite")
                    told = BoundingBox<int>(box.left(), box.top(), box.right(), box.bottom());
                if (change == "overwrite untold")
                    tell = false;
                if (change == "norm limit")
                    normMax = 0.9f;
                if (change == "ramp")
                    ramp = 0.2f;
                if (change == "opacity")
                    opacity = 0.3f;
                if (change == "recompute")
                    recompute = true;
                if (change == "image") {
                    target = &other;
                    targetPlain = &otherPlain;
                }
            }
            if (call == 3 && change == "cell undone") {
                // The very bits put back, as an undo does.
                std::copy(saved.begin(), saved.end(), reusing.frame->mAccumulation.get());
                std::copy(saved.begin(), saved.end(), plain.frame->mAccumulation.get());
            }
            // From the second call on, the norm restarts before each call on both sides.
            if (call >= 1 && change == "restart") {
                reusing.frame->ResetNormMax();
                plain.frame->ResetNormMax();
            }
            // Snapshot before drawing, so that every changed pixel can be found afterwards.
            const QByteArray before(reinterpret_cast<char const*>(target->GetPixels()), w * h * 4);
            // The dirty box then reports this call's marks alone.
            target->ResetDirtyBox();
            reusing.frame->DrawOnImageReusing(target, 3, opacity, ramp, normMax, recompute,
                                              tell ? &told : nullptr);
            plain.frame->DrawOnImage(targetPlain, 3, opacity, ramp, normMax, recompute);

            const QString at = QString("call %1").arg(call);
            // Byte equality with the plain draw, and a norm equal in bits.
            QVERIFY2(std::memcmp(target->GetPixels(), targetPlain->GetPixels(), size_t(w * h * 4)) == 0,
                     qPrintable(at));
            QVERIFY2(SameBits(reusing.frame->mNormMax, plain.frame->mNormMax), qPrintable(at));
            BoundingBox<int> const dirty = target->GetDirtyBox();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool changed = std::memcmp(before.constData() + (y * w + x) * 4,
                                                     target->GetPixels() + (y * w + x) * 4, 4) != 0;
                    // A pixel counts as marked only when the image is dirty and the pixel lies
                    // inside the box.
                    const bool inside =
                        target->IsDirty() && x >= dirty.x0 && x <= dirty.x1 && y >= dirty.y0 && y <= dirty.y1;
                    QVERIFY2(!changed || inside,
                             qPrintable(at + QString(": pixel %1,%2 changed unmarked").arg(x).arg(y)));
                }
            // Here nothing visible changed before the third call, so the reusing draw must mark
            // nothing.
            if (call == 2 && marks == "none")
                QVERIFY2(!target->IsDirty(), qPrintable(at));
            if (call == 2 && marks == "box")
                QCOMPARE(QRect(dirty.x0, dirty.y0, dirty.x1 - dirty.x0 + 1, dirty.y1 - dirty.y0 + 1),
                         QRect(2, 1, 3, 2));
        }
    }

    void imageTooSmallIsLeftAlone()
    {
        Fixture fx;
        // 4 x 4 is smaller than the 8 x 4 frame, so the draw leaves it untouched.
        Image small(4, 4);
        small.Clear(ColorAucPremultiplied(ColorAuc(1, 2, 3, 255)));
        fx.frame->DrawOnImage(&small, 3, 1.0f, 1.0f, 0.0f, false);
        QCOMPARE(small.GetColor(3, 3), ColorAucPremultiplied(ColorAuc(1, 2, 3, 255)));
        // A null target is passed as well; the test requires only that the call returns.
        fx.frame->DrawOnImage(nullptr, 3, 1.0f, 1.0f, 0.0f, false);
    }

    // The debugging lines (a target too small to draw on, a new background colour) reach standard
    // error only while the program's debug switch is on; start-up turns it off.
    void debugLinesFollowTheDebugSwitch_data()
    {
        QTest::addColumn<bool>("debugging");
        QTest::addColumn<bool>("tooSmall");
        QTest::addColumn<QString>("line");
        QTest::newRow("too small, off") << false << true << QString();
        QTest::newRow("too small, on") << true << true << "image too small, not drawn";
        QTest::newRow("background, off") << false << false << QString();
        QTest::newRow("background, on") << true << false << "bgColor:( 10, 20, 30,255)";
    }
    void debugLinesFollowTheDebugSwitch()
    {
        QFETCH(bool, debugging);
        QFETCH(bool, tooSmall);
        QFETCH(QString, line);
        Fixture fx;
        Image small(4, 4);
        Dbg& dbg = Dbg::Instance();
        // The switch and standard error are both restored before any check, so later tests see the
        // switch as it was.
        const bool was = dbg.IsEnabled();
        std::ostringstream captured;
        std::streambuf* const previous = std::cerr.rdbuf(captured.rdbuf());
        dbg.SetEnabled(debugging);
        if (tooSmall)
            fx.frame->DrawOnImage(&small, 3, 1.0f, 1.0f, 0.0f, false);
        else
            fx.frame->SetBackgroundColor(ColorAuc(10, 20, 30, 255));
        dbg.SetEnabled(was);
        std::cerr.rdbuf(previous);
        const QString written = QString::fromStdString(captured.str());
        if (line.isEmpty())
            QVERIFY2(written.isEmpty(), qPrintable(written));
        else
            QVERIFY2(written.contains(line), qPrintable(written));
    }

    void pixelsDrawn()
    {
        Fixture fx;
        // The counters are global and already hold earlier tests' draws, so only differences are
        // compared.
        const TimerStatistics::Entry before = GlobalEntry("pixels_drawn");
        const TimerStatistics::Entry timerBefore = GlobalEntry("timer_one_frame_draw_on_img");
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, true);
        const TimerStatistics::Entry after = GlobalEntry("pixels_drawn");
        // One record per draw, summing the 32 pixels drawn, with the maximum kept.
        QCOMPARE(after.count, before.count + 1);
        QCOMPARE(after.sum - before.sum, float(kW * kH));
        QCOMPARE(after.max, std::max(before.max, float(kW * kH)));
        QCOMPARE(GlobalEntry("timer_one_frame_draw_on_img").count, timerBefore.count + 1);

        // A reduced render scale draws only the reduced area.
        fx.frame->mWidth = 4;
        fx.frame->mHeight = 2;
        const TimerStatistics::Entry reducedBefore = GlobalEntry("pixels_drawn");
        fx.frame->DrawOnImage(&fx.image, 3, 1.0f, 1.0f, 0.0f, false);
        QCOMPARE(GlobalEntry("pixels_drawn").sum - reducedBefore.sum, 8.0f);
    }

    void threadCountDoesNotMatter_data()
    {
        QTest::addColumn<bool>("recompute");
        QTest::addColumn<bool>("fullResolution");
        QTest::addColumn<bool>("tiling");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");

        // Rows not divisible by the team sizes, a pixel count that is no multiple of 33, rows that
        // end in a part of a vector step; the larger size is drawn by a team.
        for (QSize size : {QSize(61, 47), QSize(331, 211)}) {
            // Each size gets four rows: samples only, the mean pass, the mean pass with tiling,
            // and reduced resolution.
            const QString at = QString(" %1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable("samples only" + at))
                << false << true << false << size.width() << size.height();
            QTest::newRow(qPrintable("mean pass" + at))
                << true << true << false << size.width() << size.height();
            QTest::newRow(qPrintable("mean pass, tiling" + at))
                << true << true << true << size.width() << size.height();
            QTest::newRow(qPrintable("reduced resolution" + at))
                << true << false << false << size.width() << size.height();
        }
    }

    void threadCountDoesNotMatter()
    {
        QFETCH(bool, recompute);
        QFETCH(bool, fullResolution);
        QFETCH(bool, tiling);
        QFETCH(int, w);
        QFETCH(int, h);

        // Any team and either row loop gives the same bytes and norm.
        auto draw = [&](int threads, int simdLevel, Image* out, float* norm) {
            // Each run starts from a fresh frame with the same noise, and afterwards puts the
            // thread count and SIMD limit back, so runs do not disturb each other or later tests.
            Fixture fx(w, h);
            ImageOneFrameFloat& f = *fx.frame;
            FillNoise(f);
            f.mFullResolution = fullResolution;
            f.mTiling = tiling;
            f.mNormMax = 3.0f;
            const int saved = omp_get_max_threads();
            omp_set_num_threads(threads);
            mix_kernels_detail::SetSimdLevelLimit(simdLevel);
            f.DrawOnImage(&fx.image, 3, 1.0f, 0.8f, 0.3f, recompute);
            mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_AVX2);
            omp_set_num_threads(saved);
            out->Resize(w, h);
            out->CopyFrom(fx.image);
            *norm = f.mNormMax;
        };

        Image one;
        float normOne = 0;
        // The reference: one thread at the SSE2 level.
        draw(1, mix_kernels_detail::SIMD_SSE2, &one, &normOne);
        const size_t bytes = size_t(w) * h * 4;
        // Every pair of thread count and SIMD level must match the reference in norm bits and
        // image bytes.
        for (int threads : {1, 2, 3, 8})
            for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_AVX2}) {
                Image other;
                float norm = 0;
                draw(threads, level, &other, &norm);
                QVERIFY2(SameBits(normOne, norm), qPrintable(QString("%1 threads").arg(threads)));
                QVERIFY2(std::memcmp(one.GetPixels(), other.GetPixels(), bytes) == 0,
                         qPrintable(QString("%1 threads, level %2").arg(threads).arg(level)));
            }

        // And the norm is what a single running float sum over the values in pixel order gives,
        // the mean pass's values first and then every 33rd pixel's, to 1e-6. (Over the larger image
        // such a sum drifts further; meanOfALargeBuffer holds large buffers to the exact mean.)
        if (!tiling && w * h < 10000) {
            // Tiling is left out because folding moves margin cells into the image before the mean
            // is taken.
            Fixture fx(w, h);
            ImageOneFrameFloat& f = *fx.frame;
            FillNoise(f);
            // Full resolution reads each pixel one cell in from the margin.
            const int offset = fullResolution ? 1 : 0;
            float sum = 0.0f;
            int count = 0;
            if (recompute)
                for (int p = 0; p < w * h; ++p, ++count)
                    sum += f.Cell(p % w + offset, p / w + offset);
            // Then every 33rd pixel once more, as the drawing pass samples them.
            for (int p = 0; p < w * h; p += 33, ++count)
                sum += f.Cell(p % w + offset, p / w + offset);
            const float expected = sum / float(count);
            // A tolerance relative to the mean, 1e-6 of it.
            QVERIFY2(std::fabs(normOne - expected) <= 1e-6f * expected,
                     qPrintable(QString("%1 instead of %2")
                                    .arg(double(normOne), 0, 'g', 9)
                                    .arg(double(expected), 0, 'g', 9)));
        }
    }

    // A full-HD buffer: the mean pass's sum runs over two million values, where a running float
    // sum drifts by about 1e-3; the norm stays within 1e-6 of the exact mean, on any team.
    void meanOfALargeBuffer()
    {
        // Over two million cells the mean pass needs a sum that holds 1e-6 against a long double
        // reference.
        const int w = 1920;
        const int h = 1080;
        Palette palette;
        ImageOneFrameFloat f(w, h, &palette);
        srand15(11u);
        for (int cy = 0; cy < f.mRows; ++cy)
            for (int cx = 0; cx < f.mStride; ++cx) {
                const float u = float(rand15()) * (1.0f / 32768.0f);
                f.Cell(cx, cy) = u * u * u * 4.0f;
            }
        // Reference in long double: the mean pass's values, then every 33rd pixel, over their
        // combined count.
        long double sum = 0.0L;
        int64_t count = 0;
        for (int p = 0; p < w * h; ++p, ++count)
            sum += f.Cell(p % w + 1, p / w + 1);
        for (int p = 0; p < w * h; p += 33, ++count)
            sum += f.Cell(p % w + 1, p / w + 1);
        const double exact = double(sum / (long double)count);
        Image image(w, h);
        const int saved = omp_get_max_threads();
        // Each run draws the same frame with recompute on; the earlier norm takes no part in the
        // mean, as runningMean shows, so every team must land on the same exact mean.
        for (int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            f.DrawOnImage(&image, 3, 1.0f, 0.8f, 0.3f, true);
            QVERIFY2(std::fabs(double(f.mNormMax) - exact) <= 1e-6 * exact,
                     qPrintable(QString("%1 threads: %2 instead of %3")
                                    .arg(threads)
                                    .arg(double(f.mNormMax), 0, 'g', 9)
                                    .arg(exact, 0, 'g', 9)));
        }
        omp_set_num_threads(saved);
    }

    // Cells the scale cannot map (not a number, infinities, below zero) and opacities at their
    // ends, through the vector loop and the plain one alike.
    void vectorRowsMatchPlainRows_data()
    {
        // Both levels draw the same frame, the first kept as the reference for the second.
        QTest::addColumn<bool>("preview");
        QTest::addColumn<float>("opacity");
        QTest::addColumn<float>("opacityRamp");
        QTest::newRow("palette, ramp 0.8") << false << 1.0f << 0.8f;
        QTest::newRow("palette, ramp 0.5, opacity 0.7") << false << 0.7f << 0.5f;
        QTest::newRow("palette, ramp 0, opacity 1.5") << false << 1.5f << 0.0f;
        QTest::newRow("palette, ramp 1") << false << 1.0f << 1.0f;
        QTest::newRow("opaque preview") << true << 1.0f << 0.8f;
    }
    void vectorRowsMatchPlainRows()
    {
        QFETCH(bool, preview);
        QFETCH(float, opacity);
        QFETCH(float, opacityRamp);
        const int w = 45;
        const int h = 9;
        Image plain;
        // The SSE2 run is saved and the AVX2 run compared with it pixel by pixel.
        for (int level : {mix_kernels_detail::SIMD_SSE2, mix_kernels_detail::SIMD_AVX2}) {
            Fixture fx(w, h);
            ImageOneFrameFloat& f = *fx.frame;
            FillNoise(f);
            // Row 0 carries values the scale cannot map normally, so both loops must treat NaN,
            // infinities, negatives, -0, huge and denormal values the same way.
            fx.Pixel(0, 0) = std::numeric_limits<float>::quiet_NaN();
            fx.Pixel(1, 0) = std::numeric_limits<float>::infinity();
            fx.Pixel(2, 0) = -std::numeric_limits<float>::infinity();
            fx.Pixel(3, 0) = -1.0f;
            fx.Pixel(4, 0) = -0.0f;
            fx.Pixel(5, 0) = 1e30f;
            fx.Pixel(6, 0) = std::numeric_limits<float>::denorm_min();
            f.mBackgroundPreview = preview;
            f.mNormMax = 0.5f;
            mix_kernels_detail::SetSimdLevelLimit(level);
            f.DrawOnImage(&fx.image, 3, opacity, opacityRamp, 0.3f, false);
            mix_kernels_detail::SetSimdLevelLimit(mix_kernels_detail::SIMD_AVX2);
            if (level == mix_kernels_detail::SIMD_SSE2) {
                plain.Resize(w, h);
                plain.CopyFrom(fx.image);
                continue;
            }
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    QCOMPARE(fx.image.GetColor(x, y), plain.GetColor(x, y));
        }
    }

    void dumpToFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Fixture fx(2, 1);
        ImageOneFrameFloat& f = *fx.frame;
        // Cells are set in the margins as well, since the dump writes the whole buffer, one line
        // per buffer row.
        f.Cell(1, 0) = 0.5f;
        f.Cell(2, 1) = 1e-07f;
        f.Cell(3, 1) = 3.0f;
        f.Cell(0, 2) = -2.25f;

        const QString path = dir.filePath("dump.txt");
        {
            // The file first holds 500 bytes, so the check below requires the dump to replace it,
            // not append or overwrite only its start.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(500, 'x'));
        }
        f.DumpToFile(path);
        QFile in(path);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // Values are separated by spaces, each row ends in a newline, and 1e-07 keeps its exponent
        // form.
        QCOMPARE(in.readAll(), QByteArray("0 0.5 0 0\n0 0 1e-07 3\n-2.25 0 0 0\n"));
        // No side files are left beside the dump.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList() << "dump.txt");

        // A path that cannot be written receives nothing and leaves nothing behind.
        const QString missing = dir.filePath("no/such/folder/dump.txt");
        // A folder that does not exist is neither created nor written to.
        f.DumpToFile(missing);
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList() << "dump.txt");
    }

    // Every value 1: the mean is 1, s = 8, f = 399.875, between entries 399 and 400.
    void renderHighPrecision_data()
    {
        // The expected opacity-table entry of the rendered pixels.
        QTest::addColumn<float>("opacityRamp");
        QTest::addColumn<int>("opacityIndex");

        QTest::newRow("ramp 1") << 1.0f << 55451;
        QTest::newRow("ramp 0.5 clamps") << 0.5f << 99998;
    }

    void renderHighPrecision()
    {
        QFETCH(float, opacityRamp);
        QFETCH(int, opacityIndex);

        QTemporaryDir dir;
        Fixture fx;
        // Only entries 399 and 400 differ from the fixture palette, so the rendered colour shows
        // how the two are mixed.
        fx.palette.mColors[399] = ColorAuc(0, 0, 0, 255);
        fx.palette.mColors[400] = ColorAuc(255, 128, 16, 255);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                fx.Pixel(x, y) = 1.0f;

        const QString path = dir.filePath("render.png");
        // The fractional position 0.875 blends 0.875 of entry 400 with 0.125 of the black entry
        // 399, in 16 bits per channel.
        fx.frame->RenderHighPrecision(opacityRamp, 0.0f, path);
        QImage read(path);
        QVERIFY(!read.isNull());
        // 64 bits per pixel: 16 per channel.
        QCOMPARE(read.depth(), 64);
        QCOMPARE(read.size(), QSize(kW, kH));
        read = read.convertToFormat(QImage::Format_RGBA64);
        // The last pixel of the last row, read as 16-bit RGBA.
        const QRgba64 p = reinterpret_cast<QRgba64 const*>(read.constScanLine(kH - 1))[kW - 1];
        QCOMPARE(int(p.red()), 57343);   // 0.875 * 255 * 257
        QCOMPARE(int(p.green()), 28784); // 0.875 * 128 * 257
        QCOMPARE(int(p.blue()), 3598);   // 0.875 * 16 * 257
        // Alpha is the opacity entry scaled to 16 bits and rounded, allowed to be 1 off.
        const int alpha = int(fx.frame->GetOpacityTable()[opacityIndex] * 65535.0f + 0.5f);
        QVERIFY2(std::abs(int(p.alpha()) - alpha) <= 1, qPrintable(QString::number(p.alpha())));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList() << "render.png");

        // As with DumpToFile, a path that cannot be written leaves nothing.
        const QString missing = dir.filePath("no/such/folder/render.png");
        fx.frame->RenderHighPrecision(opacityRamp, 0.0f, missing);
        QVERIFY(!QFile::exists(missing));
    }

    void sqrtCurve()
    {
        Fixture fx(2, 1);
        fx.frame->Cell(0, 0) = 4.0f;
        fx.frame->Cell(3, 2) = 0.25f;
        // Each cell becomes 5 * sqrt(v): 4 gives 10 and 0.25 gives 2.5, margins included, while 0
        // stays 0.
        fx.frame->ApplySqrtCurve();
        QCOMPARE(fx.frame->Cell(0, 0), 10.0f);
        QCOMPARE(fx.frame->Cell(3, 2), 2.5f);
        QCOMPARE(fx.frame->Cell(1, 1), 0.0f);
    }
};

QTEST_MAIN(TestImageOneFrameFloat)
#include "test_image_one_frame_float.moc"
