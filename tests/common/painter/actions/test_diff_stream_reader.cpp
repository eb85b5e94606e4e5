#include "common/painter/actions/diff_stream_reader.h"

#include <QtTest>
#include <climits>
#include <cstring>
#include <functional>
#include <omp.h>
#include <random>
#include <stdexcept>

namespace
{
typedef std::vector<unsigned char> Bytes;

QByteArray Hex(Bytes const& b)
{
    return QByteArray(reinterpret_cast<char const*>(b.data()), int(b.size())).toHex(' ');
}

Bytes FromHex(char const* hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

DiffUnit Unit(Bytes const& b)
{
    return DiffUnit{b[0], b[1], b[2], b[3]};
}

// The record as the coder's rules describe it, written plainly, one byte at a time.
struct Reference
{
    Bytes magnitudes;
    Bytes signs;
    Bytes stream;

    Reference(Bytes const& before, Bytes const& after, int width, BoundingBox<int> const& r,
              DiffUnit const& u, int64_t units = -1)
    {
        std::vector<DiffUnit> all;
        int bit = 0;
        unsigned char acc = 0;
        for (int y = r.y0; !r.IsEmpty() && y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                DiffUnit d;
                for (int c = 0; c < 4; ++c) {
                    const int b = before[size_t((y * width + x) * 4 + c)];
                    const int a = after[size_t((y * width + x) * 4 + c)];
                    d[size_t(c)] = static_cast<unsigned char>(std::abs(b - a));
                    magnitudes.push_back(d[size_t(c)]);
                    if (b >= a)
                        acc |= static_cast<unsigned char>(0x80 >> bit);
                    if (++bit == 8) {
                        signs.push_back(acc);
                        acc = 0;
                        bit = 0;
                    }
                }
                all.push_back(d);
            }
        if (bit != 0)
            signs.push_back(acc);
        if (units >= 0)
            all.resize(size_t(units));
        stream.assign(u.begin(), u.end());
        for (size_t i = 0; i < all.size();) {
            const bool run = all[i] == u;
            size_t j = i;
            while (j < all.size() && (all[j] == u) == run)
                ++j;
            const uint32_t n = uint32_t(j - i);
            stream.push_back(run ? 0 : 1);
            for (int s = 24; s >= 0; s -= 8)
                stream.push_back(static_cast<unsigned char>(n >> s));
            for (size_t k = i; !run && k < j; ++k)
                stream.insert(stream.end(), all[k].begin(), all[k].end());
            i = j;
        }
    }
};

// Two images of one size whose pixels differ in a chosen share of places.
struct ImagePair
{
    int width;
    int height;
    Bytes before;
    Bytes after;

    ImagePair(int w, int h, double changed, unsigned seed)
        : width(w)
        , height(h)
        , before(size_t(w) * size_t(h) * 4)
    {
        std::mt19937 random(seed);
        for (auto& b : before)
            b = static_cast<unsigned char>(random());
        after = before;
        std::bernoulli_distribution pick(changed);
        for (size_t p = 0; p < after.size() / 4; ++p)
            if (pick(random))
                for (int c = 0; c < 4; ++c)
                    after[4 * p + size_t(c)] = static_cast<unsigned char>(random());
    }
};

// Runs fn with the OpenMP team limited to the given size.
template <class Fn> void WithThreads(int threads, Fn&& fn)
{
    const int old = omp_get_max_threads();
    omp_set_num_threads(threads);
    fn();
    omp_set_num_threads(old);
}

// All units a reader gives for count pixels; stops early when the reader refuses.
Bytes ReadAll(Bytes const& stream, int64_t count)
{
    Bytes out;
    DiffStreamReader reader;
    for (int64_t i = 0; i < count && reader.Next(stream); ++i)
        out.insert(out.end(), reader.mUnit.begin(), reader.mUnit.end());
    return out;
}

// Two images whose pixels differ exactly where changed says, in walk order over the whole image.
ImagePair PatternPair(int w, int h, std::vector<bool> const& changed)
{
    ImagePair im(w, h, 0.0, 5);
    for (size_t p = 0; p < changed.size(); ++p)
        if (changed[p])
            im.after[4 * p] = static_cast<unsigned char>(im.before[4 * p] + 1);
    return im;
}

// Runs of 4, 2, 3, 2, 3, ... unchanged pixels, each followed by one changed pixel, 2m runs in all:
// 4m blocks and 5m + 1 run units, so the stream is exactly 4 * area bytes. Ending one literal
// longer instead makes it 4 bytes larger; leaving out the last literal, 9 bytes smaller.
std::vector<bool> TiePattern(int64_t area, int lastLiteral)
{
    std::vector<bool> changed;
    for (int64_t r = 0; int64_t(changed.size()) < area; ++r) {
        changed.insert(changed.end(), size_t(r == 0 ? 4 : r % 2 ? 2 : 3), false);
        changed.push_back(true);
    }
    changed.resize(size_t(area));
    if (lastLiteral > 0)
        changed[size_t(area - 2)] = true; // the run before the last pixel is one shorter
    if (lastLiteral < 0)
        changed.back() = false;
    return changed;
}

// What record_image_difference must give: the stream when it is not larger than the plain plane.
void CheckRecord(Reference const& ref, int64_t area, Bytes const& signs, Bytes const& stream,
                 Bytes const& magnitudes, bool raw)
{
    const bool expectRaw = int64_t(ref.stream.size()) > 4 * area;
    QCOMPARE(raw, expectRaw);
    QVERIFY(signs == ref.signs);
    if (raw) {
        QVERIFY(stream.empty());
        QVERIFY(magnitudes == ref.magnitudes);
    } else {
        QVERIFY(magnitudes.empty());
        QVERIFY(stream == ref.stream);
    }
}
} // namespace

Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(BoundingBox<int>)
Q_DECLARE_METATYPE(std::function<void()>)

class TestDiffStreamReader : public QObject
{
    Q_OBJECT
private slots:
    // One row of pixels coded every way, byte for byte.
    void rowExamples_data()
    {
        QTest::addColumn<Bytes>("before");
        QTest::addColumn<Bytes>("after");
        QTest::addColumn<Bytes>("runUnit");
        QTest::addColumn<Bytes>("magnitudes");
        QTest::addColumn<Bytes>("signs");
        QTest::addColumn<Bytes>("stream");

        QTest::newRow("one changed pixel")
            << Bytes{10, 20, 30, 40} << Bytes{12, 20, 25, 40} << Bytes{0, 0, 0, 0} << Bytes{2, 0, 5, 0}
            << Bytes{0x70} << FromHex("00000000 01 00000001 02000500");
        QTest::newRow("three unchanged pixels")
            << Bytes(12, 77) << Bytes(12, 77) << Bytes{0, 0, 0, 0} << Bytes(12, 0) << Bytes{0xFF, 0xF0}
            << FromHex("00000000 00 00000003");
        Bytes quiet(256 * 4, 5);
        QTest::newRow("256 unchanged pixels") << quiet << quiet << Bytes{0, 0, 0, 0} << Bytes(1024, 0)
                                              << Bytes(128, 0xFF) << FromHex("00000000 00 00000100");
        // Unchanged, changed, unchanged, unchanged, changed, changed: the stream ends on a literal.
        Bytes before(24, 100);
        Bytes after = before;
        after[4] = 101;  // pixel 1: 1, 0, 0, 0 with signs 0111
        after[19] = 90;  // pixel 4: 0, 0, 0, 10 with signs 1111
        after[20] = 90;  // pixel 5: 10, 10, 0, 0 with signs 1011
        after[21] = 110; //
        Bytes magnitudes(24, 0);
        magnitudes[4] = 1;
        magnitudes[19] = 10;
        magnitudes[20] = 10;
        magnitudes[21] = 10;
        QTest::newRow("runs and literals alternate")
            << before << after << Bytes{0, 0, 0, 0} << magnitudes << Bytes{0xF7, 0xFF, 0xFB}
            << FromHex("00000000 00 00000001 01 00000001 01000000 00 00000002 01 00000002 0000000a 0a0a0000");
        // A unit that equals the run unit in three bytes is a literal.
        QTest::newRow("three bytes of the run unit")
            << Bytes{1, 2, 3, 5, 1, 2, 3, 4} << Bytes(8, 0) << Bytes{1, 2, 3, 4}
            << Bytes{1, 2, 3, 5, 1, 2, 3, 4} << Bytes{0xFF}
            << FromHex("01020304 01 00000001 01020305 00 00000001");
        QTest::newRow("zero in three bytes")
            << Bytes{9, 9, 9, 9} << Bytes{9, 9, 9, 16} << Bytes{0, 0, 0, 0} << Bytes{0, 0, 0, 7}
            << Bytes{0xE0} << FromHex("00000000 01 00000001 00000007");
    }

    void rowExamples()
    {
        QFETCH(Bytes, before);
        QFETCH(Bytes, after);
        QFETCH(Bytes, runUnit);
        QFETCH(Bytes, magnitudes);
        QFETCH(Bytes, signs);
        QFETCH(Bytes, stream);
        const int n = int(before.size() / 4);
        const BoundingBox<int> row(0, 0, n - 1, 0);
        const DiffUnit u = Unit(runUnit);

        Bytes m, s;
        compute_difference_planes(before.data(), after.data(), n, row, m, s);
        QCOMPARE(Hex(m), Hex(magnitudes));
        QCOMPARE(Hex(s), Hex(signs));
        QCOMPARE(m.capacity(), m.size());
        QCOMPARE(s.capacity(), s.size());
        compute_sign_plane(before.data(), after.data(), n, row, s);
        QCOMPARE(Hex(s), Hex(signs));
        append_difference_planes(before.data(), after.data(), n, row, m, s);
        QCOMPARE(Hex(m), Hex(magnitudes));
        QCOMPARE(Hex(s), Hex(signs));
        QVERIFY(s.capacity() >= size_t(n / 2 + 1));

        Bytes coded;
        const Reference ref(before, after, n, row, u);
        for (int threads : {1, 2, 3, 8})
            WithThreads(threads, [&] {
                encode_image_difference(u, 4 * n, coded, before.data(), after.data(), n, row);
                QCOMPARE(Hex(coded), Hex(stream));
                Bytes rs, rm, rst = Bytes(3, 9);
                const bool raw = record_image_difference(u, before.data(), after.data(), n, row, rs, rst, rm);
                CheckRecord(ref, n, rs, rst, rm, raw);
            });
        encode_unit_buffer(u, magnitudes, coded);
        QCOMPARE(Hex(coded), Hex(stream));

        DiffUnit decodedUnit{};
        Bytes decoded;
        QVERIFY(decode_unit_buffer_exact(stream.data(), stream.data() + stream.size(), size_t(n), decodedUnit,
                                         decoded));
        QVERIFY(decodedUnit == u);
        QCOMPARE(Hex(decoded), Hex(magnitudes));
        QCOMPARE(Hex(ReadAll(stream, n)), Hex(magnitudes));

        // Undo turns "after" into "before", redo the other way.
        Bytes pixels = after;
        QVERIFY(apply_image_difference(stream, signs, pixels.data(), n, row, false));
        QCOMPARE(Hex(pixels), Hex(before));
        QVERIFY(apply_image_difference(stream, signs, pixels.data(), n, row, true));
        QCOMPARE(Hex(pixels), Hex(after));
    }

    void smallAndEmptyRectangles()
    {
        const Bytes before{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        const Bytes after{2, 2, 2, 4, 5, 6, 7, 9, 0, 10, 12, 12};
        const DiffUnit zero{0, 0, 0, 0};
        const DiffUnit u{1, 2, 3, 4};
        Bytes m, s, stream;

        // Odd areas keep the last pixel's signs in the high half of the last byte.
        compute_sign_plane(before.data(), after.data(), 3, BoundingBox<int>(0, 0, 0, 0), s);
        QCOMPARE(Hex(s), Hex(Bytes{0x70}));
        compute_sign_plane(before.data(), after.data(), 3, BoundingBox<int>(0, 0, 2, 0), s);
        QCOMPARE(Hex(s), Hex(Bytes{0x7E, 0xD0}));

        // An empty rectangle, and byte counts below one unit, give the run unit alone.
        compute_difference_planes(before.data(), after.data(), 3, BoundingBox<int>(), m, s);
        QVERIFY(m.empty() && s.empty());
        encode_image_difference(u, 12, stream, before.data(), after.data(), 3, BoundingBox<int>());
        QCOMPARE(Hex(stream), Hex(Bytes{1, 2, 3, 4}));
        for (int count : {-5, 0, 1, 2, 3}) {
            encode_image_difference(zero, count, stream, before.data(), after.data(), 3,
                                    BoundingBox<int>(0, 0, 2, 0));
            QCOMPARE(Hex(stream), Hex(Bytes{0, 0, 0, 0}));
        }
        Bytes pixels = after;
        QVERIFY(
            apply_image_difference(Bytes{0, 0, 0, 0}, Bytes(), pixels.data(), 3, BoundingBox<int>(), false));
        QVERIFY(pixels == after);

        // A byte count short of the area codes the first pixels only; beyond the area it is refused.
        encode_image_difference(zero, 7, stream, before.data(), after.data(), 3,
                                BoundingBox<int>(0, 0, 2, 0));
        QCOMPARE(Hex(stream), Hex(FromHex("00000000 01 00000001 01000100")));
        QVERIFY_EXCEPTION_THROWN(encode_image_difference(zero, 16, stream, before.data(), after.data(), 3,
                                                         BoundingBox<int>(0, 0, 2, 0)),
                                 std::invalid_argument);
    }

    // Rectangles inside larger images, odd widths so that sign bytes span rows, every kind of
    // change; compared with the plain reference.
    void rectanglesMatchTheReference_data()
    {
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<int>("imageHeight");
        QTest::addColumn<BoundingBox<int>>("rect");
        QTest::addColumn<double>("changed");
        QTest::addColumn<Bytes>("runUnit");

        const Bytes zero{0, 0, 0, 0};
        QTest::newRow("1x1") << 3 << 3 << BoundingBox<int>(1, 1, 1, 1) << 1.0 << zero;
        QTest::newRow("column") << 9 << 40 << BoundingBox<int>(4, 2, 4, 37) << 0.3 << zero;
        QTest::newRow("odd width, sparse") << 41 << 30 << BoundingBox<int>(3, 5, 39, 28) << 0.02 << zero;
        QTest::newRow("odd width, half") << 41 << 30 << BoundingBox<int>(0, 1, 36, 29) << 0.5 << zero;
        QTest::newRow("odd width, all") << 41 << 30 << BoundingBox<int>(2, 0, 40, 29) << 1.0 << zero;
        QTest::newRow("unchanged") << 64 << 64 << BoundingBox<int>(1, 1, 62, 62) << 0.0 << zero;
        QTest::newRow("wide rows, sparse") << 300 << 20 << BoundingBox<int>(5, 3, 290, 17) << 0.01 << zero;
        // Random pixels rarely differ by exactly this unit; the noise gives every kind of block.
        QTest::newRow("run unit not zero")
            << 41 << 30 << BoundingBox<int>(3, 5, 39, 28) << 0.5 << Bytes{0, 0, 0, 0x11};
    }

    void rectanglesMatchTheReference()
    {
        QFETCH(int, imageWidth);
        QFETCH(int, imageHeight);
        QFETCH(BoundingBox<int>, rect);
        QFETCH(double, changed);
        QFETCH(Bytes, runUnit);
        ImagePair im(imageWidth, imageHeight, changed, 7);
        const DiffUnit u = Unit(runUnit);
        if (u[3] != 0) // make some units equal the run unit
            for (size_t p = 0; p < im.after.size() / 4; p += 3) {
                std::copy(im.before.begin() + std::ptrdiff_t(4 * p),
                          im.before.begin() + std::ptrdiff_t(4 * p + 4),
                          im.after.begin() + std::ptrdiff_t(4 * p));
                im.after[4 * p + 3] = static_cast<unsigned char>(im.before[4 * p + 3] + 0x11);
            }
        const int64_t area = int64_t(rect.GetWidth()) * rect.GetHeight();
        const Reference ref(im.before, im.after, imageWidth, rect, u);

        Bytes m, s, stream;
        compute_difference_planes(im.before.data(), im.after.data(), imageWidth, rect, m, s);
        QCOMPARE(Hex(m), Hex(ref.magnitudes));
        QCOMPARE(Hex(s), Hex(ref.signs));
        compute_sign_plane(im.before.data(), im.after.data(), imageWidth, rect, s);
        QCOMPARE(Hex(s), Hex(ref.signs));
        encode_image_difference(u, 4 * area, stream, im.before.data(), im.after.data(), imageWidth, rect);
        QCOMPARE(Hex(stream), Hex(ref.stream));
        encode_unit_buffer(u, m, stream);
        QCOMPARE(Hex(stream), Hex(ref.stream));
        QCOMPARE(Hex(ReadAll(ref.stream, area)), Hex(ref.magnitudes));

        // A prefix of the pixels, ending in the middle of a row.
        const int64_t units = area / 2 + 1;
        encode_image_difference(u, 4 * units + 3, stream, im.before.data(), im.after.data(), imageWidth,
                                rect);
        QCOMPARE(Hex(stream), Hex(Reference(im.before, im.after, imageWidth, rect, u, units).stream));

        // Applying touches the rectangle only.
        Bytes pixels = im.after;
        QVERIFY(apply_image_difference(ref.stream, ref.signs, pixels.data(), imageWidth, rect, false));
        for (int y = 0; y < imageHeight; ++y)
            for (int x = 0; x < imageWidth; ++x) {
                const bool inside = x >= rect.x0 && x <= rect.x1 && y >= rect.y0 && y <= rect.y1;
                const size_t i = size_t(y * imageWidth + x) * 4;
                QVERIFY(std::equal(pixels.begin() + std::ptrdiff_t(i), pixels.begin() + std::ptrdiff_t(i + 4),
                                   (inside ? im.before : im.after).begin() + std::ptrdiff_t(i)));
            }
        QVERIFY(apply_raw_difference(ref.magnitudes, ref.signs, pixels.data(), imageWidth, rect, true));
        QVERIFY(pixels == im.after);
    }

    // Every pair of byte values, before and after, in one image: undo and redo give back exactly
    // the bytes, from the stream and from the plain plane. A one-pixel column takes the pixels one
    // at a time, a square four at a time.
    void applyRestoresEveryPairOfBytes_data()
    {
        QTest::addColumn<int>("w");
        QTest::newRow("square") << 128;
        QTest::newRow("column") << 1;
    }

    void applyRestoresEveryPairOfBytes()
    {
        QFETCH(int, w);
        const int h = 16384 / w; // 65536 bytes
        Bytes before(size_t(w) * h * 4), after(before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            before[i] = static_cast<unsigned char>(i >> 8);
            after[i] = static_cast<unsigned char>(i);
        }
        const BoundingBox<int> all(0, 0, w - 1, h - 1);
        Bytes m, s, stream;
        compute_difference_planes(before.data(), after.data(), w, all, m, s);
        encode_image_difference(DiffUnit{0, 0, 0, 0}, int64_t(before.size()), stream, before.data(),
                                after.data(), w, all);
        for (bool raw : {false, true}) {
            Bytes pixels = after;
            QVERIFY(raw ? apply_raw_difference(m, s, pixels.data(), w, all, false)
                        : apply_image_difference(stream, s, pixels.data(), w, all, false));
            QVERIFY(pixels == before);
            QVERIFY(raw ? apply_raw_difference(m, s, pixels.data(), w, all, true)
                        : apply_image_difference(stream, s, pixels.data(), w, all, true));
            QVERIFY(pixels == after);
        }
    }

    // Large enough for the whole team; the bytes must not depend on its size.
    void resultsDoNotDependOnTheThreadCount_data()
    {
        QTest::addColumn<double>("changed");
        QTest::addColumn<bool>("clustered");
        QTest::newRow("none") << 0.0 << false;
        QTest::newRow("1 %") << 0.01 << false;
        QTest::newRow("50 %") << 0.5 << false;
        QTest::newRow("all") << 1.0 << false;
        QTest::newRow("one band") << 1.0 << true;
    }

    void resultsDoNotDependOnTheThreadCount()
    {
        QFETCH(double, changed);
        QFETCH(bool, clustered);
        const int w = 731;
        const int h = 700;
        ImagePair im(w, h, clustered ? 0.0 : changed, 11);
        if (clustered) // a band of changed rows in the middle: long runs and a long literal
            for (size_t i = size_t(w) * 300 * 4; i < size_t(w) * 420 * 4; ++i)
                im.after[i] = static_cast<unsigned char>(im.before[i] + 1);
        const BoundingBox<int> rect(1, 2, w - 2, h - 1);
        const int64_t area = int64_t(rect.GetWidth()) * rect.GetHeight();
        const DiffUnit zero{0, 0, 0, 0};

        Bytes m1, s1, stream1, m8, s8, stream8, signs8;
        WithThreads(1, [&] {
            compute_difference_planes(im.before.data(), im.after.data(), w, rect, m1, s1);
            encode_image_difference(zero, 4 * area, stream1, im.before.data(), im.after.data(), w, rect);
        });
        WithThreads(8, [&] {
            compute_difference_planes(im.before.data(), im.after.data(), w, rect, m8, s8);
            compute_sign_plane(im.before.data(), im.after.data(), w, rect, signs8);
            encode_image_difference(zero, 4 * area, stream8, im.before.data(), im.after.data(), w, rect);
        });
        const Reference ref(im.before, im.after, w, rect, zero);
        QVERIFY(stream1 == ref.stream);
        QVERIFY(stream8 == ref.stream);
        QVERIFY(m1 == ref.magnitudes && m8 == ref.magnitudes);
        QVERIFY(s1 == ref.signs && s8 == ref.signs && signs8 == ref.signs);

        WithThreads(8, [&] {
            Bytes pixels = im.after;
            QVERIFY(apply_image_difference(stream8, s8, pixels.data(), w, rect, false));
            Bytes expected = im.before;
            for (int x : {0, w - 1}) // columns outside the rectangle keep their "after" pixels
                for (int y = 0; y < h; ++y)
                    std::memcpy(&expected[size_t(y * w + x) * 4], &im.after[size_t(y * w + x) * 4], 4);
            for (int y = 0; y < 2; ++y)
                std::memcpy(&expected[size_t(y * w) * 4], &im.after[size_t(y * w) * 4], size_t(w) * 4);
            QVERIFY(pixels == expected);
            QVERIFY(apply_raw_difference(m8, s8, pixels.data(), w, rect, true));
            QVERIFY(pixels == im.after);
        });
    }

    // Rectangles large enough for teams of every size, coded on 1, 2, 3 and 8 threads: the stream
    // and the record are the bytes of the plain one-pass reference, whatever the team. Odd widths
    // put chunk edges inside rows; the patterns put blocks that run on over chunk edges.
    void teamsCodeTheSameBytes_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<double>("changed");
        for (double changed : {0.0, 0.01, 0.05, 0.1, 0.25, 0.38, 0.4, 0.42, 0.5, 0.75, 0.99, 1.0})
            QTest::addRow("random %g %%", changed * 100) << "random" << changed;
        QTest::newRow("one band") << "band" << 0.0;
        QTest::newRow("every second pixel") << "period 2" << 0.0;
        QTest::newRow("two of every four") << "period 4" << 0.0;
        QTest::newRow("long runs, long literals") << "period 30001" << 0.0;
        // The stream runs far ahead of the plain plane, then the quiet rest pays it back.
        QTest::newRow("dense start, quiet rest") << "dense start" << 0.0;
    }

    void teamsCodeTheSameBytes()
    {
        QFETCH(QString, pattern);
        QFETCH(double, changed);
        const int w = 1001;
        const int h = 620;
        ImagePair im(w, h, pattern == "random" ? changed : 0.0, 13);
        if (pattern != "random") {
            std::vector<bool> marks(size_t(w) * h);
            for (size_t p = 0; p < marks.size(); ++p) {
                if (pattern == "band")
                    marks[p] = p >= size_t(w) * 150 && p < size_t(w) * 470;
                else if (pattern == "period 2")
                    marks[p] = p % 2 == 1;
                else if (pattern == "period 4")
                    marks[p] = p % 4 == 1 || p % 4 == 2;
                else if (pattern == "dense start")
                    marks[p] = p < marks.size() / 3 && p % 2 == 0;
                else
                    marks[p] = (p / 30001) % 2 == 1;
            }
            im = PatternPair(w, h, marks);
        }
        const BoundingBox<int> rect(1, 3, w - 1, h - 2);
        const int64_t area = int64_t(rect.GetWidth()) * rect.GetHeight();
        const DiffUnit zero{0, 0, 0, 0};
        const Reference ref(im.before, im.after, w, rect, zero);
        const Reference prefix(im.before, im.after, w, rect, zero, area - 12345);

        for (int threads : {1, 2, 3, 8}) {
            Bytes stream, signs, recorded = Bytes(7, 1), magnitudes = Bytes(5, 2);
            WithThreads(threads, [&] {
                encode_image_difference(zero, 4 * area, stream, im.before.data(), im.after.data(), w, rect);
                QVERIFY2(stream == ref.stream, qPrintable(QString("%1 threads").arg(threads)));
                encode_image_difference(zero, 4 * (area - 12345) + 2, stream, im.before.data(),
                                        im.after.data(), w, rect);
                QVERIFY2(stream == prefix.stream, qPrintable(QString("%1 threads, a prefix").arg(threads)));
                const bool raw = record_image_difference(zero, im.before.data(), im.after.data(), w, rect,
                                                         signs, recorded, magnitudes);
                CheckRecord(ref, area, signs, recorded, magnitudes, raw);
            });
        }
    }

    // The record chooses between the stream and the plain plane from counted blocks, before any
    // coding: the choice is the one the whole stream's size gives, also where they are equal.
    void recordChoosesAsTheWholeStreamWould_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("lastLiteral");
        QTest::addColumn<int>("excess"); // stream bytes beyond 4 * area
        QTest::addColumn<bool>("raw");
        // Blocks run, literal, run, literal: 4 + 4 * 5 + 4 * L bytes against 4 * (L + R).
        QTest::newRow("small, equal sizes") << 22 << 1 << 0 << 0 << false;
        QTest::newRow("small, 4 bytes larger") << 22 << 1 << 1 << 4 << true;
        QTest::newRow("small, 9 bytes smaller") << 22 << 1 << -1 << -9 << false;
        // 7 * 100328 + 1 pixels, in chunks on every team but one thread.
        QTest::newRow("large, equal sizes") << 999 << 703 << 0 << 0 << false;
        QTest::newRow("large, 4 bytes larger") << 999 << 703 << 1 << 4 << true;
        QTest::newRow("large, 9 bytes smaller") << 999 << 703 << -1 << -9 << false;
    }

    void recordChoosesAsTheWholeStreamWould()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, lastLiteral);
        QFETCH(int, excess);
        QFETCH(bool, raw);
        const int64_t area = int64_t(w) * h;
        QCOMPARE(area % 7, int64_t(1));
        const ImagePair im = PatternPair(w, h, TiePattern(area, lastLiteral));
        const BoundingBox<int> all(0, 0, w - 1, h - 1);
        const DiffUnit zero{0, 0, 0, 0};
        const Reference ref(im.before, im.after, w, all, zero);
        QCOMPARE(int64_t(ref.stream.size()) - 4 * area, int64_t(excess));
        for (int threads : {1, 2, 3, 8})
            WithThreads(threads, [&] {
                Bytes full;
                encode_image_difference(zero, 4 * area, full, im.before.data(), im.after.data(), w, all);
                QVERIFY(full == ref.stream);
                Bytes signs, stream, magnitudes;
                const bool chosen = record_image_difference(zero, im.before.data(), im.after.data(), w, all,
                                                            signs, stream, magnitudes);
                QCOMPARE(chosen, raw);
                QCOMPARE(chosen, int64_t(full.size()) > 4 * area);
                CheckRecord(ref, area, signs, stream, magnitudes, chosen);
            });
    }

    void decodeIgnoresAShortTail()
    {
        const Bytes stream = FromHex("00000000 00 00000002 01 00000001 01020304");
        const Bytes units = FromHex("00000000 00000000 01020304");
        DiffUnit u{9, 9, 9, 9};
        Bytes plane;
        for (int stray = 1; stray <= 4; ++stray) {
            Bytes tailed = stream;
            tailed.insert(tailed.end(), size_t(stray), 0xAB);
            QVERIFY(decode_unit_buffer(tailed.data(), tailed.data() + tailed.size(), 3, u, plane));
            QCOMPARE(Hex(plane), Hex(units));
            QVERIFY(!decode_unit_buffer_exact(tailed.data(), tailed.data() + tailed.size(), 3, u, plane));
            QVERIFY(plane.empty());
        }
        // More units than the caller can take are refused.
        QVERIFY(!decode_unit_buffer(stream.data(), stream.data() + stream.size(), 2, u, plane));
        QVERIFY(decode_unit_buffer(stream.data(), stream.data() + stream.size(), 3, u, plane));
    }

    void trimmedUnitBuffers()
    {
        const Bytes nine{1, 1, 1, 1, 0, 0, 0, 0, 7};
        Bytes stream;
        encode_unit_buffer_trimmed(DiffUnit{0, 0, 0, 0}, nine, stream);
        QCOMPARE(Hex(stream), Hex(FromHex("00000000 01 00000001 01010101 00 00000001")));
        for (size_t length : {9, 10, 11}) {
            Bytes plane(nine.begin(), nine.begin() + 8);
            plane.resize(length, 7);
            Bytes trimmed;
            encode_unit_buffer_trimmed(DiffUnit{0, 0, 0, 0}, plane, trimmed);
            QVERIFY(trimmed == stream);
            QVERIFY_EXCEPTION_THROWN(encode_unit_buffer(DiffUnit{0, 0, 0, 0}, plane, trimmed),
                                     std::invalid_argument);
        }
        encode_unit_buffer_trimmed(DiffUnit{5, 5, 5, 5}, Bytes{1, 2, 3}, stream);
        QCOMPARE(Hex(stream), Hex(Bytes{5, 5, 5, 5}));
    }

    void readerWalksOneUnitAtATime()
    {
        DiffStreamReader reader;
        QVERIFY(reader.mUnit == (DiffUnit{0, 0, 0, 0}));
        QCOMPARE(reader.mPosition, size_t(4));
        QCOMPARE(reader.mIndex, 0u);
        QCOMPARE(reader.mLength, 0u);
        QCOMPARE(reader.mFlag, -1);

        const Bytes stream = FromHex("01020304 00 00000002 01 00000002 0a0b0c0d 0e0f1011");
        QVERIFY(reader.Next(stream));
        QVERIFY(reader.mUnit == (DiffUnit{1, 2, 3, 4}));
        QCOMPARE(reader.mFlag, 0);
        QCOMPARE(reader.mIndex, 1u);
        QCOMPARE(reader.mLength, 2u);
        QCOMPARE(reader.mPosition, size_t(9));
        QVERIFY(reader.Next(stream));
        QCOMPARE(reader.mFlag, -1); // the run is used up
        QVERIFY(reader.Next(stream));
        QVERIFY(reader.mUnit == (DiffUnit{10, 11, 12, 13}));
        QCOMPARE(reader.mPosition, size_t(18));
        QVERIFY(reader.Next(stream));
        QVERIFY(reader.mUnit == (DiffUnit{14, 15, 16, 17}));
        QCOMPARE(reader.mPosition, stream.size());

        // Past the last unit it refuses and stays where it was.
        const DiffStreamReader end = reader;
        QVERIFY(!reader.Next(stream));
        QCOMPARE(reader.mPosition, end.mPosition);
        QVERIFY(reader.mUnit == end.mUnit);
    }

    // Damaged streams: every truncation, every flipped bit, oversized and empty counts. Each copy is
    // sized exactly, so reading past its end would show under the address sanitizer.
    void damagedStreamsAreRefused()
    {
        ImagePair im(23, 5, 0.3, 3);
        const BoundingBox<int> rect(0, 0, 22, 4);
        const int64_t area = 23 * 5;
        const Reference ref(im.before, im.after, 23, rect, DiffUnit{0, 0, 0, 0});
        const Bytes& good = ref.stream;

        // The block heads, and among them the counts of run blocks: changing one of those changes
        // the number of units and must be noticed. Other damage to a head shifts the blocks that
        // follow; it is mostly noticed, but without a checksum some of it reads as a valid stream.
        std::vector<bool> inHead(good.size(), false);
        std::vector<bool> inRunCount(good.size(), false);
        for (size_t pos = 4; pos < good.size();) {
            for (size_t k = 0; k < 5; ++k) {
                inHead[pos + k] = true;
                inRunCount[pos + k] = k > 0 && good[pos] == 0;
            }
            const uint32_t n = uint32_t(good[pos + 1]) << 24 | uint32_t(good[pos + 2]) << 16 |
                               uint32_t(good[pos + 3]) << 8 | good[pos + 4];
            pos += 5 + (good[pos] ? 4 * size_t(n) : 0);
        }

        auto check = [&](Bytes const& damaged, bool mustRefuse) {
            Bytes pixels = im.after;
            const bool applied = apply_image_difference(damaged, ref.signs, pixels.data(), 23, rect, false);
            if (!applied)
                QVERIFY(pixels == im.after);
            QVERIFY(!(applied && mustRefuse));
            DiffUnit u;
            Bytes plane;
            const bool decoded = decode_unit_buffer_exact(damaged.data(), damaged.data() + damaged.size(),
                                                          size_t(area), u, plane);
            QVERIFY(plane.size() <= size_t(area) * 4);
            if (mustRefuse)
                QVERIFY(!decoded || plane.size() != size_t(area) * 4);
            if (decode_unit_buffer(damaged.data(), damaged.data() + damaged.size(), size_t(area), u, plane))
                QVERIFY(plane.size() <= size_t(area) * 4);
            ReadAll(damaged, area); // must stay inside the bytes it was given
        };

        for (size_t length = 0; length < good.size() && !QTest::currentTestFailed(); ++length)
            check(Bytes(good.begin(), good.begin() + std::ptrdiff_t(length)), true);
        for (size_t i = 4; i < good.size() && !QTest::currentTestFailed(); ++i)
            for (int b = 0; b < 8; ++b) {
                Bytes damaged = good;
                damaged[i] ^= static_cast<unsigned char>(1 << b);
                check(damaged, inRunCount[i]);
                if (!inHead[i]) { // payload flips keep the structure: one byte comes out wrong
                    Bytes pixels = im.after;
                    QVERIFY(apply_image_difference(damaged, ref.signs, pixels.data(), 23, rect, false));
                }
            }

        // Oversized and empty counts, and a stream with no run unit.
        for (char const* hex :
             {"00000000 00 ffffffff", "00000000 01 ffffffff 01020304", "00000000 00 00000000",
              "00000000 01 00000002 01020304", "00000000 00 00000073 00", "000000", ""}) {
            const Bytes damaged = FromHex(hex);
            check(damaged, true);
            DiffStreamReader reader;
            int64_t read = 0;
            while (read < 200 && reader.Next(damaged))
                ++read;
            QVERIFY(read <= 200);
        }
        // The whole stream of the rectangle but with one more unit, or one fewer.
        Bytes longer = FromHex("00000000 00 00000074");
        Bytes shorter = FromHex("00000000 00 00000072");
        Bytes pixels = im.after;
        const Bytes noSigns((area + 1) / 2, 0);
        QVERIFY(!apply_image_difference(longer, noSigns, pixels.data(), 23, rect, false));
        QVERIFY(!apply_image_difference(shorter, noSigns, pixels.data(), 23, rect, false));
        QVERIFY(
            apply_image_difference(FromHex("00000000 00 00000073"), noSigns, pixels.data(), 23, rect, false));
        QVERIFY(pixels == im.after);

        // Sign and magnitude planes of the wrong size.
        QVERIFY(!apply_image_difference(good, Bytes(ref.signs.begin(), ref.signs.end() - 1), pixels.data(),
                                        23, rect, false));
        QVERIFY(!apply_raw_difference(ref.magnitudes, Bytes(ref.signs.size() + 1, 0), pixels.data(), 23, rect,
                                      false));
        QVERIFY(!apply_raw_difference(Bytes(ref.magnitudes.begin(), ref.magnitudes.end() - 1), ref.signs,
                                      pixels.data(), 23, rect, false));
        QVERIFY(pixels == im.after);
    }

    // Sizes are counted in 64 bits and checked before anything is read or allocated.
    void impossibleSizesAreRefused_data()
    {
        QTest::addColumn<std::function<void()>>("call");
        QTest::addColumn<QString>("expected");
        static Bytes scratch;
        Bytes* out = &scratch;
        const DiffUnit zero{0, 0, 0, 0};
        const BoundingBox<int> huge(0, 0, INT_MAX - 1, INT_MAX); // about 2^62 pixels
        const BoundingBox<int> wide(0, 0, INT_MAX - 1, 3);       // about 2^33 pixels
        QTest::newRow("planes of 2^62 pixels") << std::function<void()>([=] {
            compute_difference_planes(nullptr, nullptr, INT_MAX, huge, *out, *out);
        }) << "length";
        QTest::newRow("signs of 2^62 pixels")
            << std::function<void()>([=] { compute_sign_plane(nullptr, nullptr, INT_MAX, huge, *out); })
            << "length";
        QTest::newRow("stream of 2^33 pixels") << std::function<void()>([=] {
            encode_image_difference(zero, int64_t(INT_MAX - 1) * 16, *out, nullptr, nullptr, INT_MAX, wide);
        }) << "length";
        QTest::newRow("rectangle past the row") << std::function<void()>([=] {
            compute_sign_plane(nullptr, nullptr, 10, BoundingBox<int>(5, 0, 10, 0), *out);
        }) << "argument";
        QTest::newRow("rectangle left of the row") << std::function<void()>([=] {
            encode_image_difference(zero, 4, *out, nullptr, nullptr, 10, BoundingBox<int>(-1, 0, 3, 0));
        }) << "argument";
        QTest::newRow("rectangle above the image") << std::function<void()>([=] {
            (void)apply_raw_difference(*out, *out, nullptr, 10, BoundingBox<int>(0, -1, 3, 0), false);
        }) << "argument";
    }

    void impossibleSizesAreRefused()
    {
        QFETCH(std::function<void()>, call);
        QFETCH(QString, expected);
        QString thrown;
        try {
            call();
        } catch (std::length_error const&) {
            thrown = "length";
        } catch (std::invalid_argument const&) {
            thrown = "argument";
        }
        QCOMPARE(thrown, expected);
    }
};

QTEST_APPLESS_MAIN(TestDiffStreamReader)
#include "test_diff_stream_reader.moc"
