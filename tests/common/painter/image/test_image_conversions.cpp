/*
 * Runs Qt Test checks on the conversions between Image and QImage in both directions and on the
 * bilinear resamplers for float, int, byte and four-channel byte data. These cover placement into
 * larger buffers, clipping, mirroring and keeping results within the source's range. Further
 * checks cover affine resampling, copy_block, the ImageWithMargin pair of QImages and the debug
 * dumps to PNG and text files. ToQImage and ToImage pick a template instance at run time from a
 * data column. OnePixel builds one-pixel sources in any format. ResampledOutsideRange and
 * ReferenceResampleBytes check the library resamplers against range bounds and a per-channel
 * model. PatchySource provides repeatable input for the byte-exact comparison.
 */
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/image_with_margin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

// Both types must be registered metatypes before they can be QTest data columns.
Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(std::vector<float>)

namespace
{
typedef Image::Color Px; // (red, green, blue, alpha)

// Every format other than RGB32 goes to the ARGB32 instance.
QImage* ToQImage(QImage::Format instance, Image const* src, QImage* dst, int x0, int y0, int x1, int y1)
{
    return instance == QImage::Format_RGB32
               ? image_to_qimage<QImage::Format_RGB32>(src, dst, x0, y0, x1, y1)
               : image_to_qimage<QImage::Format_ARGB32>(src, dst, x0, y0, x1, y1);
}

// The premultiplied instance takes every format not matched above, so rows must name one of the
// three 32-bit formats.
void ToImage(QImage::Format instance, QImage const* src, Image* dst, int x0, int y0, int x1, int y1, int dstX,
             int dstY)
{
    switch (instance) {
    case QImage::Format_RGB32:
        qimage_to_image<QImage::Format_RGB32>(src, dst, x0, y0, x1, y1, dstX, dstY);
        break;
    case QImage::Format_ARGB32:
        qimage_to_image<QImage::Format_ARGB32>(src, dst, x0, y0, x1, y1, dstX, dstY);
        break;
    default:
        qimage_to_image<QImage::Format_ARGB32_Premultiplied>(src, dst, x0, y0, x1, y1, dstX, dstY);
        break;
    }
}

// A 1 x 1 picture in the given format holding the raw 32-bit word (or, for other formats, the
// colour converted from it).
QImage OnePixel(QImage::Format format, QRgb raw)
{
    // The word is stored as-is, so for ARGB32 it is read as a straight colour with alpha in the
    // top byte.
    QImage argb(1, 1, QImage::Format_ARGB32);
    reinterpret_cast<QRgb*>(argb.scanLine(0))[0] = raw;
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32 ||
        format == QImage::Format_ARGB32_Premultiplied) {
        // For the three 32-bit formats the same word is stored unconverted. A premultiplied source
        // therefore carries exactly these bytes, even if they are not valid premultiplied values.
        QImage img(1, 1, format);
        reinterpret_cast<QRgb*>(img.scanLine(0))[0] = raw;
        return img;
    }
    // Other formats get the ARGB32 colour through Qt's conversion, which may round it to the
    // format's precision.
    return argb.convertToFormat(format);
}

std::vector<float> Grid(std::initializer_list<float> v)
{
    // A brace list has no type a QTest row can stream, so it is turned into a vector first.
    return std::vector<float>(v);
}

// Resamples a checkerboard of low and high (a uniform source when they are equal) and returns the
// first result outside [low, high], described, or an empty text. Plane is a compile-time choice:
// the library makes the plane resampler for bytes only.
template <typename T, int C, bool Plane = false>
QString ResampledOutsideRange(double low, double high, QSize source, QSize scaled)
{
    // Neighbouring pixels alternate between low and high by the parity of x + y, so every 2 x 2
    // neighbourhood mixes both extremes.
    std::vector<T> src(size_t(source.width() * source.height() * C));
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            for (int c = 0; c < C; ++c)
                src[size_t((y * source.width() + x) * C + c)] = T((x + y) % 2 ? high : low);
    std::vector<T> out(size_t(scaled.width() * scaled.height() * C));
    // Each size is checked without and with mirroring on both axes, since mirrored sampling
    // positions differ.
    for (bool flip : {false, true}) {
        if constexpr (Plane)
            resample_bilinear_plane<T>(src.data(), out.data(), source.width(), source.height(),
                                       scaled.width(), scaled.height(), 0, 0, 0, 0, flip, flip);
        else
            resample_bilinear<T>(src.data(), out.data(), source.width(), source.height(), scaled.width(),
                                 scaled.height(), 0, 0, 0, 0, flip, flip);
        for (size_t i = 0; i < out.size(); ++i)
            if (!(double(out[i]) >= low && double(out[i]) <= high))
                return QString("element %1 is %2").arg(i).arg(double(out[i]), 0, 'g', 12);
    }
    return QString();
}

// The four-channel byte resampler as first written: one pixel and one channel at a time. Faster
// forms must give the same bytes.
void ReferenceResampleBytes(unsigned char const* src, unsigned char* dst, int srcWidth, int srcHeight,
                            int dstWidth, int dstHeight, int offsetX, int offsetY, int bufferWidth,
                            int bufferHeight, bool flipX, bool flipY)
{
    // A 0 x 0 buffer means the destination is the scaled image itself, with its width as the row
    // length.
    if (bufferWidth == 0 && bufferHeight == 0) {
        bufferWidth = dstWidth;
        bufferHeight = dstHeight;
    }
    if (srcWidth <= 0 || srcHeight <= 0)
        return;
    // Only the scaled columns and rows that land inside the buffer are written. With offset -3,
    // scaled width 20 and buffer width 15, columns 3 to 17 are drawn: xStart is 3 and xEnd is
    // min(20, 18) = 18.
    const int64_t xStart = std::max<int64_t>(0, -int64_t(offsetX));
    const int64_t xEnd = std::min<int64_t>(dstWidth, int64_t(bufferWidth) - offsetX);
    const int64_t yStart = std::max<int64_t>(0, -int64_t(offsetY));
    const int64_t yEnd = std::min<int64_t>(dstHeight, int64_t(bufferHeight) - offsetY);
    if (yStart >= yEnd || xStart >= xEnd)
        return;
    // Samples sit at x times the size ratio, with no half-pixel shift: scaling 2 to 4 gives rx
    // 0.5, so columns 0 to 3 sample at 0, 0.5, 1 and 1.5.
    const float rx = float(srcWidth) / float(dstWidth);
    const float ry = float(srcHeight) / float(dstHeight);
    const int64_t srcRow = int64_t(srcWidth) * 4;
    for (int64_t y = yStart; y < yEnd; ++y) {
        // Mirroring counts back from the clipped end yEnd - 1, not from dstHeight, so only the
        // visible span is reversed.
        const float sy = float(flipY ? yEnd - 1 - y : y) * ry;
        // The clamp keeps a position at or just past the last source row from indexing beyond it.
        const int Y = std::min(int(sy), srcHeight - 1);
        const float fy = sy - float(Y);
        // The last source row has no row below, so its second row reuses the same row.
        const bool below = Y < srcHeight - 1;
        unsigned char const* rowP = src + int64_t(Y) * srcRow;
        unsigned char const* rowR = below ? rowP + srcRow : rowP;
        // The output row starts at the buffer position of the first visible column, offset plus
        // xStart.
        unsigned char* out = dst + ((int64_t(offsetY) + y) * bufferWidth + offsetX + xStart) * 4;
        for (int64_t x = xStart; x < xEnd; ++x) {
            const float sx = float(flipX ? xEnd - 1 - x : x) * rx;
            const int X = std::min(int(sx), srcWidth - 1);
            const float fx = sx - float(X);
            const bool right = X < srcWidth - 1;
            unsigned char const* p = rowP + int64_t(X) * 4;
            unsigned char const* q = right ? p + 4 : p;
            unsigned char const* r = rowR + int64_t(X) * 4;
            // Without a row below, the fourth neighbour is p, even when a right neighbour exists.
            // For a 0 1 / 2 3 source sampled at (0.5, 1.5): p = 2, q = 3, r = s = 2, giving 1.25 +
            // 0.5 + 0.5 = 2.25.
            unsigned char const* s = below ? (right ? r + 4 : r) : p;
            unsigned char* o = out + (x - xStart) * 4;
            for (int c = 0; c < 4; ++c) {
                const float v = ((1.0f - fx) * float(p[c]) + fx * float(q[c])) * (1.0f - fy) +
                                (1.0f - fx) * fy * float(r[c]) + fx * fy * float(s[c]);
                // The result is clamped to the smallest and largest of the four neighbours, since
                // float weights can round slightly outside them. Otherwise it is truncated toward
                // zero.
                const unsigned char lo = std::min(std::min(p[c], q[c]), std::min(r[c], s[c]));
                const unsigned char hi = std::max(std::max(p[c], q[c]), std::max(r[c], s[c]));
                o[c] = !(v > float(lo)) ? lo : !(v < float(hi)) ? hi : static_cast<unsigned char>(v);
            }
        }
    }
}

// Noise with flat patches (0, 255 and values between): the patches give equal neighbours, where the
// weights' rounding lands just outside the neighbours' range.
std::vector<unsigned char> PatchySource(int width, int height)
{
    // Every byte is written once, in row order, so the same sizes always give the same pixels.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    uint32_t seed = 12345;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                // A 32-bit linear congruential step, wrapping modulo 2^32, gives noise that
                // repeats from run to run.
                seed = seed * 1664525u + 1013904223u;
                // Patches are 5 columns wide and 3 rows tall. Where the sum of the patch indices
                // is a multiple of 3 the patch is noise; everywhere else it is flat.
                const int64_t patch = (x / 5) * 7 + (y / 3) * 3 + c;
                const bool flat = (x / 5 + y / 3) % 3 != 0;
                // Flat patches cycle through 255, 0 and two in-between values, chosen by patch %
                // 4, and each channel has its own patch number.
                const unsigned char value = flat ? static_cast<unsigned char>(patch % 4 == 0   ? 255
                                                                 : patch % 4 == 1 ? 0
                                                                                  : (patch * 37) & 255)
                                                 : static_cast<unsigned char>(seed >> 24);
                pixels[size_t((y * width + x) * 4 + c)] = value;
            }
    return pixels;
}
} // namespace

class TestImageConversions : public QObject
{
    Q_OBJECT

private slots:
    // Image holds premultiplied colours, and QImage::pixel answers straight ones. The conversion
    // therefore divides by alpha: red 128 at alpha 128 becomes 255.
    void imageToQImage_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<uint>("expected"); // what QImage::pixel answers

        const QImage::Format argb = QImage::Format_ARGB32;
        const QImage::Format rgb = QImage::Format_RGB32;
        QTest::newRow("ARGB32 half red") << argb << 128 << 0 << 0 << 128 << uint(qRgba(255, 0, 0, 128));
        QTest::newRow("ARGB32 opaque") << argb << 30 << 20 << 10 << 255 << uint(qRgba(30, 20, 10, 255));
        // 1 x 255 / 3 = 85 and 2 x 255 / 3 = 170, with no rounding up.
        QTest::newRow("ARGB32 truncates") << argb << 1 << 2 << 0 << 3 << uint(qRgba(85, 170, 0, 3));
        // 200 x 255 / 100 = 510, capped at 255.
        QTest::newRow("ARGB32 caps at 255") << argb << 200 << 0 << 0 << 100 << uint(qRgba(255, 0, 0, 100));
        // Any pixel with alpha 0 comes out white with alpha 0, whatever colour bytes it held.
        QTest::newRow("ARGB32 transparent is white")
            << argb << 0 << 0 << 0 << 0 << uint(qRgba(255, 255, 255, 0));
        QTest::newRow("ARGB32 transparent, stray colour")
            << argb << 7 << 0 << 9 << 0 << uint(qRgba(255, 255, 255, 0));
        // RGB32 drops alpha but still receives the unpremultiplied colour.
        QTest::newRow("RGB32 half red") << rgb << 128 << 0 << 0 << 128 << uint(qRgb(255, 0, 0));
        QTest::newRow("RGB32 transparent") << rgb << 0 << 0 << 0 << 0 << uint(qRgb(255, 255, 255));
    }
    void imageToQImage()
    {
        QFETCH(QImage::Format, format);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(int, alpha);
        QFETCH(uint, expected);
        Image image(2, 2);
        image.Clear(Px(red, green, blue, alpha));
        QImage out(2, 2, format);
        // A box whose ends are -1 means the whole area, and the call returns the destination it
        // wrote.
        QCOMPARE(ToQImage(format, &image, &out, 0, 0, -1, -1), &out);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(uint(out.pixel(x, y)), expected);
    }

    void imageToQImageBox()
    {
        Image image(4, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                image.SetColor(x, y, Px(x * 10, y * 10, 0, 255));
        QImage out(3, 3, QImage::Format_ARGB32);
        out.fill(qRgba(1, 2, 3, 4));
        // The box lands at the destination's origin.
        image_to_qimage<QImage::Format_ARGB32>(&image, &out, 1, 2, 2, 3);
        QCOMPARE(out.pixel(0, 0), qRgba(10, 20, 0, 255));
        QCOMPARE(out.pixel(1, 1), qRgba(20, 30, 0, 255));
        QCOMPARE(out.pixel(2, 0), qRgba(1, 2, 3, 4));
        QCOMPARE(out.pixel(0, 2), qRgba(1, 2, 3, 4));

        // An empty box is the destination's area; what lies beyond the source stays untouched.
        QImage larger(6, 5, QImage::Format_ARGB32);
        larger.fill(qRgba(1, 2, 3, 4));
        // Only the 4 x 4 overlap with the source is written, so column 4 and row 4 of the 6 x 5
        // destination keep their fill.
        image_to_qimage<QImage::Format_ARGB32>(&image, &larger, 0, 0, -1, -1);
        QCOMPARE(larger.pixel(3, 3), qRgba(30, 30, 0, 255));
        QCOMPARE(larger.pixel(4, 0), qRgba(1, 2, 3, 4));
        QCOMPARE(larger.pixel(0, 4), qRgba(1, 2, 3, 4));
    }

    void imageToQImageOtherDestinationFormat()
    {
        Image image(1, 1);
        image.Clear(Px(128, 0, 0, 128));
        QImage out(1, 1, QImage::Format_RGB888);
        // A destination in another format still receives the unpremultiplied colour, converted by
        // QImage's own pixel writing.
        image_to_qimage<QImage::Format_ARGB32>(&image, &out, 0, 0, 0, 0);
        QCOMPARE(out.pixel(0, 0), qRgb(255, 0, 0));
    }

    void imageToNullQImageThrows()
    {
        Image image(2, 2);
        QImage null;
        // A null QImage and a null pointer are both reported as a failed allocation.
        QVERIFY_EXCEPTION_THROWN(image_to_qimage<QImage::Format_ARGB32>(&image, &null, 0, 0, 1, 1),
                                 std::bad_alloc);
        QVERIFY_EXCEPTION_THROWN(image_to_qimage<QImage::Format_RGB32>(&image, nullptr, 0, 0, 1, 1),
                                 std::bad_alloc);
    }

    void qimageToImage_data()
    {
        QTest::addColumn<QImage::Format>("instance");
        QTest::addColumn<QImage::Format>("sourceFormat");
        QTest::addColumn<uint>("raw");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("alpha");

        const QImage::Format argb = QImage::Format_ARGB32;
        const QImage::Format rgb = QImage::Format_RGB32;
        const QImage::Format pre = QImage::Format_ARGB32_Premultiplied;
        // A straight colour is premultiplied on the way in: 255 at alpha 128 becomes 255 x 128 /
        // 255 = 128.
        QTest::newRow("ARGB32 half red")
            << argb << argb << uint(qRgba(255, 0, 0, 128)) << 128 << 0 << 0 << 128;
        // Alpha 0x80 is 128, so the channels 64, 32 and 16 become 32.1, 16.06 and 8.03, truncated
        // to 32, 16 and 8.
        QTest::newRow("ARGB32 truncates") << argb << argb << 0x80402010u << 32 << 16 << 8 << 128;
        QTest::newRow("ARGB32 transparent") << argb << argb << 0x00ffffffu << 0 << 0 << 0 << 0;
        // The RGB32 instance ignores the top byte and stores alpha 255.
        QTest::newRow("RGB32 is opaque") << rgb << rgb << 0x80402010u << 64 << 32 << 16 << 255;
        // A premultiplied source is copied byte for byte, with no scaling.
        QTest::newRow("premultiplied copies bytes") << pre << pre << 0x80402010u << 64 << 32 << 16 << 128;
        // Non-32-bit sources go through QImage's conversion in OnePixel first; opaque red in
        // ARGB4444 survives exactly.
        QTest::newRow("RGB888 through RGB32")
            << rgb << QImage::Format_RGB888 << 0xff402010u << 64 << 32 << 16 << 255;
        QTest::newRow("ARGB4444 through ARGB32")
            << argb << QImage::Format_ARGB4444_Premultiplied << 0xffff0000u << 255 << 0 << 0 << 255;
    }
    void qimageToImage()
    {
        QFETCH(QImage::Format, instance);
        QFETCH(QImage::Format, sourceFormat);
        QFETCH(uint, raw);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(int, alpha);
        const QImage src = OnePixel(sourceFormat, raw);
        Image image(1, 1);
        // The whole source is converted and placed at the image's origin.
        ToImage(instance, &src, &image, 0, 0, -1, -1, 0, 0);
        QCOMPARE(image.GetColor(0, 0), Px(red, green, blue, alpha));
    }

    void qimageToImagePlacement_data()
    {
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("dstX");
        QTest::addColumn<int>("dstY");
        QTest::addColumn<QVector<int>>("row"); // red of the image's row 0; -1: untouched

        // Source row 0 holds reds 0, 10, 20 and 30; -1 marks a pixel the conversion must leave at
        // the cleared colour.
        QTest::newRow("whole") << 0 << -1 << 0 << 0 << QVector<int>{0, 10, 20, 30};
        // dstX -2 places source columns 0 and 1 left of the image, so only 20 and 30 land, at x 0
        // and 1.
        QTest::newRow("dstX -2 skips two") << 0 << -1 << -2 << 0 << QVector<int>{20, 30, -1, -1};
        QTest::newRow("dstX 1") << 0 << -1 << 1 << 0 << QVector<int>{-1, 0, 10, 20};
        // x0 of -3 is raised to 0, and x1 1 ends the box, so only two columns are copied.
        QTest::newRow("negative x0 raised to 0") << -3 << 1 << 0 << 0 << QVector<int>{0, 10, -1, -1};
        // x1 99 is capped at the source's last column, 3, so two columns remain.
        QTest::newRow("x1 capped at the source") << 2 << 99 << 0 << 0 << QVector<int>{20, 30, -1, -1};
        // dstY 5 lies below the 2-row image, so nothing is written.
        QTest::newRow("below the image") << 0 << -1 << 0 << 5 << QVector<int>{-1, -1, -1, -1};
    }
    void qimageToImagePlacement()
    {
        QFETCH(int, x0);
        QFETCH(int, x1);
        QFETCH(int, dstX);
        QFETCH(int, dstY);
        QFETCH(QVector<int>, row);
        QImage src(4, 1, QImage::Format_ARGB32);
        for (int x = 0; x < 4; ++x)
            src.setPixel(x, 0, qRgba(x * 10, 0, 0, 255));
        Image image(4, 2);
        image.Clear(Px(1, 1, 1, 1));
        image.ResetDirtyBox();
        // The box covers only source row 0, so image row 1 must stay untouched.
        qimage_to_image<QImage::Format_ARGB32>(&src, &image, x0, 0, x1, 0, dstX, dstY);
        for (int x = 0; x < 4; ++x) {
            const Px expected = row[x] < 0 ? Px(1, 1, 1, 1) : Px(row[x], 0, 0, 255);
            QCOMPARE(image.GetColor(x, 0), expected);
        }
        QCOMPARE(image.GetColor(0, 1), Px(1, 1, 1, 1));
        // The whole image is dirty, whatever was written.
        QVERIFY(image.IsDirty());
        QCOMPARE(image.GetDirtyBox().x0, 0);
        QCOMPARE(image.GetDirtyBox().y0, 0);
        QCOMPARE(image.GetDirtyBox().x1, 3);
        QCOMPARE(image.GetDirtyBox().y1, 1);
    }

    // Opaque pixels survive both conversions exactly, since scaling by alpha 255 changes nothing.
    void roundTripOfOpaquePixels()
    {
        QImage src(5, 3, QImage::Format_ARGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                src.setPixel(x, y, qRgba(x * 50, y * 100, 7, 255));
        Image image(5, 3);
        qimage_to_image<QImage::Format_ARGB32>(&src, &image, 0, 0, -1, -1, 0, 0);
        QImage back(5, 3, QImage::Format_ARGB32);
        image_to_qimage<QImage::Format_ARGB32>(&image, &back, 0, 0, -1, -1);
        QCOMPARE(back, src);
    }

    // Source 2 x 2 (0 1 / 2 3) scaled to 4 x 4: samples at 0, 0.5, 1, 1.5 in each direction.
    // Without a row below, the fourth neighbour is the first one.
    void resampleBilinearFloat_data()
    {
        // A 0 x 0 buffer means the 4 x 4 scaled image itself.
        QTest::addColumn<int>("bufferWidth");
        QTest::addColumn<int>("bufferHeight");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("offsetY");
        QTest::addColumn<bool>("flipX");
        QTest::addColumn<bool>("flipY");
        QTest::addColumn<std::vector<float>>("expected"); // -7: untouched

        QTest::newRow("plain") << 0 << 0 << 0 << 0 << false << false
                               << Grid({0, 0.5, 1, 1, 1, 1.5, 2, 2, 2, 2.5, 3, 3, 2, 2.25, 3, 3});
        QTest::newRow("flipX") << 0 << 0 << 0 << 0 << true << false
                               << Grid({1, 1, 0.5, 0, 2, 2, 1.5, 1, 3, 3, 2.5, 2, 3, 3, 2.25, 2});
        QTest::newRow("flipY") << 0 << 0 << 0 << 0 << false << true
                               << Grid({2, 2.25, 3, 3, 2, 2.5, 3, 3, 1, 1.5, 2, 2, 0, 0.5, 1, 1});
        // Offset -1 drops scaled column 0, so each row of the 3-wide buffer holds scaled columns 1
        // to 3.
        QTest::newRow("offset -1 into 3 wide")
            << 3 << 4 << -1 << 0 << false << false << Grid({0.5, 1, 1, 1.5, 2, 2, 2.5, 3, 3, 2.25, 3, 3});
        // Mirrored columns are read from xEnd - 1 - x. With xStart 1 and xEnd 4, buffer columns 0
        // to 2 take scaled columns 2, 1 and 0: 1, 0.5 and 0.
        QTest::newRow("offset -1 into 3 wide, flipX")
            << 3 << 4 << -1 << 0 << true << false << Grid({1, 0.5, 0, 2, 1.5, 1, 3, 2.5, 2, 3, 2.25, 2});
        // The visible part is 2 x 2: xEnd is min(4, 5 - 3) = 2 and yEnd is min(4, 3 - 1) = 2. It
        // lands at buffer (3,1) to (4,2).
        QTest::newRow("offset (3, 1) into 5 x 3")
            << 5 << 3 << 3 << 1 << false << false
            << Grid({-7, -7, -7, -7, -7, -7, -7, -7, 0, 0.5, -7, -7, -7, 1, 1.5});
        // Offset 3 in a 3-wide buffer leaves xEnd at 0, so nothing is written.
        QTest::newRow("entirely outside")
            << 3 << 3 << 3 << 0 << false << false << Grid({-7, -7, -7, -7, -7, -7, -7, -7, -7});
    }
    void resampleBilinearFloat()
    {
        QFETCH(int, bufferWidth);
        QFETCH(int, bufferHeight);
        QFETCH(int, offsetX);
        QFETCH(int, offsetY);
        QFETCH(bool, flipX);
        QFETCH(bool, flipY);
        QFETCH(std::vector<float>, expected);
        const float src[] = {0, 1, 2, 3};
        // Prefilling with -7 makes any write outside the expected cells fail the comparison.
        std::vector<float> out(expected.size(), -7.0f);
        resample_bilinear<float>(src, out.data(), 2, 2, 4, 4, offsetX, offsetY, bufferWidth, bufferHeight,
                                 flipX, flipY);
        QCOMPARE(out, expected);
    }

    // Integer results are truncated toward zero; the four bytes of a pixel are resampled alike.
    void resampleBilinearTruncates()
    {
        const unsigned char pixels[] = {0, 10, 100, 200, 100, 20, 0, 255};
        unsigned char out[12];
        // Two four-channel pixels are stretched to three, so the middle one samples at 2/3. That
        // gives 66.7, 16.7, 33.3 and 236.7, truncated to 66, 16, 33 and 236.
        resample_bilinear<unsigned char>(pixels, out, 2, 1, 3, 1, 0, 0, 0, 0, false, false);
        const unsigned char expected[] = {0, 10, 100, 200, 66, 16, 33, 236, 100, 20, 0, 255};
        for (int i = 0; i < 12; ++i)
            QCOMPARE(int(out[i]), int(expected[i]));

        const unsigned char plane[] = {0, 100};
        unsigned char planeOut[3];
        // The single-channel byte form gives the same 66 for the same position.
        resample_bilinear_plane<unsigned char>(plane, planeOut, 2, 1, 3, 1, 0, 0, 0, 0, false, false);
        QCOMPARE(int(planeOut[1]), 66);

        const int ints[] = {-100, 0};
        int intOut[3];
        resample_bilinear<int>(ints, intOut, 2, 1, 3, 1, 0, 0, 0, 0, false, false);
        QCOMPARE(intOut[0], -100);
        // -100 + 100 x 2/3 = -33.3 truncates toward zero to -33, not down to -34.
        QCOMPARE(intOut[1], -33);
        QCOMPARE(intOut[2], 0);
    }

    // A uniform source stays uniform at every scale and every result lies within the source's
    // range: an opaque image stays opaque, negative planes do not drift toward zero, and values
    // near the ends of int are never converted from out-of-range floats.
    void resampleBilinearStaysInRange_data()
    {
        // Sizes include upscaling, odd ratios and a downscale to 2 x 2, each against sources of 3
        // x 3 and 10 x 7.
        QTest::addColumn<int>("kind"); // 0 float plane, 1 four-channel bytes, 2 byte plane, 3 int plane
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("scaled");
        for (QSize const& size : {QSize(3, 3), QSize(10, 7)}) {
            for (QSize const& scaled : {QSize(7, 5), QSize(33, 19), QSize(2, 2)}) {
                QString const sizes = QString(", %1x%2 to %3x%4")
                                          .arg(size.width())
                                          .arg(size.height())
                                          .arg(scaled.width())
                                          .arg(scaled.height());
                QTest::newRow(qPrintable("bytes 255" + sizes)) << 1 << 255.0 << 255.0 << size << scaled;
                QTest::newRow(qPrintable("byte plane 255" + sizes)) << 2 << 255.0 << 255.0 << size << scaled;
                QTest::newRow(qPrintable("bytes 200 and 255" + sizes))
                    << 1 << 200.0 << 255.0 << size << scaled;
                QTest::newRow(qPrintable("float 0.1" + sizes))
                    << 0 << double(0.1f) << double(0.1f) << size << scaled;
                QTest::newRow(qPrintable("float -3.3 and 7.7" + sizes))
                    << 0 << double(-3.3f) << double(7.7f) << size << scaled;
                QTest::newRow(qPrintable("int -5" + sizes)) << 3 << -5.0 << -5.0 << size << scaled;
                // 16777217 is 2^24 + 1, which has no float value. Computing in float would give
                // 16777216, below the range.
                QTest::newRow(qPrintable("int 16777217" + sizes))
                    << 3 << 16777217.0 << 16777217.0 << size << scaled;
                // INT_MAX becomes 2^31 as a float, which is out of int's range if converted back
                // directly.
                QTest::newRow(qPrintable("int near the top" + sizes))
                    << 3 << 2147483000.0 << 2147483647.0 << size << scaled;
                QTest::newRow(qPrintable("int near the bottom" + sizes))
                    << 3 << -2147483648.0 << -2147483000.0 << size << scaled;
            }
        }
    }
    void resampleBilinearStaysInRange()
    {
        QFETCH(int, kind);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QSize, source);
        QFETCH(QSize, scaled);
        QString const outside =
            kind == 0   ? ResampledOutsideRange<float, 1>(low, high, source, scaled)
            : kind == 1 ? ResampledOutsideRange<unsigned char, 4>(low, high, source, scaled)
            : kind == 2 ? ResampledOutsideRange<unsigned char, 1, true>(low, high, source, scaled)
                        : ResampledOutsideRange<int, 1>(low, high, source, scaled);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
    }

    // The four-channel byte resampler gives exactly the bytes of the plain per-channel form, at
    // every scale, placement and mirroring, and leaves the rest of the buffer alone.
    void resampleBilinearBytesMatchReference_data()
    {
        // A buffer of (0, 0) stands for the scaled size. The other rows place the result inside,
        // across the edges of, or wholly outside a 15 x 17 buffer.
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("scaled");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QSize>("buffer"); // (0, 0): the scaled size
        const QPoint o;
        const QSize whole(0, 0);
        QTest::newRow("navigator 3840x2160 to 300x168") << QSize(3840, 2160) << QSize(300, 168) << o << whole;
        QTest::newRow("1920x1080 to 311x175") << QSize(1920, 1080) << QSize(311, 175) << o << whole;
        QTest::newRow("down 37x23 to 5x3") << QSize(37, 23) << QSize(5, 3) << o << whole;
        // A one-row source has no row below anywhere, so every sample uses the fallback
        // neighbours.
        QTest::newRow("down 101x1 to 7x1") << QSize(101, 1) << QSize(7, 1) << o << whole;
        QTest::newRow("up 3x2 to 17x11") << QSize(3, 2) << QSize(17, 11) << o << whole;
        QTest::newRow("up 2x2 to 4x4") << QSize(2, 2) << QSize(4, 4) << o << whole;
        QTest::newRow("up 3x3 to 1000x1000, many fractions") << QSize(3, 3) << QSize(1000, 1000) << o << whole;
        QTest::newRow("up 7x5 to 1100x9, wider than a column block")
            << QSize(7, 5) << QSize(1100, 9) << o << whole;
        QTest::newRow("same 13x7") << QSize(13, 7) << QSize(13, 7) << o << whole;
        QTest::newRow("odd 7x13 to 9x5") << QSize(7, 13) << QSize(9, 5) << o << whole;
        QTest::newRow("1x1 to 1x1") << QSize(1, 1) << QSize(1, 1) << o << whole;
        QTest::newRow("1x1 to 5x4") << QSize(1, 1) << QSize(5, 4) << o << whole;
        QTest::newRow("5x5 to 1x1") << QSize(5, 5) << QSize(1, 1) << o << whole;
        QTest::newRow("1x9 to 1x4") << QSize(1, 9) << QSize(1, 4) << o << whole;
        QTest::newRow("9x1 to 3x1") << QSize(9, 1) << QSize(3, 1) << o << whole;
        QTest::newRow("1x6 to 4x11") << QSize(1, 6) << QSize(4, 11) << o << whole;
        QTest::newRow("placed inside a larger buffer")
            << QSize(10, 10) << QSize(7, 6) << QPoint(4, 3) << QSize(15, 17);
        QTest::newRow("clipped left and bottom")
            << QSize(10, 10) << QSize(20, 20) << QPoint(-3, 5) << QSize(15, 17);
        QTest::newRow("clipped right and top")
            << QSize(11, 9) << QSize(20, 20) << QPoint(6, -4) << QSize(15, 17);
        // Offset 16 is beyond the 15-wide buffer, so both forms must write nothing.
        QTest::newRow("wholly outside") << QSize(4, 4) << QSize(3, 3) << QPoint(16, 0) << QSize(15, 17);
        // A zero scaled width leaves nothing to draw while the 5 x 5 buffer stays allocated.
        QTest::newRow("zero width") << QSize(4, 4) << QSize(0, 3) << o << QSize(5, 5);
    }
    void resampleBilinearBytesMatchReference()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, scaled);
        QFETCH(QPoint, offset);
        QFETCH(QSize, buffer);
        const std::vector<unsigned char> src = PatchySource(source.width(), source.height());
        // QSize(0, 0) is null, so the compared area is then the scaled size itself.
        const QSize area = buffer.isNull() ? scaled : buffer;
        const size_t bytes = size_t(area.width()) * size_t(area.height()) * 4;
        // Bit 0 mirrors columns and bit 1 mirrors rows, so the four passes cover every
        // combination.
        for (int flips = 0; flips < 4; ++flips) {
            const bool flipX = flips & 1;
            const bool flipY = flips & 2;
            // Both buffers start with the same fill byte, so bytes left unwritten must also agree.
            std::vector<unsigned char> expected(bytes, 0x5a);
            std::vector<unsigned char> out(bytes, 0x5a);
            ReferenceResampleBytes(src.data(), expected.data(), source.width(), source.height(), scaled.width(),
                                   scaled.height(), offset.x(), offset.y(), buffer.width(), buffer.height(),
                                   flipX, flipY);
            resample_bilinear<unsigned char>(src.data(), out.data(), source.width(), source.height(),
                                             scaled.width(), scaled.height(), offset.x(), offset.y(),
                                             buffer.width(), buffer.height(), flipX, flipY);
            for (size_t i = 0; i < bytes; ++i)
                if (out[i] != expected[i])
                    QFAIL(qPrintable(QString("flips %1: pixel %2, channel %3 is %4, expected %5")
                                         .arg(flips)
                                         .arg(i / 4)
                                         .arg(i % 4)
                                         .arg(out[i])
                                         .arg(expected[i])));
        }
    }

    void resampleAffine()
    {
        // The stride is 20 bytes for four floats, so the fifth float of each row is padding the
        // resampler must not read. Output rows keep that stride, and their padding comes out as 0.
        const float src[] = {0, 10, 20, 30, -1, 40, 50, 60, 70, -1}; // stride 5, width 4
        // The identity samples half a pixel to the left: neighbours are averaged, the left edge
        // has only one neighbour inside the source.
        auto out = resample_affine<float>(src, 4, 2, 5 * 4, {1, 0, 0, 1, 0, 0});
        // A neighbour outside the source counts as 0: row 1 starts with 40, and its first output
        // is 40 / 2 = 20.
        const float expected[] = {0, 5, 15, 25, 0, 20, 45, 55, 65, 0};
        for (int i = 0; i < 10; ++i)
            QVERIFY2(std::abs(out[i] - expected[i]) < 1e-3f, qPrintable(QString::number(i)));

        // A singular transform resamples as the identity.
        auto singular = resample_affine<float>(src, 4, 2, 5 * 4, {0, 0, 0, 0, 3, 3});
        for (int i = 0; i < 10; ++i)
            QCOMPARE(singular[i], out[i]);

        // Moved right by two: the first two columns fall outside the source.
        auto moved = resample_affine<float>(src, 4, 2, 5 * 4, {1, 0, 0, 1, 2, 0});
        QCOMPARE(moved[0], 0.0f);
        QCOMPARE(moved[1], 0.0f);
        // Column 3 now samples between source columns 0 and 1, giving (0 + 10) / 2 = 5.
        QVERIFY(std::abs(moved[3] - 5.0f) < 1e-3f);

        auto bytes =
            resample_affine_bgra(reinterpret_cast<unsigned char const*>("\x10\x20\x30\x40\x50\x60\x70\x80"),
                                 2, 1, 8, {1, 0, 0, 1, 0, 0});
        // (0x10 + 0x50) / 2; the estimated reciprocal square root may leave it just below.
        QVERIFY(std::abs(int(bytes[4]) - 0x30) <= 1);
        // A stride of 8 bytes is shorter than four floats' 16, so the call is refused.
        QVERIFY_EXCEPTION_THROWN(resample_affine<float>(src, 4, 2, 8, {1, 0, 0, 1, 0, 0}),
                                 std::invalid_argument);

        // The top of int is 2^31 as a float: it must not be converted back as it is.
        const int top[] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
        auto ints = resample_affine<int>(top, 4, 1, 4 * 4, {1, 0, 0, 1, 0, 0});
        for (int i = 0; i < 4; ++i)
            QVERIFY2(ints[i] > 0, qPrintable(QString::number(ints[i])));
    }

    void copyBlock_data()
    {
        QTest::addColumn<int>("dstWidth");
        QTest::addColumn<int>("dstHeight");
        QTest::addColumn<int>("srcWidth");
        QTest::addColumn<int>("srcHeight");
        QTest::addColumn<int>("copiedWidth");
        QTest::addColumn<int>("copiedHeight");
        // copy_block copies the smaller of the two sizes in each direction. A destination of width
        // 0 copies nothing.
        QTest::newRow("equal") << 3 << 2 << 3 << 2 << 3 << 2;
        QTest::newRow("source larger") << 2 << 2 << 4 << 3 << 2 << 2;
        QTest::newRow("destination larger") << 4 << 3 << 2 << 1 << 2 << 1;
        QTest::newRow("empty") << 0 << 3 << 2 << 2 << 0 << 0;
    }
    void copyBlock()
    {
        QFETCH(int, dstWidth);
        QFETCH(int, dstHeight);
        QFETCH(int, srcWidth);
        QFETCH(int, srcHeight);
        QFETCH(int, copiedWidth);
        QFETCH(int, copiedHeight);
        std::vector<float> src(6 * 5);
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = float(i);
        std::vector<float> dst(8 * 8, -1.0f);
        // The block is written at destination (1, 2) with a row stride of 8 elements and read from
        // source (2, 1) with a row stride of 6.
        copy_block<float>(dst.data(), 1, 2, dstWidth, dstHeight, 8, src.data(), 2, 1, srcWidth, srcHeight, 6);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const int bx = x - 1, by = y - 2;
                const bool copied = bx >= 0 && by >= 0 && bx < copiedWidth && by < copiedHeight;
                const float expected = copied ? src[size_t((1 + by) * 6 + 2 + bx)] : -1.0f;
                QCOMPARE(dst[size_t(y * 8 + x)], expected);
            }
    }

    void imageWithMargin_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("margin");
        QTest::addColumn<QSize>("inner");
        QTest::addColumn<QSize>("full"); // invalid: no full image
        // The inner image is the size less twice the margin: 100 - 20 = 80 and 80 - 20 = 60. The
        // full image keeps the given size.
        QTest::newRow("margin 10") << 100 << 80 << 10 << QSize(80, 60) << QSize(100, 80);
        // With no margin only one image exists, and GetImage returns the inner one.
        QTest::newRow("margin 0") << 100 << 80 << 0 << QSize(100, 80) << QSize();
        // A negative margin enlarges the inner image to 110 x 90, and again no separate full image
        // is made.
        QTest::newRow("negative margin") << 100 << 80 << -5 << QSize(110, 90) << QSize();
    }
    void imageWithMargin()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, margin);
        QFETCH(QSize, inner);
        QFETCH(QSize, full);
        ImageWithMargin pair;
        QVERIFY(!pair.GetInnerImage());
        QVERIFY(!pair.GetImage());
        // A second Init replaces the images of the first, so only the later sizes show.
        pair.Init(50, 50, 5); // replaced by the next Init
        pair.Init(width, height, margin);
        QCOMPARE(pair.GetInnerImage()->size(), inner);
        QCOMPARE(pair.GetInnerImage()->format(), QImage::Format_ARGB32);
        if (full.isValid()) {
            QVERIFY(pair.GetImage() != pair.GetInnerImage());
            QCOMPARE(pair.GetImage()->size(), full);
            QCOMPARE(pair.GetImage()->format(), QImage::Format_ARGB32);
        } else {
            QCOMPARE(pair.GetImage(), pair.GetInnerImage());
        }
    }

    void imageWithMarginFailureKeepsOldImages()
    {
        ImageWithMargin pair;
        pair.Init(100, 80, 10);
        QImage* inner = pair.GetInnerImage();
        QImage* full = pair.GetImage();
        // The margin leaves no inner image.
        QVERIFY_EXCEPTION_THROWN(pair.Init(20, 20, 10), std::bad_alloc);
        // After the failure both old images and their sizes remain.
        QCOMPARE(pair.GetInnerImage(), inner);
        QCOMPARE(pair.GetImage(), full);
        QCOMPARE(inner->size(), QSize(80, 60));
    }

    void debugImage_data()
    {
        QTest::addColumn<std::vector<float>>("values");
        QTest::addColumn<QVector<int>>("greys");
        QTest::newRow("equal values are white")
            << std::vector<float>{4, 4, 4, 4} << QVector<int>{255, 255, 255, 255};
        // Values are stretched so the minimum maps to 0 and the maximum to 255.
        QTest::newRow("0 and 10") << std::vector<float>{0, 10, 10, 0} << QVector<int>{0, 255, 255, 0};
        // From -1 to 2 the range is 3, so 0 and 1 give 255/3 = 85 and 170, truncated.
        QTest::newRow("stretched, truncated")
            << std::vector<float>{-1, 0, 1, 2} << QVector<int>{0, 85, 170, 255};
    }
    void debugImage()
    {
        QFETCH(std::vector<float>, values);
        QFETCH(QVector<int>, greys);
        QTemporaryDir dir;
        // __CHANNEL__ in the name becomes the channel index, 0 for a single plane.
        const QString name = dir.filePath("plane___CHANNEL__.png");
        save_debug_image<float>(values.data(), 2, 2, name);
        QImage img(dir.filePath("plane_0.png"));
        QCOMPARE(img.size(), QSize(2, 2));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(img.pixel(i % 2, i / 2), qRgba(greys[i], greys[i], greys[i], 255));
        // Exactly one file is written, with the placeholder replaced.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"plane_0.png"});
    }

    void debugImageOfEveryType()
    {
        QTemporaryDir dir;
        const int ints[] = {-5, 5};
        // 4000000000 is above INT_MAX, so these values must be ranged as unsigned.
        const unsigned int uints[] = {0, 4000000000u};
        const unsigned char bytes[] = {3, 4};
        save_debug_image<int>(ints, 2, 1, dir.filePath("i.png"));
        save_debug_image<unsigned int>(uints, 2, 1, dir.filePath("u.png"));
        save_debug_image<unsigned char>(bytes, 2, 1, dir.filePath("b.png"));
        // For every type the smaller value maps to black and the larger to white.
        for (QString f : {"i.png", "u.png", "b.png"}) {
            QImage img(dir.filePath(f));
            QCOMPARE(img.pixel(0, 0), qRgba(0, 0, 0, 255));
            QCOMPARE(img.pixel(1, 0), qRgba(255, 255, 255, 255));
        }
    }

    void debugChannels()
    {
        QTemporaryDir dir;
        // Two pixels; each channel has its own range.
        const unsigned char px[] = {0, 10, 7, 1, 100, 20, 7, 0};
        save_debug_channels<unsigned char>(px, 2, 1, dir.filePath("c__CHANNEL__.png"));
        const int first[] = {0, 0, 255, 255};
        for (int c = 0; c < 4; ++c) {
            QImage img(dir.filePath(QString("c%1.png").arg(c)));
            QCOMPARE(img.size(), QSize(2, 1));
            QCOMPARE(qRed(img.pixel(0, 0)), first[c]);
        }
    }

    void debugDumpsWriteNothingOnFailure()
    {
        QTemporaryDir dir;
        const float v[] = {1, 2};
        // Zero rows, an unknown image extension and a missing directory each write nothing and
        // create no directory.
        save_debug_image<float>(v, 2, 0, dir.filePath("empty.png")); // no rows
        save_debug_image<float>(v, 2, 1, dir.filePath("plane.nosuchformat"));
        save_debug_image<float>(v, 2, 1, dir.filePath("missing/plane.png"));
        save_debug_text<float>(v, 2, 1, dir.filePath("missing/plane.txt"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    void debugText()
    {
        QTemporaryDir dir;
        const unsigned char bytes[] = {1, 2, 30, 4, 5, 255};
        save_debug_text<unsigned char>(bytes, 3, 2, dir.filePath("b__CHANNEL__.txt"));
        QFile b(dir.filePath("b0.txt"));
        QVERIFY(b.open(QIODevice::ReadOnly));
        // Each value is followed by a space, and each row ends with a newline.
        QCOMPARE(b.readAll(), QByteArray("1 2 30 \n4 5 255 \n"));

        const float floats[] = {0.5f, -2.0f, 1e-7f, 123456789.0f};
        save_debug_text<float>(floats, 2, 2, dir.filePath("f.txt"));
        QFile f(dir.filePath("f.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Floats use the stream's default of six significant digits, so 123456789 prints as
        // 1.23457e+08.
        QCOMPARE(f.readAll(), QByteArray("0.5 -2 \n1e-07 1.23457e+08 \n"));

        const int ints[] = {-3};
        save_debug_text<int>(ints, 1, 0, dir.filePath("i.txt"));
        // Zero rows still create the file, empty.
        QCOMPARE(QFileInfo(dir.filePath("i.txt")).size(), qint64(0));

        const unsigned char px[] = {1, 2, 3, 4, 5, 6, 7, 8};
        save_debug_text_channels<unsigned char>(px, 2, 1, dir.filePath("p__CHANNEL__.txt"));
        for (int c = 0; c < 4; ++c) {
            QFile p(dir.filePath(QString("p%1.txt").arg(c)));
            QVERIFY(p.open(QIODevice::ReadOnly));
            // Channel c of the two pixels holds c + 1 and c + 5.
            QCOMPARE(p.readAll(), QString("%1 %2 \n").arg(c + 1).arg(c + 5).toLatin1());
        }
    }
};

QTEST_GUILESS_MAIN(TestImageConversions)
#include "test_image_conversions.moc"
