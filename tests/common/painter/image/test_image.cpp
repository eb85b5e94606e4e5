/*
 * Runs Qt Test checks on Image: aligned, zeroed allocation, logical size under a sample factor,
 * and refusal of bad sizes and factors with the image left as it was. It also covers dirty-box
 * clipping and change listeners called in the caller's or a worker's thread, copies, swaps and
 * moves, clears and region copies (also split across OpenMP teams), alpha premultiplication, line,
 * rectangle and checkerboard drawing, printing and the format queries. Each private slot runs in
 * turn; a slot ending in _data fills the rows that the slot of the same name reads back with
 * QFETCH. Listeners are watched through Recorder counts. Drawing results are compared as sets of
 * painted coordinates.
 */
#include "common/painter/base/coord2d.h"
#include "common/painter/image/image.h"
#include "support/recorder.h"
#include "support/worker_thread.h"

#include <QtTest>
#include <climits>
#include <limits>
#include <new>
#include <omp.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <vector>

// BoundingBox<int> must be a registered metatype before it can be a QTest data column or a QFETCH
// type.
Q_DECLARE_METATYPE(BoundingBox<int>)

// A container moves its elements only when the move cannot throw; otherwise it copies them, and a
// copied image is blank.
static_assert(std::is_nothrow_move_constructible_v<Image>);
static_assert(std::is_nothrow_move_assignable_v<Image>);
// A type holding these as members gets a nothrow defaulted move only if each member's move is
// nothrow, so the pixel-level types are pinned as well.
static_assert(std::is_nothrow_move_constructible_v<Image::Color>);
static_assert(std::is_nothrow_move_constructible_v<ColorAuc>);
static_assert(std::is_nothrow_move_constructible_v<BoundingBox<int>>);
static_assert(std::is_nothrow_move_constructible_v<Coord2d<float>>);

namespace
{
typedef Image::Color Px; // (red, green, blue, alpha)

// Scans only the logical area, which shrinks with the sample factor, and keeps every pixel whose
// alpha is not 0. A set makes the comparison ignore drawing order and pixels written twice.
std::set<std::pair<int, int>> PaintedPoints(Image const& image)
{
    std::set<std::pair<int, int>> points;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            if (image.GetColor(x, y).a != 0)
                points.insert({x, y});
    return points;
}
} // namespace

class TestImage : public QObject
{
    Q_OBJECT
private slots:
    void pixelsAreAlignedAndZeroed()
    {
        // Odd widths such as 17 and 641 give rows whose byte length is not a multiple of 32, so
        // only the buffer start is held to the alignment.
        for (auto size :
             {std::make_pair(1, 1), std::make_pair(3, 5), std::make_pair(17, 9), std::make_pair(641, 479)}) {
            Image image(size.first, size.second);
            QVERIFY(image.GetPixels() != nullptr);
            // The pointer's value modulo 32 is 0 exactly when the buffer starts on a 32-byte
            // boundary.
            QCOMPARE(reinterpret_cast<std::uintptr_t>(image.GetPixels()) % 32, std::uintptr_t(0));
            QVERIFY(image.IsTransparent());
            // GetPixelsCount counts pixels, so the buffer holds four times as many bytes.
            for (int i = 0; i < image.GetPixelsCount() * 4; ++i)
                QCOMPARE(int(image.GetPixels()[i]), 0);
            // A copy allocates its own buffer, which must be aligned too.
            Image copy(image);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(copy.GetPixels()) % 32, std::uintptr_t(0));
        }
    }

    // The logical size is the allocated size divided by the factor and truncated. For factor 2, 10
    // x 7 gives 5 x 3. For factor 3 it gives 3 x 2. The allocation of 70 pixels never changes.
    void logicalSizeFollowsTheSampleFactor()
    {
        Image image(10, 7);
        image.SetOpacity(0.25f);
        QCOMPARE(image.GetPixelsCount(), 70);
        QCOMPARE(image.GetSampleFactor(), 1.0f);

        image.SetSampleFactor(2.0f);
        QCOMPARE(image.GetWidth(), 5);
        QCOMPARE(image.GetHeight(), 3);
        QCOMPARE(image.GetAllocatedWidth(), 10);
        QCOMPARE(image.GetAllocatedHeight(), 7);
        QCOMPARE(image.GetPixelsCount(), 70); // buffer kept
        image.SetSampleFactor(3.0f);
        QCOMPARE(image.GetWidth(), 3);
        QCOMPARE(image.GetHeight(), 2);

        image.SetSampleFactor(2.0f);
        // Resize drops the factor back to 1, so the new logical size is the full 4 x 6 rather than
        // 2 x 3.
        image.Resize(4, 6);
        QCOMPARE(image.GetSampleFactor(), 1.0f);
        QCOMPARE(image.GetWidth(), 4);
        QCOMPARE(image.GetHeight(), 6);
        QCOMPARE(image.GetOpacity(), 0.25f); // Resize keeps the opacity
    }

    // The mixing kernels step through the source by the factor's integer part, so only factors
    // whose integer part is a positive int are taken; the image keeps its state otherwise.
    void badSampleFactorsAreRefused_data()
    {
        QTest::addColumn<float>("factor");
        QTest::newRow("zero") << 0.0f;
        QTest::newRow("negative") << -2.0f;
        QTest::newRow("below one") << 0.5f;
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
        // 3e9 is above INT_MAX, about 2.147e9, so its integer part has no int value.
        QTest::newRow("beyond an int") << 3.0e9f;
    }
    void badSampleFactorsAreRefused()
    {
        QFETCH(float, factor);
        Image image(10, 7);
        image.SetSampleFactor(2.0f);
        // The factor 2 and the 5 x 3 logical size survive, so the check runs before any state
        // changes.
        QVERIFY_EXCEPTION_THROWN(image.SetSampleFactor(factor), std::invalid_argument);
        QCOMPARE(image.GetSampleFactor(), 2.0f);
        QCOMPARE(image.GetWidth(), 5);
        QCOMPARE(image.GetHeight(), 3);
    }

    void imagesKeepTheirPixelsWhenAVectorGrows()
    {
        std::vector<Image> images;
        // Twenty insertions make the vector reallocate several times. Each reallocation moves
        // every Image already stored, and a copy would come out blank.
        for (int i = 0; i < 20; ++i) {
            images.emplace_back(3, 2);
            images.back().Clear(Px(i, 2 * i, 3 * i, 255));
        }
        for (int i = 0; i < 20; ++i)
            QVERIFY2(images[size_t(i)].GetColor(2, 1) == Px(i, 2 * i, 3 * i, 255),
                     qPrintable(QString::number(i)));
    }

    void badSizesThrowAndKeepTheImage()
    {
        // Negative and overflowing pixel counts throw rather than allocating a wrapped or
        // truncated size.
        QVERIFY_EXCEPTION_THROWN(allocate_pixels(-1), std::bad_alloc);
        QVERIFY_EXCEPTION_THROWN(allocate_pixels(INT64_MAX), std::bad_alloc);
        QVERIFY_EXCEPTION_THROWN(allocate_pixels(INT64_MAX / 4), std::bad_alloc);
        // A count of zero is not an error: it gives a null buffer.
        QCOMPARE(allocate_pixels(0), static_cast<unsigned char*>(nullptr));

        Image image(3, 2);
        image.SetColor(1, 1, Px(1, 2, 3, 4));
        unsigned char* before = image.GetPixels();
        // 65536 x 65536 is 2^32 pixels, which a 32-bit product would wrap to 0. INT_MAX x 2
        // overflows int as well. INT_MIN x INT_MIN has negative sides.
        for (auto size : {std::make_pair(-1, 5), std::make_pair(5, -1), std::make_pair(65536, 65536),
                          std::make_pair(INT_MAX, 2), std::make_pair(INT_MIN, INT_MIN)}) {
            QVERIFY_EXCEPTION_THROWN(image.Resize(size.first, size.second), std::bad_alloc);
            // Each failed Resize keeps the old buffer, size and pixel contents, so the image stays
            // usable after the exception.
            QCOMPARE(image.GetPixels(), before);
            QCOMPARE(image.GetWidth(), 3);
            QCOMPARE(image.GetHeight(), 2);
            QCOMPARE(image.GetPixelsCount(), 6);
            QVERIFY(image.GetColor(1, 1) == Px(1, 2, 3, 4));
        }
        // The constructor applies the same size checks as Resize.
        QVERIFY_EXCEPTION_THROWN(Image(-3, 3), std::bad_alloc);
    }

    void resizeToNothing()
    {
        Recorder<BoundingBox<int>> rec;
        Image image(4, 4);
        image.AddChangedCallback(any_thread(), rec.Listener(), false);
        image.ResetDirtyBox();
        // Shrinking to nothing frees the buffer and leaves no area to report. The listener is
        // therefore never called, although Resize otherwise announces the whole new image.
        image.Resize(0, 0);
        QCOMPARE(image.GetPixels(), static_cast<unsigned char*>(nullptr));
        QCOMPARE(image.GetPixelsCount(), 0);
        QVERIFY(image.GetDirtyBox() == BoundingBox<int>());
        QVERIFY(!image.IsDirty());
        QCOMPARE(rec.Count(), 0);
        QVERIFY(image.IsTransparent());
        image.Clear(Px(1, 2, 3, 4)); // nothing to fill, no crash
    }

    void dirtyRectIsClipped_data()
    {
        // Boxes hold inclusive corners (x0, y0, x1, y1), and the image is 8 x 8, so its last index
        // is 7.
        QTest::addColumn<QVector<BoundingBox<int>>>("marks");
        QTest::addColumn<BoundingBox<int>>("expected");
        QTest::addColumn<int>("calls");
        QTest::newRow("clipped to the image")
            << QVector<BoundingBox<int>>{{-5, -5, 10, 10}} << BoundingBox<int>(0, 0, 7, 7) << 1;
        // x1 of -1 ends left of column 0, so nothing remains after clipping and no listener is
        // called.
        QTest::newRow("left of the image")
            << QVector<BoundingBox<int>>{{-5, 0, -1, 3}} << BoundingBox<int>() << 0;
        // x0 3 beyond x1 2 is an empty box, not a swapped one.
        QTest::newRow("inverted columns")
            << QVector<BoundingBox<int>>{{3, 3, 2, 5}} << BoundingBox<int>() << 0;
        QTest::newRow("below the image")
            << QVector<BoundingBox<int>>{{0, 8, 3, 12}} << BoundingBox<int>() << 0;
        QTest::newRow("exact") << QVector<BoundingBox<int>>{{2, 3, 4, 5}} << BoundingBox<int>(2, 3, 4, 5)
                               << 1;
        // Two separate marks each call the listener once, and the stored box grows to cover both:
        // (0,0,1,1) with (5,5,6,6) gives (0,0,6,6).
        QTest::newRow("union") << QVector<BoundingBox<int>>{{0, 0, 1, 1}, {5, 5, 6, 6}}
                               << BoundingBox<int>(0, 0, 6, 6) << 2;
        // (9,9,12,12) lies wholly outside the image and is dropped. The single pixel (3,0,3,0)
        // widens (1,1,2,2) to (1,0,3,2). That makes two calls, not three.
        QTest::newRow("union ignores misses")
            << QVector<BoundingBox<int>>{{1, 1, 2, 2}, {9, 9, 12, 12}, {3, 0, 3, 0}}
            << BoundingBox<int>(1, 0, 3, 2) << 2;
    }
    void dirtyRectIsClipped()
    {
        QFETCH(QVector<BoundingBox<int>>, marks);
        QFETCH(BoundingBox<int>, expected);
        QFETCH(int, calls);
        Image image(8, 8);
        image.ResetDirtyBox();
        Recorder<BoundingBox<int>> rec;
        image.AddChangedCallback(any_thread(), rec.Listener(), false);
        for (auto const& m : marks)
            image.AddDirtyRect(m.x0, m.y0, m.x1, m.y1);
        QVERIFY(image.GetDirtyBox() == expected);
        // IsDirty follows the stored box: it is true exactly when some mark survived clipping.
        QCOMPARE(image.IsDirty(), calls > 0);
        QCOMPARE(rec.Count(), calls);
        // Each listener hears the clipped rectangle, not the union.
        if (calls == 1)
            QVERIFY(rec[0] == expected);
    }

    // Blocking the callback list silences listeners, but the dirty box keeps growing, so nothing
    // is lost for a later reader.
    void blockedListStillGrowsTheBox()
    {
        Image image(8, 8);
        image.ResetDirtyBox();
        Recorder<BoundingBox<int>> rec;
        image.AddChangedCallback(any_thread(), rec.Listener(), false);
        image.GetChangedCallbacks().SetBlocked(true);
        image.AddDirtyRect(1, 2, 3, 4);
        QVERIFY(image.GetDirtyBox() == BoundingBox<int>(1, 2, 3, 4));
        QVERIFY(image.IsDirty());
        QCOMPARE(rec.Count(), 0);
        // Registering with callNow would normally report the whole image at once; the block
        // suppresses that call as well.
        image.AddChangedCallback(any_thread(), rec.Listener(), true); // callNow, but blocked
        QCOMPARE(rec.Count(), 0);
        image.ResetDirtyBox();
        QVERIFY(!image.IsDirty());
        QVERIFY(image.GetDirtyBox().IsEmpty());
    }

    // A listener registered for any_thread and one registered for the current thread both run
    // synchronously inside the marking call. The worker's listener is posted, so its count is
    // awaited with QTRY_COMPARE, which polls and processes events until the value matches or times
    // out.
    void listenersRunInTheirOwnThreads()
    {
        WorkerThread worker;
        Recorder<BoundingBox<int>> direct;
        Recorder<BoundingBox<int>> here;
        Recorder<BoundingBox<int>> posted;
        Image image(6, 5);
        image.ResetDirtyBox();
        image.AddChangedCallback(any_thread(), direct.Listener(), true);
        image.AddChangedCallback(QThread::currentThread(), here.Listener(), true);
        image.AddChangedCallback(&worker.thread, posted.Listener(), true);
        // callNow hands over the whole logical image.
        QCOMPARE(direct.Count(), 1);
        // The image is 6 x 5, so the whole logical image is (0, 0, 5, 4) in inclusive corners.
        QVERIFY(direct[0] == BoundingBox<int>(0, 0, 5, 4));
        QCOMPARE(here.Count(), 1);
        QTRY_COMPARE(posted.Count(), 1);
        QVERIFY(posted[0] == BoundingBox<int>(0, 0, 5, 4));

        image.AddDirtyRect(1, 1, 2, 2);
        QCOMPARE(direct.Count(), 2);
        QCOMPARE(here.Count(), 2); // called before AddDirtyRect returned
        QTRY_COMPARE(posted.Count(), 2);
        QVERIFY(posted[1] == BoundingBox<int>(1, 1, 2, 2));
        // Recorder keeps the thread each call ran in; the synchronous listeners must all have run
        // here.
        for (QThread* t : direct.Threads() + here.Threads())
            QCOMPARE(t, QThread::currentThread());
        for (QThread* t : posted.Threads())
            QCOMPARE(t, &worker.thread);

        // Resize tells every listener of the whole new image.
        image.Resize(3, 2);
        QCOMPARE(direct.Count(), 3);
        // After Resize(3, 2) the whole image is (0, 0, 2, 1).
        QVERIFY(direct[2] == BoundingBox<int>(0, 0, 2, 1));
        QTRY_COMPARE(posted.Count(), 3);
    }

    // A listener may mark its own image again during notification. The nested mark is reported as
    // a second call, and the stored box includes it.
    void listenerMayMarkTheSameImage()
    {
        Image image(8, 8);
        image.ResetDirtyBox();
        int calls = 0;
        image.AddChangedCallback(
            any_thread(),
            [&](BoundingBox<int> box) {
                // The counter stops the nested mark from marking again forever. The first box is
                // (0,0,1,1), so the nested mark is the single pixel (2,2), and the final box is
                // (0,0,2,2).
                if (++calls == 1)
                    image.AddDirtyRect(box.x1 + 1, box.y1 + 1, box.x1 + 1, box.y1 + 1);
            },
            false);
        image.AddDirtyRect(0, 0, 1, 1);
        QCOMPARE(calls, 2);
        QVERIFY(image.GetDirtyBox() == BoundingBox<int>(0, 0, 2, 2));
    }

    // A listener that gives its own image another list replaces the list the pass is walking.
    void listenerMayReplaceTheListsOfItsImage()
    {
        // The snapshot receives the image's three records after registration, so putting it back
        // swaps in a new list that holds the same records.
        Image image(8, 8);
        image.ResetDirtyBox();
        Image snapshot; // takes the image's listeners once all are registered
        QString log;
        // Only the first pass replaces the list; the second pass shows that the replaced list
        // still calls a and c.
        bool replace = true;
        image.AddChangedCallback(
            any_thread(), [&](BoundingBox<int>) { log += "a"; }, false);
        image.AddChangedCallback(
            any_thread(),
            [&](BoundingBox<int>) {
                if (replace)
                    snapshot.CopyChangedCallbacksTo(image);
                replace = false;
            },
            false);
        image.AddChangedCallback(
            any_thread(), [&](BoundingBox<int>) { log += "c"; }, false);
        image.CopyChangedCallbacksTo(snapshot);
        image.AddDirtyRect(0, 0, 1, 1);
        // Had the pass restarted on the new list, a would appear twice; had it stopped, c would be
        // missing.
        QCOMPARE(log, QString("ac")); // the shared records are still called once
        image.AddDirtyRect(2, 2, 3, 3);
        QCOMPARE(log, QString("acac"));
    }

    void copiesAreBlankAndShareListeners()
    {
        // The copy must reproduce everything except the pixels: size, opacity, clear colour and
        // dirty box.
        Image image(4, 3);
        image.SetOpacity(0.5f);
        image.Clear(Px(9, 9, 9, 9));
        image.ResetDirtyBox();
        image.AddDirtyRect(1, 1, 2, 2);
        Recorder<BoundingBox<int>> rec;
        image.AddChangedCallback(any_thread(), rec.Listener(), false);

        Image copy(image);
        QVERIFY(copy.GetPixels() != image.GetPixels());
        QCOMPARE(copy.GetWidth(), 4);
        QCOMPARE(copy.GetHeight(), 3);
        QCOMPARE(copy.GetOpacity(), 0.5f);
        QVERIFY(copy.GetClearColor() == Px(9, 9, 9, 9));
        QVERIFY(copy.GetDirtyBox() == BoundingBox<int>(1, 1, 2, 2));
        QVERIFY(copy.IsDirty());
        QVERIFY(copy.IsTransparent());
        // A one-pixel box reaches rec through the copy, so the copy's list holds the original's
        // listener.
        copy.AddDirtyRect(0, 0, 0, 0);
        QCOMPARE(rec.Count(), 1); // the copy's list holds the same listener

        // Assignment from a value swaps with a blank copy; CopyFrom copies the pixels.
        Image assigned;
        assigned = image;
        QCOMPARE(assigned.GetWidth(), 4);
        QVERIFY(assigned.IsTransparent());
        assigned.CopyFrom(image);
        QVERIFY(assigned.GetColor(3, 2) == Px(9, 9, 9, 9));

        Image target(4, 3);
        Recorder<BoundingBox<int>> other;
        target.AddChangedCallback(any_thread(), other.Listener(), false);
        // CopyChangedCallbacksTo overwrites the target's list. Afterwards the target reaches rec
        // and no longer reaches its own listener.
        image.CopyChangedCallbacksTo(target);
        target.AddDirtyRect(0, 0, 0, 0);
        QCOMPARE(rec.Count(), 2);
        QCOMPARE(other.Count(), 0); // replaced, not added to
    }

    void swapKeepsListeners()
    {
        // b is never reset, and a freshly built image is dirty. After the swap, a therefore
        // carries b's dirty state while b carries a's clean one.
        Image a(2, 2);
        Image b(3, 1);
        a.Clear(Px(1, 1, 1, 1));
        a.ResetDirtyBox();
        Recorder<BoundingBox<int>> ra;
        a.AddChangedCallback(any_thread(), ra.Listener(), false);
        unsigned char* pixelsA = a.GetPixels();
        // Swap trades buffers, sizes and dirty state but leaves each object's listeners in place.
        // That is why a still reaches ra afterwards and b does not.
        a.Swap(b);
        QCOMPARE(b.GetPixels(), pixelsA);
        QCOMPARE(a.GetWidth(), 3);
        QCOMPARE(b.GetWidth(), 2);
        QVERIFY(a.IsDirty());
        QVERIFY(!b.IsDirty());
        b.AddDirtyRect(0, 0, 0, 0);
        QCOMPARE(ra.Count(), 0);
        a.AddDirtyRect(0, 0, 0, 0);
        QCOMPARE(ra.Count(), 1);

        // A moved-from image is left empty, with no buffer and zero width.
        Image moved(std::move(a));
        QCOMPARE(moved.GetWidth(), 3);
        QCOMPARE(a.GetPixels(), static_cast<unsigned char*>(nullptr));
        QCOMPARE(a.GetWidth(), 0);
    }

    void clearWritesBytesAndLeavesTheBox()
    {
        Image image(5, 4);
        image.ResetDirtyBox();
        // Clearing the whole image sets the clear colour but does not mark it dirty.
        image.Clear(Px(30, 20, 10, 255));
        QVERIFY(!image.IsDirty());
        QVERIFY(image.GetClearColor() == Px(30, 20, 10, 255));
        for (int i = 0; i < image.GetPixelsCount(); ++i) {
            // Memory holds each pixel as blue, green, red, alpha: Px(30, 20, 10, 255) is stored as
            // the bytes 10, 20, 30, 255.
            QCOMPARE(int(image.GetPixels()[4 * i]), 10);
            QCOMPARE(int(image.GetPixels()[4 * i + 1]), 20);
            QCOMPARE(int(image.GetPixels()[4 * i + 2]), 30);
            QCOMPARE(int(image.GetPixels()[4 * i + 3]), 255);
        }
        // Box clears use inclusive corners: (1,1,3,2) covers columns 1 to 3 and rows 1 to 2, and
        // (4,0,4,0) covers one pixel.
        image.Clear(BoundingBox<int>(1, 1, 3, 2), Px(0, 0, 0, 0));
        image.Clear(BoundingBox<int>(4, 0, 4, 0), Px(5, 6, 7, 8));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                Px expected = (x >= 1 && x <= 3 && y >= 1 && y <= 2) ? Px(0, 0, 0, 0)
                              : (x == 4 && y == 0)                   ? Px(5, 6, 7, 8)
                                                                     : Px(30, 20, 10, 255);
                QVERIFY2(image.GetColor(x, y) == expected, qPrintable(QString("%1,%2").arg(x).arg(y)));
            }
        QVERIFY(image.GetClearColor() == Px(30, 20, 10, 255)); // box clears keep it
        image.Clear(Px(0, 0, 0, 0));
        QVERIFY(image.IsTransparent());
    }

    void copyRegionAndBlock()
    {
        Image src(6, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                src.SetColor(x, y, Px(x, y, 0, 255));
        Image region(6, 4);
        // CopyRegionFrom copies the inclusive box to the same coordinates and leaves every other
        // destination pixel as it was: zero here.
        region.CopyRegionFrom(src, BoundingBox<int>(1, 1, 2, 3));
        QVERIFY(region.GetColor(2, 3) == Px(2, 3, 0, 255));
        QVERIFY(region.GetColor(0, 1) == Px(0, 0, 0, 0));
        QVERIFY(region.GetColor(3, 1) == Px(0, 0, 0, 0));

        Image block(3, 3); // its own width for its own pixels
        // The box is in destination coordinates, and source (4, 2) maps to its top-left corner (1,
        // 0). Block (2, 1) therefore takes source (5, 3).
        block.CopyBlockFrom(src, 4, 2, BoundingBox<int>(1, 0, 2, 1));
        QVERIFY(block.GetColor(1, 0) == Px(4, 2, 0, 255));
        QVERIFY(block.GetColor(2, 1) == Px(5, 3, 0, 255));
        QVERIFY(block.GetColor(0, 0) == Px(0, 0, 0, 0));
        QVERIFY(block.GetColor(1, 2) == Px(0, 0, 0, 0));
    }

    // Large boxes are cleared and copied by a team of threads: every row of the box, and nothing
    // outside it, whatever the split.
    void boxClearAndCopyCoverTheBoxOnly_data()
    {
        // Widths of 1201 and 601 rows make the work large enough to be shared out; team sizes 3
        // and 4 give uneven and even splits.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("threads");
        QTest::newRow("small, one thread") << 9 << 7 << 1;
        QTest::newRow("small, team") << 9 << 7 << 4;
        QTest::newRow("large, one thread") << 1201 << 601 << 1;
        QTest::newRow("large, team") << 1201 << 601 << 4;
        QTest::newRow("large, team of 3") << 1201 << 601 << 3;
    }

    void boxClearAndCopyCoverTheBoxOnly()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, threads);
        // The team size is process-wide, so it is restored right after the threaded calls. The
        // checks below can then stop early without leaving it changed.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        // The box leaves one column on each side, two rows above and two rows below, so every edge
        // has untouched pixels to check.
        const BoundingBox<int> box(1, 2, width - 2, height - 3);
        Image image(width, height);
        image.Clear(Px(30, 20, 10, 255));
        image.Clear(box, Px(1, 2, 3, 4));
        Image src(width, height);
        // Each pixel gets a colour that depends on its position, so a row or column copied to the
        // wrong place would show.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                src.SetColor(x, y, Px(x % 251, y % 241, (x + y) % 239, 255));
        Image copy(width, height);
        copy.Clear(Px(9, 9, 9, 9));
        copy.CopyRegionFrom(src, box);
        omp_set_num_threads(saved);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool inside = x >= box.x0 && x <= box.x1 && y >= box.y0 && y <= box.y1;
                // A single QFAIL reports the first wrong pixel instead of logging hundreds of
                // thousands of comparisons.
                if (image.GetColor(x, y) != (inside ? Px(1, 2, 3, 4) : Px(30, 20, 10, 255)) ||
                    copy.GetColor(x, y) != (inside ? src.GetColor(x, y) : Px(9, 9, 9, 9)))
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            }
    }

    void alphaConversions_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("premultiplied");
        QTest::addColumn<int>("unpremultiplied");
        // Premultiplying gives 150 x 200 / 255 = 117.6, truncated to 117. Unpremultiplying gives
        // 150 x 255 / 200 = 191.25, truncated to 191.
        QTest::newRow("150 @ 200 truncates") << 150 << 200 << 117 << 191;
        // Unpremultiplying gives 200 x 255 / 128 = 398, which is capped at 255.
        QTest::newRow("200 @ 128") << 200 << 128 << 100 << 255;
        QTest::newRow("100 @ 128") << 100 << 128 << 50 << 199;
        QTest::newRow("opaque") << 77 << 255 << 77 << 77;
        // With alpha 0, premultiplying zeroes the channel, and unpremultiplying leaves it as it
        // was instead of dividing by zero.
        QTest::newRow("transparent") << 90 << 0 << 0 << 90;
    }
    void alphaConversions()
    {
        QFETCH(int, channel);
        QFETCH(int, alpha);
        QFETCH(int, premultiplied);
        QFETCH(int, unpremultiplied);
        Image image(2, 1);
        image.SetColor(0, 0, Px(channel, channel, channel, alpha));
        image.SetColor(1, 0, Px(channel, channel, channel, alpha));
        Image other(2, 1);
        // The copy is taken before premultiplying, so both conversions start from the same values.
        other.CopyFrom(image);
        image.PremultiplyAlpha();
        QVERIFY(image.GetColor(1, 0) == Px(premultiplied, premultiplied, premultiplied, alpha));
        other.UnpremultiplyAlpha();
        QVERIFY(other.GetColor(1, 0) == Px(unpremultiplied, unpremultiplied, unpremultiplied, alpha));
    }

    void drawLine_data()
    {
        QTest::addColumn<QVector<int>>("line");
        QTest::addColumn<QVector<int>>("points"); // x, y pairs
        // Endpoints are inclusive. A shallow line paints one pixel per column, and a steep one
        // paints one pixel per row.
        QTest::newRow("shallow") << QVector<int>{0, 0, 3, 1} << QVector<int>{0, 0, 1, 0, 2, 1, 3, 1};
        QTest::newRow("reversed") << QVector<int>{3, 1, 0, 0} << QVector<int>{3, 1, 2, 1, 1, 0, 0, 0};
        QTest::newRow("single point") << QVector<int>{2, 2, 2, 2} << QVector<int>{2, 2};
        QTest::newRow("steep") << QVector<int>{1, 0, 2, 3} << QVector<int>{1, 0, 1, 1, 2, 2, 2, 3};
        // Lines are clipped to the 5 x 5 image: only the parts with x and y between 0 and 4 are
        // painted.
        QTest::newRow("through the edge") << QVector<int>{-2, 1, 2, 1} << QVector<int>{0, 1, 1, 1, 2, 1};
        QTest::newRow("outside, back in") << QVector<int>{4, 6, 4, 2} << QVector<int>{4, 2, 4, 3, 4, 4};
    }
    void drawLine()
    {
        QFETCH(QVector<int>, line);
        QFETCH(QVector<int>, points);
        Image image(5, 5);
        image.ResetDirtyBox();
        image.DrawLine(line[0], line[1], line[2], line[3], Px(255, 0, 0, 255));
        std::set<std::pair<int, int>> expected;
        for (int i = 0; i < points.size(); i += 2)
            expected.insert({points[i], points[i + 1]});
        QVERIFY(PaintedPoints(image) == expected);
        // Drawing a line does not mark the image dirty.
        QVERIFY(!image.IsDirty());
    }

    void rectangleAndCheckerboard()
    {
        Image image(4, 4);
        // Here the end corner is exclusive, unlike dirty boxes: (0,0) to (3,2) paints columns 0 to
        // 2 and rows 0 to 1.
        image.DrawRectangle(0, 0, 3, 2, Px(1, 1, 1, 255));
        std::set<std::pair<int, int>> expected{{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}};
        QVERIFY(PaintedPoints(image) == expected);

        const Px first(255, 255, 255, 255);
        const Px second(10, 10, 10, 255);
        image.Clear(Px(1, 2, 3, 4));
        // Squares are 2 pixels wide, and the square at the origin takes the second colour. (1,1)
        // shares that square, while (2,0) and (0,2) lie in the neighbouring ones.
        image.FillCheckerboard(2, first, second);
        QVERIFY(image.GetColor(0, 0) == second);
        QVERIFY(image.GetColor(2, 2) == second);
        QVERIFY(image.GetColor(2, 0) == first);
        QVERIFY(image.GetColor(0, 2) == first);
        QVERIFY(image.GetColor(1, 1) == second);
        // The checkerboard fill resets the clear colour to the default Px rather than keeping the
        // earlier Clear's.
        QVERIFY(image.GetClearColor() == Px());
    }

    void transparency()
    {
        Image image(3, 3);
        QVERIFY(image.IsTransparent());
        // An alpha of 1 alone is enough to count as not transparent.
        image.SetColor(2, 2, Px(0, 0, 0, 1));
        QVERIFY(!image.IsTransparent());
        // Only the logical area counts.
        image.SetSampleFactor(2.0f);
        QVERIFY(image.IsTransparent());
    }

    void printsRowsOfPixels()
    {
        Image image(2, 1);
        image.SetColor(0, 0, Px(1, 2, 3, 4));
        std::ostringstream out;
        out << image;
        // Rows print as "[index]:", then each pixel as (r,g,b,a) followed by an apostrophe and
        // separated by spaces.
        QCOMPARE(QString::fromStdString(out.str()), QString("Image[2, 1]\n  [0]: (1,2,3,4)' (0,0,0,0)'\n"));
    }

    void formats()
    {
        // Pins the format identifiers handed to QImage and OpenGL to fixed values.
        QCOMPARE(int(Image::GetQImageFormat()), 6);
        QCOMPARE(Image::GetGLFormat(), 0x80E1u);
        QCOMPARE(Image::GetGLType(), 0x1401u);
    }
};

QTEST_GUILESS_MAIN(TestImage)
#include "test_image.moc"
