/*
 * Loads a brush picture from a disk file or a Qt resource into a QImage. It checks existence, then
 * file size, then the header's pixel size before decoding and the real size after, so an oversized
 * input is turned away as early as possible. Each failure sets a short reason and leaves out
 * untouched.
 */
#include "common/painter/wetbrush/brush_image_reader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
constexpr int kMaxSide = 8192;
} // namespace

bool read_brush_image(QString const& path, QImage& out, QString& error)
{
    if (path.isEmpty()) {
        error = "no file name";
        return false;
    }
    // Paths starting with ':' name Qt resources and skip the regular-file test.
    if (!path.startsWith(':')) {
        QFileInfo const info(path);
        if (!info.exists() || !info.isFile()) {
            error = "not a regular file";
            return false;
        }
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "cannot open";
        return false;
    }
    // Reading one byte past the limit tells a file of exactly the limit from a larger one, without
    // loading more than that.
    QByteArray const bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        error = "file too large";
        return false;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // An invalid header size, from a format that does not report one, falls through to the same
    // check after decoding.
    QSize const size = reader.size();
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide)) {
        error = "image too large";
        return false;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() <= 0 || image.height() <= 0) {
        error = reader.errorString();
        if (error.isEmpty())
            error = "no picture";
        return false;
    }
    if (image.width() > kMaxSide || image.height() > kMaxSide) {
        error = "image too large";
        return false;
    }
    out = image;
    return true;
}
