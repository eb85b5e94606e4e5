/*
 * Tests ImageOneFrameVelk, which keeps a hit count per image pixel, a list of pixel indices whose
 * entry 0 is reserved (mPixelsIndicesCount includes it), and colour sums per list entry, and draws
 * the listed pixels onto an Image with DrawStrokeOnImage. Each test fills the frame through
 * AppendPixel or by writing the arrays and public fields directly. It then draws and checks the
 * pixels, the consumed counts, the list after the draw and the returned box. The suite covers the
 * fresh state, the dab profile and single-pixel blending in every mode and variant. It also covers
 * box clamping, erasing, striking of empty entries and size checks. Finally it checks concurrent
 * appends and that threaded drawing matches drawing one entry at a time.
 */
#include "common/painter/base/random.h"
#include "common/painter/base/timer_statistics.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame_velk.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <cstring>
#include <new>
#include <omp.h>
#include <vector>

// The alias gives the nested enum one plain name, so Q_DECLARE_METATYPE can register it and it can
// serve as a column type in the data-driven tests.
typedef ImageOneFrameMixMode::Enum MixMode;
Q_DECLARE_METATYPE(MixMode)
Q_DECLARE_METATYPE(Image::Color)
Q_DECLARE_METATYPE(BoundingBox<int>)

namespace
{
typedef Image::Color Px;
// Each ColorSum holds a count first and then three channel sums; the draw divides each sum by that
// count.
typedef ImageOneFrameVelk::ColorSum ColorSum;

// Everything a draw changes, compared between runs.
struct Outcome
{
    // Raw image bytes, four per pixel, as copied out after the draw.
    std::vector<unsigned char> pixels;
    // Read back after drawing, because a draw can overwrite entries with -1.
    std::vector<int> list; // entries 1 onwards
    // One count per image pixel, read back after the draw to see which counts were consumed.
    std::vector<uint32_t> counts;
    BoundingBox<int> box;
};

// Gives the number of draws recorded under the draw timer in a copy of the global statistics, or 0
// before the first one; comparing values before and after a call shows whether that call was
// timed.
int TimingCount()
{
    const TimerStatistics timings = TimerStatistics::GetGlobalCopy();
    TimerStatistics::Entry const* entry = timings.GetEntry("timer_one_frame_draw_on_img");
    return entry ? int(entry->count) : 0;
}

// Lists the pixels with the given hit counts (INTENSITY) or colour sums (other modes).
void ListPixels(ImageOneFrameVelk& frame, std::vector<int> const& indices,
                std::vector<uint32_t> const& counts)
{
    // The count goes to the pixel, not to the list entry, so listing a pixel twice shares one
    // count.
    for (size_t i = 0; i < indices.size(); ++i) {
        const int entry = frame.AppendPixel(indices[i]);
        // AppendPixel refuses with -1, so a positive entry means the pixel was listed; a failing
        // QVERIFY returns only from this helper.
        QVERIFY(entry > 0);
        frame.GetHitCounts()[indices[i]] = counts[i];
    }
}

// A stroke over a small canvas with every awkward kind of entry: pixels listed two or more times,
// removed entries, zero counts and transparent pixels.
struct Stroke
{
    // 19200 pixels, so a 4000-entry stroke often lists a pixel more than once.
    int width = 160;
    int height = 120;
    std::vector<Px> pixels;
    std::vector<int> list; // entries 1 onwards
    std::vector<uint32_t> counts;
    // One sum per list entry, indexed like list, not per pixel.
    std::vector<ColorSum> sums; // per entry

    // The fixed seed makes every Stroke identical, so each run and each thread count sees the same
    // data.
    explicit Stroke(int entries)
    {
        srand15(77);
        pixels.resize(size_t(width * height));
        for (Px& p : pixels) {
            // About one pixel in four becomes fully transparent; every colour channel is drawn at
            // or below its alpha.
            const int a = rand15() % 4 == 0 ? 0 : rand15() % 256;
            p = Px(rand15() % (a + 1), rand15() % (a + 1), rand15() % (a + 1), a);
        }
        counts.assign(pixels.size(), 0);
        for (int k = 0; k < entries; ++k) {
            // Two draws are combined so the index can reach every one of the canvas's pixels.
            int index = (rand15() * 32768 + rand15()) % (width * height);
            // After the first ten entries, about one in six repeats an earlier entry, which may
            // itself be a negative one.
            if (k > 10 && rand15() % 6 == 0)
                index = list[size_t(rand15() % k)];
            // About one entry in twenty becomes -1 to -5, a removed entry that names no pixel.
            if (rand15() % 20 == 0)
                index = -1 - rand15() % 5;
            list.push_back(index);
            // About one listed pixel in six keeps a zero count; a later entry for the same pixel
            // overwrites the earlier count.
            if (index >= 0 && rand15() % 6 != 0)
                counts[size_t(index)] = uint32_t(rand15()) * 40u;
            // About one entry in seven gets a zero count; the +3 and +1 add remainders below n
            // that the division must drop.
            const uint32_t n = rand15() % 7 == 0 ? 0u : uint32_t(rand15()) * 30u;
            sums.push_back(ColorSum{n, n * uint32_t(rand15() % 256) + 3u, n * uint32_t(rand15() % 256),
                                    n * uint32_t(rand15() % 256) + 1u});
        }
    }

    // Copies four bytes per pixel and per count, so Px and the hit counts must both be four bytes
    // wide.
    void Prepare(Image& image, ImageOneFrameVelk& frame, MixMode mode) const
    {
        std::memcpy(image.GetPixels(), pixels.data(), pixels.size() * 4);
        frame.SetMixMode(mode);
        frame.mUnitCounts = true;
        // The brace order is blue, green, red, as the drawPixel test shows.
        frame.mStrokeColor = {40, 200, 90};
        std::memcpy(frame.GetHitCounts(), counts.data(), counts.size() * 4);
    }

    // The whole list drawn in one call.
    Outcome DrawAtOnce(MixMode mode, int variant) const
    {
        // A fresh image and frame on each call keep the outcomes of different calls apart.
        Image image(width, height);
        ImageOneFrameVelk frame(width, height, nullptr);
        Prepare(image, frame, mode);
        int* indices = frame.GetPixelsIndices();
        for (size_t k = 0; k < list.size(); ++k) {
            // Entries start at 1 because entry 0 is reserved; the sums are written at the same
            // entry numbers.
            indices[k + 1] = list[k];
            frame.GetColorSums()[k + 1] = sums[k];
        }
        // The count includes the reserved entry, so N entries give N + 1.
        frame.mPixelsIndicesCount = int(list.size()) + 1;

        Outcome out;
        out.box = frame.DrawStrokeOnImage(&image, variant);
        out.pixels.assign(image.GetPixels(), image.GetPixels() + pixels.size() * 4);
        out.list.assign(indices + 1, indices + 1 + list.size());
        out.counts.assign(frame.GetHitCounts(), frame.GetHitCounts() + counts.size());
        return out;
    }

    // The reference: one entry per call, in list order, on the calling thread.
    Outcome DrawOneByOne(MixMode mode, int variant) const
    {
        // The frame lives across the loop, so a pixel listed twice finds its count already
        // consumed by its earlier entry, as the list order demands.
        Image image(width, height);
        ImageOneFrameVelk frame(width, height, nullptr);
        Prepare(image, frame, mode);
        Outcome out;
        for (size_t k = 0; k < list.size(); ++k) {
            // Each entry in turn takes slot 1 with a count of 2, so every draw handles exactly
            // that one entry.
            frame.GetPixelsIndices()[1] = list[k];
            frame.GetColorSums()[1] = sums[k];
            frame.mPixelsIndicesCount = 2;
            // The per-call boxes are merged so they can be set against the single box of
            // DrawAtOnce.
            out.box.Add(frame.DrawStrokeOnImage(&image, variant));
            // Slot 1 is read after the draw to catch an entry the draw struck out.
            out.list.push_back(frame.GetPixelsIndices()[1]);
        }
        out.pixels.assign(image.GetPixels(), image.GetPixels() + pixels.size() * 4);
        out.counts.assign(frame.GetHitCounts(), frame.GetHitCounts() + counts.size());
        return out;
    }
};

// Because QFETCH-free helpers cannot abort the slot, callers check QTest::currentTestFailed after
// this returns.
void CompareOutcomes(Outcome const& actual, Outcome const& expected)
{
    QCOMPARE(actual.list, expected.list);
    QCOMPARE(actual.counts, expected.counts);
    QVERIFY(actual.pixels == expected.pixels);
    QVERIFY(actual.box == expected.box);
}
} // namespace

class TestImageOneFrameVelk : public QObject
{
    Q_OBJECT
private slots:
    // A new frame has multiplier 1, both count scales off, a black stroke colour, only the
    // reserved entry and all counts zero.
    void freshState()
    {
        ImageOneFrameVelk frame(256, 256, nullptr);
        QCOMPARE(frame.mCountMultiplier, 1);
        QVERIFY(!frame.mUnitCounts);
        QVERIFY(!frame.mCentiCounts);
        // The channels are summed, so a zero total means each channel is zero.
        QCOMPARE(int(frame.mStrokeColor.r) + frame.mStrokeColor.g + frame.mStrokeColor.b, 0);
        QCOMPARE(frame.mPixelsIndicesCount, 1);
        // The list is sized from the image: an icon holds 65537 entries, not millions.
        QCOMPARE(frame.GetPixelsIndicesCapacity(), 256 * 256 + 1);
        for (int i = 0; i < 256 * 256; ++i) {
            if (frame.GetHitCounts()[i] != 0)
                QFAIL("hit counts start at zero");
        }
    }

    // Sample weights of the dab profile, a square table stored row by row with DAB_PROFILE_SIZE
    // entries per row: 64 at (31, 31), falling to 1 at the corners.
    void dabProfile_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("weight");
        QTest::newRow("centre") << 31 << 31 << 64;
        QTest::newRow("left edge, centre row") << 0 << 31 << 14;
        QTest::newRow("bottom edge, centre column") << 31 << 63 << 12;
        QTest::newRow("next to the centre") << 32 << 31 << 62;
        QTest::newRow("corner") << 0 << 0 << 1;
        QTest::newRow("far corner") << 63 << 63 << 1;
    }
    void dabProfile()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, weight);
        // The frame is 8 by 8, yet the table reaches (63, 63), so the profile does not depend on
        // the frame's size.
        ImageOneFrameVelk frame(8, 8, nullptr);
        QCOMPARE(frame.GetDabProfile()[y * ImageOneFrameVelk::DAB_PROFILE_SIZE + x], weight);
    }

    // One listed pixel, drawn through every mix mode, variant and count scale.
    void drawPixel_data()
    {
        QTest::addColumn<MixMode>("mode");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("multiplier");
        QTest::addColumn<bool>("unit");
        QTest::addColumn<bool>("centi");
        QTest::addColumn<Px>("before");
        QTest::addColumn<uint32_t>("count");
        QTest::addColumn<Px>("colour"); // straight; alpha unused
        QTest::addColumn<Px>("after");

        const MixMode I = ImageOneFrameMixMode::INTENSITY;
        const MixMode C = ImageOneFrameMixMode::COLOR;
        const MixMode N = ImageOneFrameMixMode::NONE;
        // p is the pixel before drawing and c the colour drawn; c has red 250, green 0 and blue
        // 128.
        const Px p(100, 50, 20, 200);
        const Px c(250, 0, 128, 0);
        // Unit counts of 160000 step 5000 times into the opacity table: t = 0.39348.
        QTest::newRow("v0 blends toward the colour")
            << I << 0 << 1 << true << false << p << 160000u << c << Px(159, 30, 62, 221);
        QTest::newRow("v0 below one step keeps the colour")
            << I << 0 << 1 << true << false << p << 31u << c << Px(100, 50, 20, 200);
        // Divisor 128: 4096 hits are 32 steps (t = 0.0001), 4095 are 31.99 (t = 0).
        QTest::newRow("divisor 128, first step")
            << I << 0 << 1 << false << false << p << 4096u << c << Px(100, 49, 20, 200);
        QTest::newRow("divisor 128, below it")
            << I << 0 << 1 << false << false << p << 4095u << c << Px(100, 50, 20, 200);
        QTest::newRow("divisor 128 ignores centi")
            << I << 0 << 1 << false << true << p << 4096u << c << Px(100, 49, 20, 200);
        QTest::newRow("divisor 100, first step")
            << I << 0 << 1 << true << true << p << 3200u << c << Px(100, 49, 20, 200);
        QTest::newRow("divisor 100, below it")
            << I << 0 << 1 << true << true << p << 3199u << c << Px(100, 50, 20, 200);
        QTest::newRow("multiplier 4")
            << I << 0 << 4 << false << false << p << 1024u << c << Px(100, 49, 20, 200);
        QTest::newRow("v1 adds, dark channels count as 10")
            << I << 1 << 1 << true << false << p << 160000u << c << Px(164, 52, 52, 221);
        // v1 adds the colour to the pixel, so channels already near 255 stay at 255.
        QTest::newRow("v1 clamps at 255") << I << 1 << 1 << true << false << Px(240, 250, 255, 255) << 160000u
                                          << Px(250, 250, 250, 0) << Px(255, 255, 255, 255);
        QTest::newRow("v2 opaque-ish")
            << I << 2 << 1 << true << false << p << 160000u << c << Px(87, 7, 0, 221);
        // Half the count of the other v2 rows gives a partly covered result.
        QTest::newRow("v2 half covered") << I << 2 << 1 << true << false << Px(40, 90, 10, 100) << 64000u
                                         << Px(200, 30, 255, 0) << Px(45, 73, 7, 128);
        QTest::newRow("v2 empty black pixel takes the colour")
            << I << 2 << 1 << true << false << Px(0, 0, 0, 0) << 160000u << c << Px(88, 0, 40, 100);
        QTest::newRow("v2 empty coloured pixel keeps its own")
            << I << 2 << 1 << true << false << Px(30, 60, 90, 0) << 160000u << c << Px(1, 13, 25, 100);
        // Even with no opacity step, v2 takes one off each colour channel of p.
        QTest::newRow("v2 no step still rounds down")
            << I << 2 << 1 << true << false << p << 31u << c << Px(99, 49, 19, 200);
        QTest::newRow("v3 black") << I << 3 << 1 << true << false << p << 160000u << c << Px(0, 0, 0, 221);
        QTest::newRow("unknown variant black")
            << I << -1 << 1 << true << false << p << 160000u << c << Px(0, 0, 0, 221);
        // 3199999 is one below the count at which unit counts reach full opacity; 3200000, the
        // next row, gives alpha 255 and exactly c.
        QTest::newRow("last table step")
            << I << 0 << 1 << true << false << p << 3199999u << c << Px(249, 0, 127, 254);
        QTest::newRow("past the table: opaque")
            << I << 0 << 1 << true << false << p << 3200000u << c << Px(250, 0, 128, 255);
        // 4000 x 2000000 overflows 32 bits: fully opaque, e = 6871.946.
        QTest::newRow("past 32 bits v0")
            << I << 0 << 2000000 << true << false << p << 4000u << c << Px(250, 0, 128, 255);
        QTest::newRow("past 32 bits v1")
            << I << 1 << 2000000 << true << false << p << 4000u << c << Px(255, 255, 255, 255);
        QTest::newRow("past 32 bits v2")
            << I << 2 << 2000000 << true << false << p << 4000u << c << Px(0, 0, 0, 255);
        // Colour sums: the entry's sums divided by its count (remainders drop).
        QTest::newRow("colour sums v0")
            << C << 0 << 1 << true << false << p << 160000u << c << Px(159, 30, 62, 221);
        QTest::newRow("colour sums v1")
            << C << 1 << 1 << true << false << p << 160000u << c << Px(164, 52, 52, 221);
        QTest::newRow("colour sums v2")
            << C << 2 << 1 << true << false << p << 160000u << c << Px(87, 7, 0, 221);
        QTest::newRow("mode none uses the sums")
            << N << 0 << 1 << true << false << p << 160000u << c << Px(159, 30, 62, 221);
        // A zero count leaves the pixel as it was, even though the sums below are not zero then.
        QTest::newRow("colour sums, zero count")
            << C << 0 << 1 << true << false << p << 0u << c << Px(100, 50, 20, 200);
    }
    void drawPixel()
    {
        QFETCH(MixMode, mode);
        QFETCH(int, variant);
        QFETCH(int, multiplier);
        QFETCH(bool, unit);
        QFETCH(bool, centi);
        QFETCH(Px, before);
        QFETCH(uint32_t, count);
        QFETCH(Px, colour);
        QFETCH(Px, after);

        // The image is filled with a marker colour so the pixels beside the drawn one can be
        // checked as untouched.
        const Px untouched(1, 2, 3, 4);
        Image image(40, 30);
        image.Clear(untouched);
        image.SetColor(25, 20, before);
        // Row-major index of (25, 20) in a 40-pixel-wide image: 20 * 40 + 25 = 825.
        const int index = 20 * 40 + 25;

        ImageOneFrameVelk frame(40, 30, nullptr);
        frame.SetMixMode(mode);
        frame.mCountMultiplier = multiplier;
        frame.mUnitCounts = unit;
        frame.mCentiCounts = centi;
        // Written in blue, green, red order from the row's straight colour.
        frame.mStrokeColor = {colour.b, colour.g, colour.r};
        const int entry = frame.AppendPixel(index);
        QCOMPARE(entry, 1);
        // INTENSITY reads the pixel's hit count. The other modes zero the stroke colour and give
        // the pixel an unrelated count of 9, so a right result can only come from the entry's
        // sums.
        if (mode == ImageOneFrameMixMode::INTENSITY) {
            frame.GetHitCounts()[index] = count;
        } else {
            frame.mStrokeColor = {0, 0, 0};
            frame.GetHitCounts()[index] = 9;
            // Each sum carries a remainder below the count (count - 1, count / 2, 1), which
            // integer division must drop to give back the colour; a zero count gets remainders 7,
            // 8 and 9 instead.
            frame.GetColorSums()[entry] =
                ColorSum{count, count * colour.r + (count ? count - 1 : 7),
                         count * colour.g + (count ? count / 2 : 8), count * colour.b + (count ? 1 : 9)};
        }

        // Resetting first makes the dirty box afterwards show this draw alone.
        image.ResetDirtyBox();
        const BoundingBox<int> box = frame.DrawStrokeOnImage(&image, variant);

        QCOMPARE(image.GetColor(25, 20), after);
        QCOMPARE(image.GetColor(24, 20), untouched);
        QCOMPARE(image.GetColor(26, 20), untouched);
        // The draw consumes the pixel's count while the entry stays in the list.
        QCOMPARE(frame.GetHitCounts()[index], 0u);
        QCOMPARE(frame.mPixelsIndicesCount, 2);
        QCOMPARE(frame.GetPixelsIndices()[1], index);
        // The box is the pixel plus 10 on each side, cut at the image's last row: (25, 20) gives
        // (15, 10) to (35, 30), clamped to 29.
        QVERIFY(box == BoundingBox<int>(15, 10, 35, 29));
        QVERIFY(image.GetDirtyBox() == box);
    }

    // Each row lists one pixel and expects its 10-pixel margin cut to the 100 by 80 image: (0, 0)
    // gives (0, 0, 10, 10) and (99, 79) gives (89, 69, 99, 79).
    void boxClampedToImage_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<BoundingBox<int>>("box");
        QTest::newRow("origin") << 0 << 0 << BoundingBox<int>(0, 0, 10, 10);
        QTest::newRow("far corner") << 99 << 79 << BoundingBox<int>(89, 69, 99, 79);
        QTest::newRow("inside") << 50 << 40 << BoundingBox<int>(40, 30, 60, 50);
    }
    void boxClampedToImage()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(BoundingBox<int>, box);
        Image image(100, 80);
        ImageOneFrameVelk frame(100, 80, nullptr);
        frame.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        ListPixels(frame, {y * 100 + x}, {5});
        QVERIFY(frame.DrawStrokeOnImage(&image, 0) == box);
    }

    // With only the reserved entry nothing is drawn: the box is empty, the dirty box is unchanged
    // and the pixels keep their colour.
    void emptyListDrawsNothing()
    {
        Image image(20, 20);
        image.Clear(Px(9, 8, 7, 200));
        image.ResetDirtyBox();
        ImageOneFrameVelk frame(20, 20, nullptr);
        frame.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        const int timings = TimingCount();

        const BoundingBox<int> box = frame.DrawStrokeOnImage(&image, 0);
        QVERIFY(box.IsEmpty());
        QVERIFY(!image.IsDirty());
        QCOMPARE(image.GetColor(3, 3), Px(9, 8, 7, 200));
        // Every draw is timed, the empty one too.
        QCOMPARE(TimingCount(), timings + 1);
    }

    // Both rows give a multiplier of zero or below, which makes the draw leave every pixel alone.
    void eraseWithoutMultiplier_data()
    {
        QTest::addColumn<int>("multiplier");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -3;
    }
    void eraseWithoutMultiplier()
    {
        QFETCH(int, multiplier);
        Image image(100, 80);
        image.Clear(Px(10, 20, 30, 40));
        image.ResetDirtyBox();
        ImageOneFrameVelk frame(100, 80, nullptr);
        frame.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        frame.mCountMultiplier = multiplier;
        // Pixel (3, 4) gets a count past full opacity and pixel (50, 60) a zero count.
        ListPixels(frame, {4 * 100 + 3, 60 * 100 + 50}, {3200000, 0});
        // The third entry is overwritten with -1, and the count of pixel 7 is set to show the draw
        // does not consume it.
        frame.GetPixelsIndices()[frame.AppendPixel(7)] = -1; // a removed entry names no pixel
        frame.GetHitCounts()[7] = 11;

        const BoundingBox<int> box = frame.DrawStrokeOnImage(&image, 0);

        // The union of (3, 4) with its margin clamped to (0, 0, 13, 14) and (50, 60) with its
        // margin (40, 50, 60, 70).
        QVERIFY(box == BoundingBox<int>(0, 0, 60, 70));
        QVERIFY(image.GetDirtyBox() == box);
        // The count of pixel 403, (3, 4), is consumed even though nothing is drawn.
        QCOMPARE(frame.GetHitCounts()[403], 0u);
        QCOMPARE(frame.GetHitCounts()[7], 11u);
        for (int y = 0; y < 80; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (image.GetColor(x, y) != Px(10, 20, 30, 40))
                    QFAIL("erasing must not draw");
            }
        }
        // Erasing removes nothing from the list.
        QCOMPARE(frame.mPixelsIndicesCount, 4);
        // Unlike a real draw in INTENSITY mode, the zero-count entry for pixel 6050 is not struck.
        QCOMPARE(frame.GetPixelsIndices()[2], 6050);
    }

    // With the stroke colour, a listed pixel that got no hit since its last draw leaves the list;
    // with colour sums the list is kept.
    void zeroCountStrikesEntry_data()
    {
        QTest::addColumn<MixMode>("mode");
        QTest::addColumn<int>("struck");
        QTest::newRow("stroke colour") << ImageOneFrameMixMode::INTENSITY << -1;
        QTest::newRow("colour sums") << ImageOneFrameMixMode::COLOR << 12;
    }
    // Both rows list pixel 11, (1, 1), with a count and pixel 12, (2, 1), with none; the stroke
    // colour and entry 1's sums both give the colour (250, 0, 128).
    void zeroCountStrikesEntry()
    {
        QFETCH(MixMode, mode);
        QFETCH(int, struck);
        Image image(10, 10);
        image.Clear(Px(100, 50, 20, 200));
        ImageOneFrameVelk frame(10, 10, nullptr);
        frame.SetMixMode(mode);
        frame.mUnitCounts = true;
        frame.mStrokeColor = {128, 0, 250};
        ListPixels(frame, {11, 12}, {160000, 0});
        frame.GetColorSums()[1] = ColorSum{160000, 160000u * 250, 0, 160000u * 128};

        frame.DrawStrokeOnImage(&image, 0);
        QCOMPARE(frame.GetPixelsIndices()[1], 11);
        // The struck value is -1 for the stroke colour and 12, the pixel, for colour sums.
        QCOMPARE(frame.GetPixelsIndices()[2], struck);
        // The struck pixel is still drawn once, with no opacity step.
        QCOMPARE(image.GetColor(2, 1), Px(100, 50, 20, 200));
        // Same result as the drawPixel row "v0 blends toward the colour", since the count, colour
        // and pixel match.
        QCOMPARE(image.GetColor(1, 1), Px(159, 30, 62, 221));

        // The next draw skips it; the pixel drawn before had its count consumed.
        image.Clear(Px(100, 50, 20, 200));
        // Variant 3 paints black, so any pixel this draw touches shows up.
        const BoundingBox<int> box = frame.DrawStrokeOnImage(&image, 3);
        if (mode == ImageOneFrameMixMode::INTENSITY) {
            // Pixel 11's count was consumed by the first draw, so this draw finds zero and strikes
            // entry 1 too.
            QCOMPARE(frame.GetPixelsIndices()[1], -1);
            QCOMPARE(image.GetColor(2, 1), Px(100, 50, 20, 200));
            // The box still covers (1, 1) with its margin clamped to the 10 by 10 image.
            QVERIFY(box == BoundingBox<int>(0, 0, 9, 9));
            // The box is empty once every entry is struck.
            QVERIFY(frame.GetBoundingBox().IsEmpty());
        } else {
            // With colour sums the entry stays, so pixel 12 is drawn black this time while its
            // alpha stays 200.
            QCOMPARE(image.GetColor(2, 1), Px(0, 0, 0, 200));
        }
    }

    // The list's box is the union of each listed pixel with a margin of 10, not clamped to the
    // image.
    void boundingBoxOfList()
    {
        ImageOneFrameVelk frame(100, 50, nullptr);
        // With no entries the box is the empty one, its minimum above its maximum.
        QVERIFY(frame.GetBoundingBox() == BoundingBox<int>(2147483637, 2147483637, -2147483638, -2147483638));
        QCOMPARE(frame.AppendPixel(705), 1);
        // Pixel 705 in a 100-wide frame is (5, 7), giving (-5, -3, 15, 17).
        QVERIFY(frame.GetBoundingBox() == BoundingBox<int>(-5, -3, 15, 17));
        frame.GetPixelsIndices()[frame.AppendPixel(4999)] = -4; // removed entries are skipped
        QVERIFY(frame.GetBoundingBox() == BoundingBox<int>(-5, -3, 15, 17));
        // Pixel 240 is (40, 2); its box (30, -8, 50, 12) widens the union to (-5, -8, 50, 17).
        frame.AppendPixel(2 * 100 + 40);
        QVERIFY(frame.GetBoundingBox() == BoundingBox<int>(-5, -8, 50, 17));
    }

    // Clear zeroes the hit counts only; the list and the colour sums stay.
    void clearZeroesCountsOnly()
    {
        ImageOneFrameVelk frame(6, 4, nullptr);
        ListPixels(frame, {3, 17}, {5, 6});
        frame.GetColorSums()[2] = ColorSum{1, 2, 3, 4};
        frame.Clear();
        QCOMPARE(frame.GetHitCounts()[3], 0u);
        QCOMPARE(frame.GetHitCounts()[17], 0u);
        QCOMPARE(frame.mPixelsIndicesCount, 3);
        QCOMPARE(frame.GetPixelsIndices()[2], 17);
        QCOMPARE(frame.GetColorSums()[2].blue, 4u);
    }

    // Counts are written one image row per line, separated by spaces, with zeroes for unset
    // pixels.
    void dumpToFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ImageOneFrameVelk frame(3, 2, nullptr);
        frame.GetHitCounts()[0] = 1;
        frame.GetHitCounts()[2] = 5;
        frame.GetHitCounts()[5] = 70000;
        const QString path = dir.filePath("counts.txt");
        frame.DumpToFile(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("1 0 5\n0 0 70000\n"));
        // An unwritable path is ignored.
        frame.DumpToFile(dir.filePath("missing/counts.txt"));
        QVERIFY(!QFile::exists(dir.filePath("missing/counts.txt")));
    }

    // Sizes that overflow or are negative throw std::bad_alloc, from the constructor and from Init
    // alike.
    void sizesAreChecked()
    {
        QVERIFY_EXCEPTION_THROWN(ImageOneFrameVelk(70000, 70000, nullptr), std::bad_alloc);
        QVERIFY_EXCEPTION_THROWN(ImageOneFrameVelk(-1, 10, nullptr), std::bad_alloc);
        ImageOneFrameVelk frame(4, 4, nullptr);
        QVERIFY_EXCEPTION_THROWN(frame.Init(INT_MAX, 2), std::bad_alloc);
        // A refused size leaves the image as it was.
        QCOMPARE(frame.mWidth, 4);
        // Capacity 17 is the old 4 by 4 pixels plus the reserved entry.
        QCOMPARE(frame.GetPixelsIndicesCapacity(), 17);

        // A 0 by 0 frame holds only the reserved entry, and index 0 lies outside it, so appending
        // fails.
        ImageOneFrameVelk empty(0, 0, nullptr);
        QCOMPARE(empty.GetPixelsIndicesCapacity(), 1);
        QCOMPARE(empty.AppendPixel(0), -1);
    }

    // Init keeps mPixelsIndicesCount when the list still fits and cuts it to the new capacity when
    // it does not.
    void resizeKeepsCountWithinList()
    {
        ImageOneFrameVelk frame(100, 100, nullptr);
        for (int i = 0; i < 5000; ++i)
            frame.AppendPixel(i);
        frame.Init(200, 100);
        QCOMPARE(frame.mPixelsIndicesCount, 5001);
        QCOMPARE(frame.GetPixelsIndicesCapacity(), 20001);
        frame.Init(10, 10);
        QCOMPARE(frame.GetPixelsIndicesCapacity(), 101);
        // 5001 entries do not fit a 10 by 10 list, so the count is cut to its capacity of 101,
        // leaving the list full.
        QCOMPARE(frame.mPixelsIndicesCount, 101);
        QCOMPARE(frame.AppendPixel(3), -1);
        Image image(10, 10);
        // The test passes when this draw completes within the shrunk list.
        frame.DrawStrokeOnImage(&image, 0); // walks the new, zeroed list
    }

    // AppendPixel accepts only indices from 0 to width * height - 1.
    void appendRefusesOutsideImage()
    {
        ImageOneFrameVelk frame(10, 10, nullptr);
        QCOMPARE(frame.AppendPixel(-1), -1);
        QCOMPARE(frame.AppendPixel(100), -1);
        QCOMPARE(frame.AppendPixel(99), 1);
        QCOMPARE(frame.mPixelsIndicesCount, 2);
    }

    // A canvas with more pixels than the old fixed list held (2.1M): every pixel fits once, from
    // many threads at once, and no append passes the end.
    void largeCanvasList()
    {
        const int w = 1600;
        const int h = 1600;
        // 2,560,000 pixels, so the capacity is 2,560,001.
        const int pixels = w * h;
        ImageOneFrameVelk frame(w, h, nullptr);
        QCOMPARE(frame.GetPixelsIndicesCapacity(), pixels + 1);

        int refused = 0;
#pragma omp parallel for num_threads(4) reduction(+ : refused)
        for (int i = 0; i < pixels; ++i) {
            if (frame.AppendPixel(i) < 0)
                ++refused;
        }
        QCOMPARE(refused, 0);
        QCOMPARE(frame.mPixelsIndicesCount, pixels + 1);

#pragma omp parallel for num_threads(4) reduction(+ : refused)
        // The list is now full, so each of these 4000 appends is refused and the count stays at
        // capacity.
        for (int i = 0; i < 4000; ++i) {
            if (frame.AppendPixel(i * 7) < 0)
                ++refused;
        }
        QCOMPARE(refused, 4000);
        QCOMPARE(frame.mPixelsIndicesCount, pixels + 1);

        // Counting how often each pixel appears shows that no concurrent append was lost or
        // written twice.
        std::vector<unsigned char> listed(size_t(pixels), 0);
        int const* indices = frame.GetPixelsIndices();
        for (int k = 1; k <= pixels; ++k)
            ++listed[size_t(indices[k])];
        for (int i = 0; i < pixels; ++i) {
            if (listed[size_t(i)] != 1)
                QFAIL("every pixel is listed exactly once");
        }

        // Drawing the full list paints the whole canvas.
        Image image(w, h);
        frame.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        frame.mPixelsIndicesCount = pixels + 1;
        frame.mUnitCounts = true;
        frame.mStrokeColor = {30, 20, 10};
        // A count of 3200000 with unit counts is fully opaque, as the drawPixel row "past the
        // table" shows.
        std::fill_n(frame.GetHitCounts(), pixels, 3200000u);
        QVERIFY(frame.DrawStrokeOnImage(&image, 0) == BoundingBox<int>(0, 0, w - 1, h - 1));
        for (int i = 0; i < pixels; ++i) {
            // Stroke colour {30, 20, 10} in blue, green, red order gives Px(10, 20, 30, 255).
            if (image.GetColors()[i] != Px(10, 20, 30, 255) || frame.GetHitCounts()[i] != 0)
                QFAIL("every listed pixel is drawn and consumed");
        }
    }

    // A stroke of more than 999 entries is drawn by a team of threads; the result must not depend
    // on the team's size, and must match drawing the entries one at a time in list order.
    void threadCountDoesNotMatter_data()
    {
        QTest::addColumn<MixMode>("mode");
        QTest::addColumn<int>("variant");
        for (int variant = 0; variant < 4; ++variant) {
            QTest::addRow("stroke colour, variant %d", variant) << ImageOneFrameMixMode::INTENSITY << variant;
            QTest::addRow("colour sums, variant %d", variant) << ImageOneFrameMixMode::COLOR << variant;
        }
    }
    void threadCountDoesNotMatter()
    {
        QFETCH(MixMode, mode);
        QFETCH(int, variant);
        // 4000 entries is above the 999 at which, per the comment above, drawing is split across
        // threads.
        const Stroke stroke(4000);
        const Outcome reference = stroke.DrawOneByOne(mode, variant);

        // The saved count is restored after each draw so later tests keep their own thread count.
        const int saved = omp_get_max_threads();
        for (int threads : {1, 2, 3, 8}) {
            omp_set_num_threads(threads);
            const Outcome outcome = stroke.DrawAtOnce(mode, variant);
            omp_set_num_threads(saved);
            CompareOutcomes(outcome, reference);
            // A failure inside CompareOutcomes returns only from that helper, so it is caught here
            // and reported with the thread count.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QString("differs with %1 threads").arg(threads)));
        }
    }
};

// Runs the suite without a GUI application; the .moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestImageOneFrameVelk)
#include "test_image_one_frame_velk.moc"
