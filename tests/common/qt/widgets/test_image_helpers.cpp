/*
 * Tests the helpers that move pixels between the program's own Image and QImage. These are views
 * onto a region that share the image's memory, copies in either direction with clipping, and
 * loading a picture file with error reporting. Local helpers fill an image with a pattern whose
 * words encode their own coordinates, read single words back, make PNG bytes and write them to a
 * temporary file. The checks read Image pixels as 32-bit words in rows of exactly the image's
 * width.
 */
#include "common/painter/image/image.h"
#include "common/qt/widgets/image_helpers.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <stdexcept>

namespace
{
// Pixel (x, y) holds the word 0xFF000000 | (y << 8) | x.
void fill_pattern(Image& image)
{
    // Pixels are read as tightly packed 32-bit words, one row after another, so the word for (x,
    // y) sits at y times the width plus x.
    auto* words = reinterpret_cast<quint32*>(image.GetPixels());
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            words[y * image.GetWidth() + x] = 0xFF000000u | quint32(y << 8) | quint32(x);
}

quint32 word_at(Image const& image, int x, int y)
{
    // Uses the same layout as the fill; for example, (3, 4) in a 10-wide image is word 43.
    return reinterpret_cast<quint32 const*>(image.GetPixels())[y * image.GetWidth() + x];
}

QByteArray png_bytes(int width, int height)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(QColor(10, 20, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The writer targets an in-memory buffer, so the bytes form a complete PNG file without
    // touching the disk.
    QImageWriter(&buffer, "png").write(picture);
    return bytes;
}

QString write_file(QTemporaryDir& dir, QString const& name, QByteArray const& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    // Returns the full path for the loader to open.
    return file.fileName();
}
} // namespace

class TestImageHelpers : public QObject
{
    Q_OBJECT

private slots:
    void regionViews_data()
    {
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("y0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("y1");
        QTest::addColumn<QSize>("size"); // empty: a null view
        // The box corners are inclusive: x from 2 to 5 and y from 3 to 4 give 4 by 2 pixels.
        QTest::newRow("inside") << 2 << 3 << 5 << 4 << QSize(4, 2);
        QTest::newRow("whole") << 0 << 0 << 9 << 9 << QSize(10, 10);
        QTest::newRow("inverted") << 5 << 3 << 2 << 4 << QSize();
        // A corner outside the 10 by 10 image, an inverted box or a coordinate far out of range
        // gives a null view instead of one that reaches past the pixels.
        QTest::newRow("past the right") << 8 << 0 << 10 << 1 << QSize();
        QTest::newRow("past the bottom") << 0 << 9 << 1 << 12 << QSize();
        QTest::newRow("negative") << -1 << 0 << 3 << 3 << QSize();
        QTest::newRow("far away") << 1000000 << 0 << 1000001 << 0 << QSize();
    }
    void regionViews()
    {
        QFETCH(int, x0);
        QFETCH(int, y0);
        QFETCH(int, x1);
        QFETCH(int, y1);
        QFETCH(QSize, size);
        Image image(10, 10);
        fill_pattern(image);
        QImage view = qimage_region_view(image, BoundingBox<int>(x0, y0, x1, y1));
        QImage const constView = qimage_region_const_view(image, BoundingBox<int>(x0, y0, x1, y1));
        if (size.isEmpty()) {
            QVERIFY(view.isNull());
            QVERIFY(constView.isNull());
            return;
        }
        QCOMPARE(view.size(), size);
        QCOMPARE(constView.size(), size);
        // The view keeps the source's stride of 10 pixels times 4 bytes whatever its own width,
        // which shows it points into the image rather than holding a copy.
        QCOMPARE(view.bytesPerLine(), 40);
        QCOMPARE(view.pixel(0, 0), word_at(image, x0, y0));
        QCOMPARE(constView.pixel(size.width() - 1, size.height() - 1), word_at(image, x1, y1));
        {
            QPainter painter(&view);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(0, 0, 1, 1, QColor(255, 0, 0));
        }
        // Painting the view's first pixel red changes the matching word in the image, so writes
        // through the view reach the source.
        QCOMPARE(word_at(image, x0, y0), 0xFFFF0000u);
    }

    void regionViewByWidthAndHeight()
    {
        Image image(10, 10);
        // This form takes an origin plus width and height, so 2, 3, 4, 2 is the same box as above.
        // Zero width, a box reaching x 12 and an origin at INT_MAX are each refused.
        QCOMPARE(qimage_region_view(image, 2, 3, 4, 2).size(), QSize(4, 2));
        QVERIFY(qimage_region_view(image, 2, 3, 0, 2).isNull());
        QVERIFY(qimage_region_view(image, 8, 3, 4, 2).isNull());
        QVERIFY(qimage_region_const_view(image, INT_MAX, 0, 2, 2).isNull());
    }

    void copies_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("y0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("y1");
        QTest::addColumn<QSize>("dstSize");
        QTest::newRow("premultiplied box") << int(QImage::Format_ARGB32_Premultiplied) << 2 << 3 << 5 << 4 << QSize(4, 2);
        QTest::newRow("straight box") << int(QImage::Format_ARGB32) << 2 << 3 << 5 << 4 << QSize(4, 2);
        QTest::newRow("rgb box") << int(QImage::Format_RGB32) << 2 << 3 << 5 << 4 << QSize(4, 2);
        // An invalid box means the destination's area, which here is larger than the source.
        QTest::newRow("invalid box, larger destination") << int(QImage::Format_ARGB32_Premultiplied) << 1 << 1 << 0 << 0
                                                         << QSize(30, 30);
        QTest::newRow("box past the source") << int(QImage::Format_ARGB32) << 6 << 6 << 20 << 20 << QSize(15, 15);
    }
    void copies()
    {
        QFETCH(int, format);
        QFETCH(int, x0);
        QFETCH(int, y0);
        QFETCH(int, x1);
        QFETCH(int, y1);
        QFETCH(QSize, dstSize);
        Image image(10, 10);
        fill_pattern(image);
        QImage dst(dstSize, QImage::Format(format));
        dst.fill(0);
        copy_image_to_qimage(image, dst, x0, y0, x1, y1);
        // An inverted box starts the copy at the origin; otherwise the copy starts at the box's
        // first corner.
        int const sx = x1 < x0 ? 0 : x0;
        int const sy = y1 < y0 ? 0 : y0;
        // Only the colour bits are compared, because the alpha byte read back depends on the
        // destination format.
        QCOMPARE(dst.pixel(0, 0) & 0xFFFFFFu, word_at(image, sx, sy) & 0xFFFFFFu);
        // Only what the source holds was copied; the rest of the destination stays.
        if (dstSize.width() > 10 - sx)
            QCOMPARE(dst.pixel(10 - sx, 0), QImage::Format(format) == QImage::Format_RGB32 ? 0xFF000000u : 0u);
    }

    void copyRefusesOtherFormats()
    {
        Image image(4, 4);
        QImage indexed(4, 4, QImage::Format_Indexed8);
        try {
            copy_image_to_qimage(image, indexed, 0, 0, 3, 3);
            QFAIL("no exception");
        } catch (std::runtime_error const& e) {
            // An unsupported format raises a runtime error whose message gives the format's
            // number; a null destination is reported as bad_alloc.
            QCOMPARE(QString(e.what()), QString("Invalid image format (3)."));
        }
        QImage null;
        QVERIFY_EXCEPTION_THROWN(copy_image_to_qimage(image, null, 0, 0, 3, 3), std::bad_alloc);
    }

    void imageToQImage()
    {
        Image empty;
        // An image with no pixels converts to a null QImage.
        QVERIFY(image_to_qimage(empty, 1, 1, 0, 0).isNull());
        Image image(10, 10);
        fill_pattern(image);
        QImage const whole = image_to_qimage(image, 1, 1, 0, 0);
        QCOMPARE(whole.size(), QSize(10, 10));
        // The conversion clips to the image: from origin 8, 8 only 2 by 2 pixels remain whatever
        // size is asked for, and the last one is the source's (9, 9).
        QImage const clipped = image_to_qimage(image, 8, 8, 40, 40);
        QCOMPARE(clipped.size(), QSize(2, 2));
        QCOMPARE(clipped.pixel(1, 1), word_at(image, 9, 9));
    }

    void copyIntoImage()
    {
        QImage rgb888(3, 2, QImage::Format_RGB888);
        rgb888.fill(QColor(1, 2, 3));
        QImage argb = rgb888.convertToFormat(QImage::Format_ARGB32);
        Image a(5, 5);
        Image b(5, 5);
        copy_qimage_to_image(rgb888, a, 1, 1, 0, 0, 3, 4);
        copy_qimage_to_image(argb, b, 1, 1, 0, 0, 3, 4);
        // RGB888 and ARGB32 sources of the same colour give identical bytes, so the 3-byte format
        // is widened to opaque 32-bit words.
        QCOMPARE(std::memcmp(a.GetPixels(), b.GetPixels(), 5 * 5 * 4), 0);
        // The colour 1, 2, 3 arrives opaque, with red in the third byte from the bottom.
        QCOMPARE(word_at(a, 3, 4), 0xFF010203u);
        QVERIFY_EXCEPTION_THROWN(copy_qimage_to_image(QImage(), a, 1, 1, 0, 0, 0, 0), std::bad_alloc);
    }

    void loadImage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QByteArray const png = png_bytes(7, 5);
        QByteArray flipped = png;
        flipped[17] = char(flipped[17] ^ 0x10); // the width in the header: its checksum no longer fits
        QTest::newRow("png") << png << "a.png" << true;
        // The file's content decides the format, not its suffix.
        QTest::newRow("no suffix, read by content") << png << "picture" << true;
        QTest::newRow("wrong suffix, read by content") << png << "picture.jpg" << true;
        QTest::newRow("text named png") << QByteArray("not a picture") << "text.png" << false;
        QTest::newRow("truncated") << png.left(png.size() / 2) << "cut.png" << false;
        QTest::newRow("empty") << QByteArray() << "empty.png" << false;
        QTest::newRow("bit flipped") << flipped << "flipped.png" << false;
    }
    void loadImage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QString const path = write_file(dir, name, bytes);
        QImage picture;
        try {
            load_image(picture, path);
            QVERIFY(ok);
            QCOMPARE(picture.size(), QSize(7, 5));
        } catch (std::bad_alloc const&) {
            QFAIL("an unreadable file is no memory failure");
        } catch (std::runtime_error const& e) {
            QVERIFY2(!ok, e.what());
            // The message starts with the file's absolute path, followed by the reader's error.
            QVERIFY(QString(e.what()).startsWith(
                QString("Unable to load the image '%1'.\n\nError: ").arg(QFileInfo(path).absoluteFilePath())));
        }
    }

    void loadImageMissingFile()
    {
        QImage picture;
        QVERIFY_EXCEPTION_THROWN(load_image(picture, "/nonexistent/x.png"), std::runtime_error);
    }

    void loadImageRefusesDeclaredSize()
    {
        // A PNG header declaring 40000 x 40000 pixels with nothing behind it: refused before decoding.
        QByteArray png = png_bytes(1, 1);
        auto put32 = [&png](int at, quint32 v) {
            for (int i = 0; i < 4; ++i)
                png[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
        };
        // Offsets 16 and 20 hold the width and height of the PNG header as big-endian words, which
        // put32 writes most significant byte first.
        put32(16, 40000);
        put32(20, 40000);
        QTemporaryDir dir;
        QString const path = write_file(dir, "huge.png", png);
        QImage picture;
        QVERIFY_EXCEPTION_THROWN(load_image(picture, path), std::runtime_error);
        QImage small;
        // With 100 as the third argument, even a 20 by 20 picture is refused.
        QVERIFY_EXCEPTION_THROWN(load_image(small, write_file(dir, "s.png", png_bytes(20, 20)), 100),
                                 std::runtime_error);
    }

    void loadImageReusesTheBuffer()
    {
        QTemporaryDir dir;
        QString const path = write_file(dir, "a.png", png_bytes(7, 5));
        QImage picture;
        load_image(picture, path);
        uchar const* first = picture.constBits();
        load_image(picture, path);
        // A second load of the same size reuses the pixel buffer, so the address of the bits does
        // not change.
        QCOMPARE(picture.constBits(), first);
    }
};

QTEST_GUILESS_MAIN(TestImageHelpers)
#include "test_image_helpers.moc"
