#include "common/painter/files/file_format.h"

#include "common/painter/app/app_info.h"
#include "common/painter/base/diagnostics.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/files/regular_file.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/view/canvas.h"

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <quazip/quazipfileinfo.h>
#include <quazip/quazipnewinfo.h>
#include <stdexcept>
#include <zlib.h>

namespace
{

enum class Nesting
{
    OK,
    TOO_DEEP,
    MALFORMED,
};

// How deep the elements of a description go, found without building anything. A text this
// reader refuses is not handed to the DOM either: the DOM's parser might read on past the point
// where this one stopped, and nest deeper there.
Nesting CheckNesting(QXmlStreamReader& reader)
{
    reader.setNamespaceProcessing(false);
    int depth = 0;
    while (!reader.atEnd()) {
        QXmlStreamReader::TokenType const token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > FileFormat::kMaxXmlDepth)
            return Nesting::TOO_DEEP;
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return reader.hasError() ? Nesting::MALFORMED : Nesting::OK;
}

} // namespace

qint64 FileFormat::MaxPictureBytes(qint64 pixels)
{
    constexpr qint64 kPerPixel = 17;
    constexpr qint64 kChunks = qint64(1) << 20;
    if (pixels <= 0)
        return kChunks;
    if (pixels > (std::numeric_limits<qint64>::max() - kChunks) / kPerPixel)
        return std::numeric_limits<qint64>::max();
    return pixels * kPerPixel + kChunks;
}

bool FileFormat::ReadZipEntry(QString const& zipPath, QString const& entryName, QByteArray& data,
                              qint64 maxBytes, bool* tooLarge)
{
    if (!is_regular_file(zipPath))
        return false;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    zip.setFileNameCodec("UTF-8");
    bool found = false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        if (info.name != entryName)
            continue;
        // The size is checked before a byte is inflated: a small entry may declare gigabytes.
        if (maxBytes < 0 || info.uncompressedSize > quint64(maxBytes)) {
            if (tooLarge)
                *tooLarge = true;
            return false;
        }
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly) || entry.getZipError() != UNZ_OK)
            return false;
        data = entry.readAll();
        if (entry.getZipError() != UNZ_OK || !entry.atEnd())
            return false;
        entry.close();
        if (entry.getZipError() != UNZ_OK)
            return false;
        found = true;
    }
    // A scan that stopped on a damaged entry is an error, not the end of the archive.
    if (zip.getZipError() != UNZ_OK)
        return false;
    zip.close();
    return zip.getZipError() == UNZ_OK && found;
}

QDomElement FileFormat::GetChildElement(QDomNode const& parent, QString const& name)
{
    QDomElement const e = parent.firstChildElement(name);
    if (e.isNull())
        throw std::runtime_error("error: missing <" + name.toStdString() + "> tag");
    return e;
}

bool FileFormat::ParseCanvasInfo(QByteArray xml, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                                 int& units, float& sampling)
{
    {
        QXmlStreamReader reader(xml);
        if (CheckNesting(reader) != Nesting::OK)
            return false;
    }
    QDomDocument document;
    if (!document.setContent(xml, false))
        return false;
    QDomElement const root = document.documentElement();
    QDomElement const canvas = root.firstChildElement(QStringLiteral("canvas"));
    if (canvas.isNull())
        return false;
    if (!canvas.hasAttribute(QStringLiteral("width")) || !canvas.hasAttribute(QStringLiteral("height")))
        return false;
    float const width = string_to_float(canvas.attribute(QStringLiteral("width")), 0.0f);
    float const height = string_to_float(canvas.attribute(QStringLiteral("height")), 0.0f);
    sampling = string_to_float(canvas.attribute(QStringLiteral("sampling")), 1.0f);
    units = string_to_int(canvas.attribute(QStringLiteral("units")), 0);
    safeBoundary = string_to_int(canvas.attribute(QStringLiteral("safe_boundary")), 0);
    // Infinite sizes are no sizes; Qt's float conversion gives them for overlong numbers.
    if (!(width > 0.0f) || !(height > 0.0f) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    size = Coord2d<float>(width, height);
    QDomElement const layers = root.firstChildElement(QStringLiteral("layers"));
    if (layers.isNull())
        return false;
    layerCount = layers.childNodes().count();
    return true;
}

QPixmap FileFormat::ReadCanvasPreview(QString const& zipPath, qint64 maxBytes, qint64 maxPixels)
{
    QByteArray data;
    QImage image;
    if (!ReadZipEntry(zipPath, QStringLiteral("canvas.png"), data, maxBytes) ||
        !DecodePng(data, maxPixels, &image))
        return QPixmap();
    return QPixmap::fromImage(image);
}

bool FileFormat::DecodeLayerPicture(QByteArray const& bytes, qint64 layerPixels, Image* target, int* dotsPerMetre)
{
    QImage image;
    if (!DecodePng(bytes, 4 * layerPixels, &image))
        return false;
    if (image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
    if (dotsPerMetre)
        *dotsPerMetre = image.dotsPerMeterX();
    if (image.isNull())
        return false;
    qimage_to_image<QImage::Format_ARGB32>(&image, target, 0, 0, -1, -1, 0, 0);
    return true;
}

bool FileFormat::FinishEntry(QuaZipFile& entry)
{
    if (!entry.atEnd())
        return false;
    entry.close();
    return entry.getZipError() == UNZ_OK;
}

bool FileFormat::FinishZip(QuaZip& zip)
{
    if (zip.getZipError() != UNZ_OK)
        return false;
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

bool FileFormat::IsPng(QByteArray const& data)
{
    static const QByteArray kSignature = QByteArray::fromHex("89504e470d0a1a0a");
    return data.startsWith(kSignature);
}

void FileFormat::RequirePng(QByteArray const& data, QString const& entryName)
{
    if (!IsPng(data))
        throw std::runtime_error(
            QStringLiteral("File '%1' is not a PNG picture.").arg(entryName).toStdString());
}

bool FileFormat::IsJpeg(QByteArray const& data)
{
    return data.size() >= 3 && uchar(data[0]) == 0xFF && uchar(data[1]) == 0xD8 && uchar(data[2]) == 0xFF;
}

namespace
{

// One named decoder only, never one chosen by content: that could be one that reads other files
// (an SVG names pictures by path) into the artwork.
bool decode_as(QByteArray const& data, char const* format, qint64 maxPixels, QImage* image)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // The decoder allocates the whole picture first, so a made-up size is refused before.
    QSize const size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return false;
    return reader.read(image);
}

} // namespace

bool FileFormat::DecodePng(QByteArray const& data, qint64 maxPixels, QImage* image)
{
    // Only PNG, as the writer writes.
    return IsPng(data) && decode_as(data, "png", maxPixels, image);
}

bool FileFormat::DecodeJpeg(QByteArray const& data, qint64 maxPixels, QImage* image)
{
    return IsJpeg(data) && decode_as(data, "jpeg", maxPixels, image);
}

namespace
{

// Rounded to the nearest integer, halves away from zero; false when out of the int range.
bool RoundToInt(float value, int& out)
{
    double const r = std::round(double(value));
    if (!(r >= double(std::numeric_limits<int>::min()) && r <= double(std::numeric_limits<int>::max())))
        return false;
    out = int(r);
    return true;
}

} // namespace

bool FileFormat::PeekArtwork(QString const& zipPath, Coord2d<float>& size, int& layerCount, int& safeBoundary,
                             int& units, float& sampling)
{
    QByteArray xml;
    if (!ReadZipEntry(zipPath, QStringLiteral("artwork.xml"), xml))
        return false;
    if (!ParseCanvasInfo(xml, size, layerCount, safeBoundary, units, sampling))
        return false;
    // The picture is the canvas's: its entry and its pixels are bounded by the described size.
    double const pixels = std::min(std::round(double(size.x)) * std::round(double(size.y)), 0x1p60);
    QPixmap const preview = ReadCanvasPreview(zipPath, MaxPictureBytes(qint64(pixels)), 4 * qint64(pixels));
    // Without a picture the parsed size stands.
    if (preview.isNull())
        return true;
    int w = 0, h = 0;
    bool const same =
        RoundToInt(size.x, w) && RoundToInt(size.y, h) && preview.width() == w && preview.height() == h;
    if (!same)
        size = Coord2d<float>(float(preview.width()), float(preview.height()));
    return true;
}

bool FileFormat::ReadArtworkXml(QString const& zipPath, QDomDocument& document)
{
    QByteArray data;
    bool tooLarge = false;
    if (!ReadZipEntry(zipPath, QStringLiteral("artwork.xml"), data, kMaxDescriptionBytes, &tooLarge)) {
        if (tooLarge)
            throw std::runtime_error(
                EntryTooLargeMessage(QStringLiteral("artwork.xml"), kMaxDescriptionBytes));
        return false;
    }
    QString const text =
        QString::fromUtf8(data.constData(), int(qstrnlen(data.constData(), uint(data.size()))));
    {
        QXmlStreamReader reader(text);
        Nesting const nesting = CheckNesting(reader);
        if (nesting == Nesting::TOO_DEEP)
            throw std::runtime_error(
                QStringLiteral("File 'artwork.xml' nests its elements deeper than %1 levels.")
                    .arg(kMaxXmlDepth)
                    .toStdString());
        if (nesting == Nesting::MALFORMED)
            return false;
    }
    return document.setContent(text, false);
}

void FileFormat::CheckFloatNumbers(QDomElement const& root, std::vector<char const*> const& attributes,
                                   char const* valueTag, char const* valueName)
{
    auto check = [](QString const& text, auto&& where) {
        if (is_unusable_float_text(text))
            throw std::runtime_error(
                QStringLiteral("Invalid number '%1' in %2.").arg(text, where()).toStdString());
    };
    // Without recursion, so a deeply nested description cannot exhaust the stack.
    std::vector<QDomElement> pending{root};
    while (!pending.empty()) {
        QDomElement const e = pending.back();
        pending.pop_back();
        for (char const* name : attributes)
            if (e.hasAttribute(QLatin1String(name)))
                check(e.attribute(QLatin1String(name)), [&] {
                    return QStringLiteral("attribute '%1' of <%2>").arg(QLatin1String(name), e.tagName());
                });
        bool const values = valueTag && e.tagName() == QLatin1String(valueTag);
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (values)
                check(c.text(), [&] { return QString::fromUtf8(valueName ? valueName : valueTag); });
            pending.push_back(c);
        }
    }
}

uint64_t FileFormat::LayerMemoryBudget()
{
    uint64_t available = get_available_physical_memory();
    if (available == 0)
        available = get_total_physical_memory();
    // A process limit or the container's memory limit may leave far less than the machine has.
    uint64_t const room = get_process_memory_room();
    if (room == std::numeric_limits<uint64_t>::max())
        return available / kLayerMemoryDivisor;
    if (available == 0 || room < available)
        available = room;
    // A limit already reached leaves no room at all, which is not the unknown memory that 0 means.
    return std::max<uint64_t>(available / kLayerMemoryDivisor, 1);
}

void FileFormat::CheckLayerMemory(QDomElement const& layersElement, uint64_t budget,
                                  std::function<double(QDomElement const&)> const& bytesOf)
{
    // Unknown memory refuses nothing.
    if (budget == 0)
        return;
    // Counted in doubles, which cannot overflow here.
    double bytes = 0.0;
    int count = 0;
    for (QDomElement e = layersElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        double const b = bytesOf(e);
        if (b <= 0.0)
            continue;
        bytes += b;
        ++count;
    }
    if (bytes <= double(budget))
        return;
    constexpr double kMiB = 1024.0 * 1024.0;
    throw std::runtime_error(
        QStringLiteral("The artwork's %1 layers need %2 MB, more than the %3 MB of memory they may take.")
            .arg(count)
            .arg(std::ceil(bytes / kMiB), 0, 'f', 0)
            .arg(std::floor(double(budget) / kMiB), 0, 'f', 0)
            .toStdString());
}

double FileFormat::CanvasImageBytes(PainterQtInterface* painter)
{
    Canvas* canvas = painter->GetCanvas();
    QMutexLocker lock(canvas->GetMutex().GetMutex());
    BoundingBox<int> const box = canvas->GetBoundingBox();
    return 4.0 * std::max(box.GetWidth(), 0) * std::max(box.GetHeight(), 0);
}

std::string FileFormat::EntryTooLargeMessage(QString const& entryName, qint64 maxBytes)
{
    return QStringLiteral("File '%1' is larger than the %2 bytes it may hold.")
        .arg(entryName)
        .arg(maxBytes)
        .toStdString();
}

bool FileFormat::ParseLayerEntryName(QString const& name, QString const& suffix, int* position)
{
    static const QRegularExpression kPattern(QStringLiteral("\\Alayer([0-9]+)(.*)\\z"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch const m = kPattern.match(name);
    if (!m.hasMatch() || m.captured(2) != suffix)
        return false;
    bool ok = false;
    uint const n = m.captured(1).toUInt(&ok, 10);
    if (!ok || n > uint(std::numeric_limits<int>::max()))
        return false;
    *position = int(n);
    return true;
}

int FileFormat::DotsPerMetre(float dotsPerInch)
{
    float const dpm = float(double(dotsPerInch) * 39.37007874015748);
    if (!(dpm > 0.0f))
        return 0;
    if (dpm >= float(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // A resolution read back from a picture lies a few float steps below its dots per metre;
    // plain truncation would lose a dot per metre on every load and save.
    double const tolerance = double(dpm) * 1e-6;
    return int(std::floor(double(dpm) + tolerance));
}

float FileFormat::DotsPerInch(int dotsPerMetre)
{
    return float(double(float(dotsPerMetre)) * 0.0254);
}

ArtworkZipWriter::ArtworkZipWriter(QString const& path)
    : mFile(path)
    , mZip(&mFile)
    , mEntry(&mZip)
{
    // The archive must not close the save file: only Commit puts it in place.
    mZip.setAutoClose(false);
    mZip.setFileNameCodec("UTF-8");
    if (!mFile.open(QIODevice::WriteOnly) || !mZip.open(QuaZip::mdCreate))
        throw std::runtime_error("Can not create the file.");
}

ArtworkZipWriter::~ArtworkZipWriter()
{
    if (mEntry.isOpen())
        mEntry.close();
    if (mZip.isOpen())
        mZip.close();
    // An uncommitted save file is discarded by its destructor; the target stays as it was.
}

bool ArtworkZipWriter::OpenEntry(QString const& name)
{
    // A regular file readable by all and writable by its owner (0644): without a mode an unpacked
    // artwork's files could be read by nobody.
    QuaZipNewInfo info(name);
    info.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return mEntry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
}

void ArtworkZipWriter::WriteTextEntry(QString const& name, std::function<void(QTextStream&)> const& write)
{
    if (!OpenEntry(name))
        throw std::runtime_error("Can not write xml to the file.");
    {
        QTextStream out(&mEntry);
        out.setCodec("UTF-8");
        write(out);
        out.flush();
        if (EntryError() != 0 || out.status() != QTextStream::Ok || out.pos() == -1)
            throw std::runtime_error("Can not write xml to the file.");
    }
    CloseEntry();
}

void ArtworkZipWriter::WritePicture(QString const& name, Image const* image, QImage& scratch, int dotsPerMetre,
                                    char const* saveError)
{
    if (!OpenEntry(name))
        throw std::runtime_error("Can not add new image to the file.");
    // A sampled image covers only part of the picture; the rest would keep the previous picture.
    if (image->GetWidth() < scratch.width() || image->GetHeight() < scratch.height())
        scratch.fill(qRgba(255, 255, 255, 0));
    image_to_qimage<QImage::Format_ARGB32>(image, &scratch, 0, 0, -1, -1);
    scratch.setDotsPerMeterX(dotsPerMetre);
    scratch.setDotsPerMeterY(dotsPerMetre);
    if (!scratch.save(&mEntry, "PNG"))
        throw std::runtime_error(saveError);
    CloseEntry();
}

void ArtworkZipWriter::Commit()
{
    mZip.setComment(QStringLiteral("Created in ") + app_title());
    mZip.close();
    if (mZip.getZipError() != ZIP_OK || !mFile.commit())
        throw std::runtime_error("Can not close the file.");
}

namespace
{
// Function-local, so a registration made while static objects are built finds them ready.
QMutex& formats_mutex()
{
    static QMutex mutex;
    return mutex;
}

std::map<QString, FileFormat::ArtworkFormat>& formats()
{
    static std::map<QString, FileFormat::ArtworkFormat> table;
    return table;
}
} // namespace

void FileFormat::RegisterArtworkFormat(ArtworkFormat format)
{
    QString const key = format.extension.toLower();
    QMutexLocker lock(&formats_mutex());
    formats()[key] = std::move(format);
}

bool FileFormat::FindArtworkFormat(QString const& path, ArtworkFormat* format)
{
    QString const key = QFileInfo(path).suffix().toLower();
    QMutexLocker lock(&formats_mutex());
    auto const found = formats().find(key);
    if (found == formats().end())
        return false;
    if (format)
        *format = found->second;
    return true;
}

bool FileFormat::LoadArtwork(QString const& path, PainterQtInterface* painter)
{
    ArtworkFormat format;
    if (!FindArtworkFormat(path, &format) || !format.load)
        throw std::runtime_error("Unknown artwork format.");
    return format.load(path, painter);
}

void FileFormat::SaveArtwork(QString const& path, PainterQtInterface* painter, QImage* scratch)
{
    ArtworkFormat format;
    if (!FindArtworkFormat(path, &format) || !format.save)
        throw std::runtime_error("Unknown artwork format.");
    format.save(path, painter, scratch);
}
