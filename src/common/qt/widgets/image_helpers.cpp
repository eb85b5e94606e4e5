/*
 * Connects the painter's Image with QImage in three ways. Views wrap the Image's buffer without
 * copying. Copies in either direction go through the image_to_qimage and qimage_to_image
 * conversions. Loading reads a file or byte array into a QImage. Region views take a start pointer
 * into the buffer and keep the full image's row stride, so they depend on 4-byte pixels and
 * unpadded rows. read_into checks the declared size against a pixel limit before decoding and
 * reuses the destination's buffer when it fits.
 */
#include "common/qt/widgets/image_helpers.h"

#include "common/painter/image/image.h"
#include "common/painter/files/regular_file.h"
#include "common/painter/image/image_conversions.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <new>
#include <stdexcept>

namespace
{
bool box_inside(Image const& image, BoundingBox<int> const& b)
{
    // A box must be ordered and lie wholly inside the image. (0,0)-(9,9) fits a 10x10 image, but
    // (0,0)-(10,9) does not.
    return b.x0 <= b.x1 && b.y0 <= b.y1 && b.x0 >= 0 && b.y0 >= 0 && b.x1 < image.GetWidth() &&
           b.y1 < image.GetHeight();
}

BoundingBox<int> box_of(int x, int y, int width, int height)
{
    // An empty size, or a far edge past INT_MAX, gives a default-constructed BoundingBox.
    if (width <= 0 || height <= 0)
        return BoundingBox<int>();
    // 64-bit: x + width must not wrap into a small box.
    qint64 const x1 = qint64(x) + width - 1;
    qint64 const y1 = qint64(y) + height - 1;
    if (x1 > INT_MAX || y1 > INT_MAX)
        return BoundingBox<int>();
    return BoundingBox<int>(x, y, int(x1), int(y1));
}

QImage region(uchar* pixels, Image const& image, QImage::Format format, BoundingBox<int> const& b)
{
    if (!box_inside(image, b))
        return QImage();
    // Each view line advances a whole image row. For a 100-pixel-wide image and a box at x0 10, y0
    // 2, the view starts at byte (10 + 2 * 100) * 4 = 840.
    qsizetype const line = qsizetype(image.GetWidth()) * 4;
    uchar* start = pixels + (qsizetype(b.x0) + qsizetype(b.y0) * image.GetWidth()) * 4;
    // QImage wraps this writable memory without copying, so painting on the view changes the
    // Image.
    return QImage(start, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, int(line), format);
}

QImage const_region(uchar const* pixels, Image const& image, QImage::Format format, BoundingBox<int> const& b)
{
    if (!box_inside(image, b))
        return QImage();
    qsizetype const line = qsizetype(image.GetWidth()) * 4;
    uchar const* start = pixels + (qsizetype(b.x0) + qsizetype(b.y0) * image.GetWidth()) * 4;
    // With a const buffer, QImage copies the data before any write, so the Image itself is not
    // changed.
    return QImage(start, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1, int(line), format);
}

std::runtime_error load_error(QString const& where, QString const& why)
{
    return std::runtime_error(QCoreApplication::translate("image_helpers",
                                                          "Unable to load the image '%1'.\n\nError: %2")
                                  .arg(where, why)
                                  .toUtf8()
                                  .toStdString());
}

void read_into(QImage& dst, QImageReader& reader, QString const& where, qint64 maxPixels)
{
    // The format comes from the bytes, not from the file suffix.
    reader.setDecideFormatFromContent(true);
    QSize const size = reader.size();
    if (!size.isValid() || size.isEmpty())
        throw load_error(where, reader.errorString());
    // The product is formed in 64 bits, so 50000 x 50000 = 2.5e9 is compared exactly with the
    // limit.
    if (qint64(size.width()) * size.height() > maxPixels)
        throw load_error(where, QCoreApplication::translate("image_helpers", "The image is too large."));
    QImage::Format const format = reader.imageFormat();
    // A new buffer is made only when size or format differ. A reported invalid format falls back
    // to ARGB32.
    if (dst.size() != size || dst.format() != format || format == QImage::Format_Invalid) {
        QImage fresh(size, format == QImage::Format_Invalid ? QImage::Format_ARGB32 : format);
        if (fresh.isNull())
            throw std::bad_alloc();
        dst = fresh;
    }
    QImage read(dst);
    // After this, read holds the only reference to the buffer. If reading throws, dst is left
    // null.
    dst = QImage();
    // The reader reuses the buffer when the picture is not shared.
    if (!reader.read(&read))
        throw load_error(where, reader.errorString());
    dst = read;
}
} // namespace

QImage qimage_view(Image& image)
{
    return qimage_view_with_format(Image::GetQImageFormat(), image);
}

QImage qimage_view_with_format(QImage::Format format, Image& image)
{
    // A missing buffer or a non-positive size gives a null QImage instead of a view.
    if (!image.GetPixels() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return QImage();
    return QImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), format);
}

QImage qimage_const_view(Image const& image)
{
    return qimage_const_view_with_format(Image::GetQImageFormat(), image);
}

QImage qimage_const_view_with_format(QImage::Format format, Image const& image)
{
    if (!image.GetPixels() || image.GetWidth() <= 0 || image.GetHeight() <= 0)
        return QImage();
    return QImage(image.GetPixels(), image.GetWidth(), image.GetHeight(), format);
}

QImage qimage_region_view(Image& image, BoundingBox<int> const& box)
{
    return region(image.GetPixels(), image, Image::GetQImageFormat(), box);
}
QImage qimage_region_view(Image& image, int x, int y, int width, int height)
{
    return qimage_region_view(image, box_of(x, y, width, height));
}
QImage qimage_region_view(Image& image, QImage::Format format, BoundingBox<int> const& box)
{
    return region(image.GetPixels(), image, format, box);
}
QImage qimage_region_view(Image& image, QImage::Format format, int x, int y, int width, int height)
{
    return qimage_region_view(image, format, box_of(x, y, width, height));
}
QImage qimage_region_const_view(Image const& image, BoundingBox<int> const& box)
{
    return const_region(image.GetPixels(), image, Image::GetQImageFormat(), box);
}
QImage qimage_region_const_view(Image const& image, int x, int y, int width, int height)
{
    return qimage_region_const_view(image, box_of(x, y, width, height));
}
QImage qimage_region_const_view(Image const& image, QImage::Format format, BoundingBox<int> const& box)
{
    return const_region(image.GetPixels(), image, format, box);
}
QImage qimage_region_const_view(Image const& image, QImage::Format format, int x, int y, int width, int height)
{
    return qimage_region_const_view(image, format, box_of(x, y, width, height));
}

QImage& copy_image_to_qimage(Image const& src, QImage& dst, int x0, int y0, int x1, int y1)
{
    // A null destination is treated as a failed allocation.
    if (dst.isNull())
        throw std::bad_alloc();
    QImage::Format const format = dst.format();
    if (format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_ARGB32 &&
        format != QImage::Format_RGB32)
        throw std::runtime_error(QCoreApplication::translate("image_helpers", "Invalid image format (%1).")
                                     .arg(int(format))
                                     .toUtf8()
                                     .toStdString());
    // An inverted box selects the destination's whole area, starting at source (0, 0).
    if (x1 < x0 || y1 < y0) {
        x0 = 0;
        y0 = 0;
        x1 = dst.width() - 1;
        y1 = dst.height() - 1;
    }
    // Only what lies in the source, and in the destination from its (0, 0), is copied.
    x1 = std::min({x1, src.GetWidth() - 1, int(std::min<qint64>(INT_MAX, qint64(x0) + dst.width() - 1))});
    y1 = std::min({y1, src.GetHeight() - 1, int(std::min<qint64>(INT_MAX, qint64(y0) + dst.height() - 1))});
    // A negative x0 starts the copy at source column 0, which lands at destination column -x0.
    int const cx0 = std::max(0, x0);
    int const cy0 = std::max(0, y0);
    if (!src.GetPixels() || cx0 > x1 || cy0 > y1)
        return dst;
    // A premultiplied destination is copied word for word, with no pixel conversion.
    if (format == QImage::Format_ARGB32_Premultiplied) {
        int const w = src.GetWidth();
        for (int y = cy0; y <= y1; ++y) {
            auto const* from = reinterpret_cast<quint32 const*>(src.GetPixels()) + qsizetype(y) * w + cx0;
            auto* to = reinterpret_cast<quint32*>(dst.scanLine(y - y0)) + (cx0 - x0);
            std::copy(from, from + (x1 - cx0 + 1), to);
        }
    } else {
        // The conversions place the box's corner at the destination's origin.
        QImage part = dst.copy(cx0 - x0, cy0 - y0, x1 - cx0 + 1, y1 - cy0 + 1);
        if (part.isNull())
            throw std::bad_alloc();
        if (format == QImage::Format_ARGB32)
            ::image_to_qimage<QImage::Format_ARGB32>(&src, &part, cx0, cy0, x1, y1);
        else
            ::image_to_qimage<QImage::Format_RGB32>(&src, &part, cx0, cy0, x1, y1);
        // The converted part is written back row by row at the box's offset in the destination.
        for (int y = 0; y < part.height(); ++y)
            std::copy(part.constScanLine(y), part.constScanLine(y) + qsizetype(part.width()) * 4,
                      dst.scanLine(cy0 - y0 + y) + qsizetype(cx0 - x0) * 4);
    }
    return dst;
}

QImage image_to_qimage(Image const& src, int x0, int y0, int x1, int y1)
{
    // An inverted box selects the whole source. After clipping, an empty box returns a null image.
    if (x1 < x0 || y1 < y0) {
        x0 = 0;
        y0 = 0;
        x1 = src.GetWidth() - 1;
        y1 = src.GetHeight() - 1;
    }
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(x1, src.GetWidth() - 1);
    y1 = std::min(y1, src.GetHeight() - 1);
    if (x1 < x0 || y1 < y0)
        return QImage();
    QImage out(x1 - x0 + 1, y1 - y0 + 1, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return QImage();
    // out was sized to the clipped box and is filled from its (0, 0), so the box's corner lands at
    // out's origin.
    copy_image_to_qimage(src, out, x0, y0, x1, y1);
    return out;
}

void copy_qimage_to_image(QImage const& src, Image& dst, int x0, int y0, int x1, int y1, int dstX, int dstY)
{
    if (src.isNull())
        throw std::bad_alloc();
    if (x1 < x0 || y1 < y0) {
        x0 = 0;
        y0 = 0;
        x1 = src.width() - 1;
        y1 = src.height() - 1;
    }
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(x1, src.width() - 1);
    y1 = std::min(y1, src.height() - 1);
    if (x1 < x0 || y1 < y0)
        return;
    // The three 32-bit formats are converted directly. Any other format is first converted to a
    // full ARGB32 copy of the source.
    switch (src.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        qimage_to_image<QImage::Format_ARGB32_Premultiplied>(&src, &dst, x0, y0, x1, y1, dstX, dstY);
        return;
    case QImage::Format_ARGB32:
        qimage_to_image<QImage::Format_ARGB32>(&src, &dst, x0, y0, x1, y1, dstX, dstY);
        return;
    case QImage::Format_RGB32:
        qimage_to_image<QImage::Format_RGB32>(&src, &dst, x0, y0, x1, y1, dstX, dstY);
        return;
    default: {
        QImage const converted = src.convertToFormat(QImage::Format_ARGB32);
        if (converted.isNull())
            throw std::bad_alloc();
        qimage_to_image<QImage::Format_ARGB32>(&converted, &dst, x0, y0, x1, y1, dstX, dstY);
    }
    }
}

void load_image(QImage& dst, QString const& path, qint64 maxPixels)
{
    // Reading a pipe waits for a writer and a device may never end: only files are read.
    if (QFileInfo::exists(path) && !is_regular_file(path))
        throw load_error(QFileInfo(path).absoluteFilePath(),
                         QCoreApplication::translate("image_helpers",
                                                     "It is not a file but a folder, a pipe, a device or a socket."));
    QImageReader reader(path);
    // Error messages show the absolute path.
    read_into(dst, reader, QFileInfo(path).absoluteFilePath(), maxPixels);
}

void load_image_from_data(QImage& dst, QByteArray const& data, qint64 maxPixels)
{
    QBuffer buffer;
    buffer.setData(data);
    // The reader reads from the buffer's own copy of the bytes. With no path, error messages show
    // an empty name.
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    read_into(dst, reader, QString(), maxPixels);
}
