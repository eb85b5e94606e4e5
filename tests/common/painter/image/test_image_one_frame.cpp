/*
 * Tests the state shared by one-frame images through ListedFrame, a subclass whose drawing methods
 * do nothing and which only owns a list of pixel indices. The tests check the opacity table, the
 * fields of a new frame, what the base Init resets and what it keeps, and how SetBoundingBox
 * derives the box size. They also check how UpdateKestraPalette fills its byte table from the
 * palette. Finally they check how ImageOneFrame_PixelsIndicesIterator walks the list past entries
 * of -1, which Image::CopyPixelsFrom follows too.
 */
#include "common/painter/image/image.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/palette.h"

#include <QtTest>
#include <climits>
#include <vector>

namespace
{
// The smallest one-frame image: a pixel-index list and nothing to draw.
class ListedFrame : public ImageOneFrame
{
public:
    // Init runs again once the base is built, so this class's override sizes mIndices; keepsList
    // false makes GetPixelsIndices return null, which gives the iterator its case with no list.
    ListedFrame(int w, int h, bool keepsList = true)
        : ImageOneFrame(w, h, nullptr)
        , mKeepsList(keepsList)
    {
        Init(w, h);
    }
    void Init(int w, int h) override
    {
        ImageOneFrame::Init(w, h);
        // One slot per pixel plus one, because SetList writes from slot 1 and a count of 1 means
        // an empty list; a 4 x 4 frame holds 17 ints.
        mIndices.assign(size_t(w) * size_t(h) + 1, 0);
    }
    BoundingBox<int> DrawStrokeOnImage(Image*, int) override { return BoundingBox<int>(); }
    void DrawOnImage(Image*, int, float, float, float, bool) override {}
    BoundingBox<int> GetBoundingBox() override { return BoundingBox<int>(); }
    void DumpToFile(QString const&) override {}
    void RenderHighPrecision(float, float, QString) override {}
    void Clear() override {}
    // Hands out the list only when keepsList was true at construction; otherwise null, as a frame
    // with no index list reports it.
    int* GetPixelsIndices() override { return mKeepsList ? mIndices.data() : nullptr; }

    void SetList(std::vector<int> const& entries) // entries 1 onwards
    {
        for (size_t i = 0; i < entries.size(); ++i)
            mIndices[i + 1] = entries[i];
        // The count includes slot 0, so {10, -1, 12, -1, 7} gives 6 and the iterator spans 5
        // entries.
        mPixelsIndicesCount = int(entries.size()) + 1;
    }

    std::vector<int> mIndices;
    bool mKeepsList;
};

// Collects the indices that ForEach hands out, in their order, so a walk can be compared with a
// plain vector.
std::vector<int> Walk(ImageOneFrame_PixelsIndicesIterator const& it)
{
    std::vector<int> visited;
    it.ForEach([&](int i) { visited.push_back(i); });
    return visited;
}
} // namespace

class TestImageOneFrame : public QObject
{
    Q_OBJECT
private slots:
    // The checks expect t[0] = 0 and each entry to be t[n-1] * 0.9999 + 0.0001, so t[1] = 0.0001,
    // t[2] ≈ 0.00019999 and t[3] ≈ 0.00029997.
    void opacityTable()
    {
        ListedFrame frame(4, 4);
        float const* t = frame.GetOpacityTable();
        QCOMPARE(t[0], 0.0f);
        QCOMPARE(t[1], 0.0001f);
        QVERIFY(qAbs(t[2] - 0.00019999f) < 1e-10f);
        QVERIFY(qAbs(t[3] - 0.00029997f) < 1e-10f);
        // Each step rounds to single precision: t[2] is the float nearest the double step.
        QCOMPARE(t[2], float(double(t[1]) * 0.9999 + 0.0001));
        QVERIFY(t[ImageOneFrame::OPACITY_TABLE_SIZE - 1] < 1.0f);
        // Rounding every step to single precision ends near 0.9997, below 1 - 0.9999^99999.
        QVERIFY(t[ImageOneFrame::OPACITY_TABLE_SIZE - 1] > 0.9995f);
        // No entry is below the one before it, so a larger table index never gives a lower
        // opacity.
        for (int n = 1; n < ImageOneFrame::OPACITY_TABLE_SIZE; ++n)
            QVERIFY(t[n] >= t[n - 1]);
    }

    // A new frame has scale 1, no tiling, mix mode NONE, and a drawing box running from INT_MAX
    // down to INT_MIN that holds no pixel.
    void freshState()
    {
        ListedFrame frame(7, 5);
        QCOMPARE(frame.mWidth, 7);
        QCOMPARE(frame.mHeight, 5);
        QCOMPARE(frame.mFullWidth, 7);
        QCOMPARE(frame.mFullHeight, 5);
        QCOMPARE(frame.mScale, 1.0f);
        // A count of 1 is slot 0 alone, so the walk below visits nothing.
        QCOMPARE(frame.mPixelsIndicesCount, 1);
        QVERIFY(!frame.mTiling);
        QVERIFY(frame.mDrawingBox == BoundingBox<int>(INT_MAX, INT_MAX, INT_MIN, INT_MIN));
        QCOMPARE(frame.mDrawingBoxWidth, 0);
        QCOMPARE(frame.mMixMode, ImageOneFrameMixMode::NONE);
        QVERIFY(Walk(ImageOneFrame_PixelsIndicesIterator(&frame)).empty());
        // Without a list the iterator's begin pointer is null and the walk visits nothing rather
        // than reading through it.
        ListedFrame noList(3, 3, false);
        const ImageOneFrame_PixelsIndicesIterator it(&noList);
        QCOMPARE(it.mpBegin, static_cast<int const*>(nullptr));
        QVERIFY(Walk(it).empty());
    }

    void initKeepsListTilingAndBox()
    {
        ListedFrame frame(4, 4);
        frame.SetList({1, 2});
        frame.mTiling = true;
        frame.SetBoundingBox(1, 1, 2, 2);
        frame.SetMixMode(ImageOneFrameMixMode::INTENSITY);
        // The list is set again because SetMixMode empties it, as walkSkipsRemovedPixels shows.
        frame.SetList({1, 2});
        frame.mScale = 2.0f;
        // The base Init is called directly, so the override does not refill mIndices; width,
        // height, scale and mix mode return to their fresh values, while the list count, tiling
        // and drawing box are kept.
        frame.ImageOneFrame::Init(8, 6);
        QCOMPARE(frame.mWidth, 8);
        QCOMPARE(frame.mFullHeight, 6);
        QCOMPARE(frame.mScale, 1.0f);
        QCOMPARE(frame.mMixMode, ImageOneFrameMixMode::NONE);
        QCOMPARE(frame.mPixelsIndicesCount, 3);
        QVERIFY(frame.mTiling);
        QVERIFY(frame.mDrawingBox == BoundingBox<int>(1, 1, 2, 2));
    }

    // Width is x1 - x0 + 1 and height y1 - y0 + 1, such as 640 x 480 for 0..639 by 0..479; an
    // inversion in either axis zeroes both, as the first row shows, whose rows 5 to 9 still give
    // height 0.
    void boundingBox_data()
    {
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("y0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("y1");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("inverted columns") << 5 << 5 << 4 << 9 << 0 << 0;
        QTest::newRow("inverted rows") << 0 << 9 << 4 << 3 << 0 << 0;
        QTest::newRow("canvas") << 0 << 0 << 639 << 479 << 640 << 480;
        QTest::newRow("one pixel") << 3 << 4 << 3 << 4 << 1 << 1;
    }
    void boundingBox()
    {
        QFETCH(int, x0);
        QFETCH(int, y0);
        QFETCH(int, x1);
        QFETCH(int, y1);
        QFETCH(int, width);
        QFETCH(int, height);
        ListedFrame frame(2, 2);
        frame.SetBoundingBox(x0, y0, x1, y1);
        // The box itself is stored as given, even when inverted.
        QVERIFY(frame.mDrawingBox == BoundingBox<int>(x0, y0, x1, y1));
        QCOMPARE(frame.mDrawingBoxWidth, width);
        QCOMPARE(frame.mDrawingBoxHeight, height);
    }

    // The byte table holds three bytes per palette entry and stays zero until UpdateKestraPalette
    // fills it from the palette attached through mpPalette.
    void kestraPaletteRampsTheLightness()
    {
        Palette palette; // opaque white entries
        // Only the last entry gets a hue, so it stands apart from the white ramp before it.
        palette.mColors[3199] = ColorAuc(255, 0, 0, 255);
        ListedFrame frame(2, 2);
        frame.mpPalette = &palette;
        unsigned char const* table = frame.GetKestraPalette();
        QCOMPARE(int(table[0]) + table[1] + table[2] + table[3 * 3199], 0); // zero until updated
        frame.UpdateKestraPalette(0, 0, 0, 0);
        QCOMPARE(int(table[0]), 255); // lightness 1 at the first entry
        int previous = 255;
        // The white entries alone: their first and third bytes match, and the lightness byte never
        // rises from one entry to the next, falling from 255 toward about 26.
        for (int i = 0; i < 3199; ++i) {
            QCOMPARE(table[3 * i], table[3 * i + 2]); // white keeps no hue
            QVERIFY(table[3 * i] <= previous);
            previous = table[3 * i];
        }
        QVERIFY(qAbs(int(table[3 * 3198]) - 26) <= 1); // lightness near 0.1
        // The last entry keeps the red hue at lightness 0.1: (blue, green, red) = (0, 0, 51).
        QCOMPARE(int(table[3 * 3199]), 0);
        QCOMPARE(int(table[3 * 3199 + 1]), 0);
        QVERIFY(qAbs(int(table[3 * 3199 + 2]) - 51) <= 1);
    }

    // Entries of -1 mark removed pixels; the iterator keeps the frame, the width and a span of
    // count - 1 entries, and ForEach passes over each -1.
    void walkSkipsRemovedPixels()
    {
        ListedFrame frame(4, 4);
        frame.SetList({10, -1, 12, -1, 7});
        const ImageOneFrame_PixelsIndicesIterator it(&frame);
        QCOMPARE(it.mpFrame, static_cast<ImageOneFrame*>(&frame));
        QCOMPARE(it.mpLast - it.mpBegin, std::ptrdiff_t(5));
        QCOMPARE(it.mWidth, 4);
        QVERIFY(Walk(it) == (std::vector<int>{10, 12, 7}));

        // Listed pixels are what CopyPixelsFrom copies.
        Image src(4, 4);
        // Pixels left off the list keep the destination's alpha 0; only pixels 10, 12 and 7 take
        // the source's alpha 255.
        src.Clear(Image::Color(1, 2, 3, 255));
        Image dst(4, 4);
        dst.CopyPixelsFrom(src, &it);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(dst.GetColors()[i].a,
                     (i == 10 || i == 12 || i == 7) ? (unsigned char)255 : (unsigned char)0);

        // Changing the mix mode empties the list back to a count of 1.
        frame.SetMixMode(ImageOneFrameMixMode::COLOR);
        QCOMPARE(frame.mPixelsIndicesCount, 1);
        QCOMPARE(frame.mMixMode, ImageOneFrameMixMode::COLOR);
        QVERIFY(Walk(ImageOneFrame_PixelsIndicesIterator(&frame)).empty());
    }
};

QTEST_GUILESS_MAIN(TestImageOneFrame)
#include "test_image_one_frame.moc"
