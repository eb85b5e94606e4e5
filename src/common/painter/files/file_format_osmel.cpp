/*
 * Reads and writes wet-media artworks: a zip holding "artwork.xml", for each wet layer a PNG
 * picture plus a float "_mida.dat" plane (wet alpha) and an int "_flow.dat" plane, "canvas.png",
 * and "paper.png" copied byte for byte from the current paper file. Save streams the description
 * through WriteDescription, then each layer's picture and planes, then the canvas and paper, and
 * commits only at the end. Load runs LoadXml first, which checks the file, builds the layers, maps
 * each picture stem such as "layer3" to its new layer in mStemLayers and stores the paper through
 * SavePaper. LoadLayerData then fills those layers from the archive entries, so it must run after
 * LoadXml. Only then is the engine loaded from the current layer.
 */
#include "common/painter/files/file_format_osmel.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/base/error_report.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_string.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/files/file_format_velk.h"
#include "common/painter/files/typed_array.h"
#include "common/painter/fluid/fluid.h"
#include "common/painter/fluid/fluid_engine.h"
#include "common/painter/fluid/fluid_params.h"
#include "common/painter/fluid/layer_fluid.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/qcolor_conversions.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <limits>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>
#include <vector>

using Id = FluidParameterIds;

namespace
{
// Builds " name='value'" with single quotes; the value goes in as given, which is why the name
// attributes are passed through xml_escape by the writer.
QString Attr(char const* name, QString const& value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("='") + value + QLatin1Char('\'');
}

QString Attr(char const* name, int value)
{
    return Attr(name, QString::number(value));
}

QString Attr(char const* name, float value)
{
    // Six significant digits: 0.123456789 gives "0.123457" and 1920.0 gives "1920".
    return Attr(name, QString::number(double(value), 'g', 6));
}

qint64 picture_pixels(LayerFluid const* layer)
{
    Image const* target = layer->GetImage();
    // The product is taken in 64 bits so large layers do not overflow an int. It is at least 1, so
    // an empty image still yields a positive count for the size limits and plane buffers.
    return std::max<qint64>(qint64(target->GetWidth()) * target->GetHeight(), 1);
}

// "layer" + decimal digits (fitting an int) at the start of a top-level entry name: the stem
// "layer<n>" and the rest.
bool split_layer_entry(QString const& name, QString* stem, QString* suffix)
{
    // \A and \z anchor the whole name, and the dot matches newlines so the suffix takes everything
    // after the digits: "layer3_flow.dat" gives stem "layer3" and suffix "_flow.dat".
    static const QRegularExpression kPattern(QStringLiteral("\\Alayer([0-9]+)(.*)\\z"),
                                             QRegularExpression::DotMatchesEverythingOption);
    // A name with a separator lies in a folder inside the archive and is never a layer entry.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    QRegularExpressionMatch const m = kPattern.match(name);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    // toUInt fails on digit runs beyond the uint range, and numbers above INT_MAX are refused too.
    // For "layer007.png" n is 7, so stem and suffix are still written but the function returns
    // false because "007" differs from "7".
    uint const n = m.captured(1).toUInt(&ok, 10);
    if (!ok || n > uint(std::numeric_limits<int>::max()))
        return false;
    *stem = QStringLiteral("layer%1").arg(n);
    *suffix = m.captured(2);
    // Only the writer's own spelling of the number names a layer.
    return m.captured(1) == QString::number(n);
}

bool is_wet_line(QDomElement const& e)
{
    // Matched without regard to case; the writer writes "FLUID".
    return e.attribute(QStringLiteral("type")).compare(QLatin1String("fluid"), Qt::CaseInsensitive) == 0;
}

// A paper name from a file is used only as a plain file name.
QString safe_paper_name(QString const& name)
{
    // fileName drops any directory part, so "../x/Rough" becomes "Rough". Then control characters,
    // slashes, backslashes and colons are removed, and names that are empty or start with a dot
    // (including "." and "..") fall back to "paper".
    QString n = QFileInfo(name).fileName().trimmed();
    n.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f/\\\\:]")));
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..") || n.startsWith(QLatin1Char('.')))
        n = QStringLiteral("paper");
    return n.left(100);
}

void report_paper_refused()
{
    report_warning(QCoreApplication::translate(
        "FileFormatOsmel",
        "The artwork's paper is not a picture that can be used; the paper was left as it was."));
}

// The buffer, sized for a plane of that many pixels.
template <typename T> T* Scratch(std::vector<T>& plane, qint64 pixels)
{
    // Resizing the same vector for every entry keeps its allocation between planes of equal size.
    plane.resize(size_t(pixels));
    return plane.data();
}

// An amount of pigment beyond what painting deposits is a made-up one.
void CheckWetAlpha(std::vector<float> const& plane)
{
    // Written as a negated comparison so NaN, for which every comparison is false, is refused
    // along with values beyond kMaxWetAlpha.
    for (float v : plane)
        if (!(std::fabs(v) <= FileFormatOsmel::kMaxWetAlpha))
            throw std::runtime_error("Invalid wet alpha.");
}

// A paper picture is kept only when the wet-media engine will take it.
bool is_picture(QByteArray const& bytes)
{
    QImage image;
    QString error;
    // The decoded image is thrown away; only whether the engine accepts the bytes matters.
    return FluidEngine::DecodePaper(bytes, image, error);
}
} // namespace

FileFormatOsmel::FileFormatOsmel(PainterQtInterface* painter, Fluid* fluid)
    : mpPainter(painter)
    , mpFluid(fluid)
{}

// Layers are written in position order. Positions that hold no wet layer are skipped, but the
// "filename" still uses the position, so the layer numbers in the file can have gaps.
void FileFormatOsmel::WriteDescription(QTextStream& out)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    FluidParams& p = mpFluid->mParams;
    out << "<?xml version='1.0' encoding='UTF-8'?>\n";
    out << "<osmel_artwork version='" << app_version_number() << "'>\n";
    out << "\t<canvas" << Attr("width", float(canvas->GetWidth())) << Attr("height", float(canvas->GetHeight()))
        << Attr("units", canvas->GetUnits()) << Attr("safe_boundary", canvas->GetSafeMargin()) << "/>\n";
    // Only the paper's complete base name is stored: "/x/Rough.v2.png" gives "Rough.v2". SavePaper
    // later uses it to name the copy it makes.
    const QString paperName = QFileInfo(QString::fromStdString(p.mPaperFilename)).completeBaseName();
    // The paper colour is written as #AARRGGBB so its alpha survives.
    out << "\t<paper" << Attr("name", xml_escape(paperName))
        << Attr("bg_color", to_qcolor(p.mPaperColor).name(QColor::HexArgb)) << Attr("visibility", p.mPaperVisible ? 1 : 0)
        << Attr("texture_strength", p.renderPaperMultiplier) << "/>\n";
    out << "\t<layers>\n";
    const int count = layers->GetLayerCount();
    for (int pos = 0; pos < count; ++pos) {
        auto* layer = dynamic_cast<LayerFluid*>(layers->GetLayerAt(pos));
        if (!layer)
            continue;
        Image const* image = layer->GetImage();
        out << "\t\t<layer" << Attr("osmel_version", app_version_number()) << Attr("type", QStringLiteral("FLUID"))
            << Attr("width", image->GetWidth()) << Attr("height", image->GetHeight())
            << Attr("opacity", layer->GetOpacity()) << Attr("visibility", layer->IsVisible() ? 1 : 0)
            << Attr("blending_mode", FileFormatVelk::BlendingModeName(int(layer->GetBlendingMode())))
            << Attr("filename", QStringLiteral("layer%1.png").arg(pos))
            << Attr("name", xml_escape(QString::fromStdString(layer->GetName()))) << "/>\n";
    }
    out << "\t</layers>\n";
    out << "</osmel_artwork>\n";
}

// Every throw leaves the ArtworkZipWriter uncommitted, so a failed save keeps the previous file in
// place.
void FileFormatOsmel::Save(QString const& path, QImage& scratch)
{
    // Checked before the writer is created, so no temporary container is made.
    if (!mpFluid)
        throw std::runtime_error("Can not save a wet-media artwork: there is no wet-media simulation.");
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    ArtworkZipWriter zip(path);
    zip.WriteTextEntry(QStringLiteral("artwork.xml"), [this](QTextStream& out) { WriteDescription(out); });

    const int dotsPerMetre = DotsPerMetre(canvas->GetDpi());
    const int count = layers->GetLayerCount();
    for (int pos = 0; pos < count; ++pos) {
        auto* layer = dynamic_cast<LayerFluid*>(layers->GetLayerAt(pos));
        if (!layer)
            continue;
        zip.WritePicture(QStringLiteral("layer%1.png").arg(pos), layer->GetImage(), scratch, dotsPerMetre,
                         "Can not save layer image.");
        // Each plane holds one value per pixel of the layer's picture, the same count
        // LoadLayerData expects to read back.
        const int n = int(picture_pixels(layer));
        // Both entries share the loop; the first letter picks the float wet-alpha plane ("mida")
        // or the int flow plane.
        for (char const* plane : {"mida", "flow"}) {
            if (!zip.OpenEntry(QStringLiteral("layer%1_%2.dat").arg(pos).arg(QLatin1String(plane))))
                throw std::runtime_error("Can not add new image to the file.");
            try {
                if (plane[0] == 'm')
                    write_typed_array<float>(&zip.Entry(), layer->GetWetAlpha(), n);
                else
                    write_typed_array<int>(&zip.Entry(), layer->GetFlow(), n);
            } catch (std::exception const& e) {
                // Library errors are wrapped so the message says which step failed.
                throw std::runtime_error(std::string("Can not save layer data.\n\n") + e.what());
            }
            zip.CloseEntry();
        }
    }
    {
        // The canvas mutex is held for the whole time the canvas picture is being encoded.
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        zip.WritePicture(QStringLiteral("canvas.png"), canvas->GetImage(), scratch, dotsPerMetre,
                         "Can not save canvas image.");
    }
    if (!zip.OpenEntry(QStringLiteral("paper.png")))
        throw std::runtime_error("Can not add new image to the file.");
    {
        // The paper file's bytes are copied unchanged in 1 KiB blocks; a missing or unreadable
        // paper file fails the save.
        QFile paper(QString::fromStdString(mpFluid->mParams.mPaperFilename));
        if (!paper.open(QIODevice::ReadOnly))
            throw std::runtime_error("Can not open the paper file.");
        char block[1024];
        for (;;) {
            const qint64 got = paper.read(block, sizeof block);
            if (got < 0)
                throw std::runtime_error("Can not read the paper file.");
            if (got == 0)
                break;
            zip.Entry().write(block, got);
        }
    }
    zip.CloseEntry();
    // Checked once, after closing, so it covers the block writes of the paper entry.
    if (zip.EntryError() != 0)
        throw std::runtime_error("Can not write layer images to the file.");
    zip.Commit();
}

// The order is required: LoadLayerData finds its layers only through the mapping that LoadXml
// builds.
bool FileFormatOsmel::Load(QString const& path)
{
    if (!mpFluid) {
        report_warning(QStringLiteral("Can not open a wet-media artwork: there is no wet-media simulation."));
        return false;
    }
    if (!LoadXml(path))
        return false;
    if (!LoadLayerData(path))
        return false;
    LayerManager* layers = mpPainter->GetLayerManager();
    // LoadXml made each added layer current, so this is the last wet layer added; it is handed to
    // the engine only after its planes are filled.
    if (auto* current = dynamic_cast<LayerFluid*>(layers->GetCurrentLayer()))
        if (mpFluid->mpEngine)
            mpFluid->mpEngine->LoadFromLayer(current, layers);
    layers->UpdateCurrentLayer();
    return true;
}

// Clearing the mapping first stops a failed load from leaving layers of an earlier file for
// LoadLayerData.
bool FileFormatOsmel::LoadXml(QString const& path)
{
    mStemLayers.clear();
    if (!mpFluid)
        return false;
    QDomDocument document;
    if (!ReadArtworkXml(path, document))
        return false;
    QDomElement const root = document.documentElement();
    QDomElement const canvasElement = root.firstChildElement(QStringLiteral("canvas"));
    if (canvasElement.isNull())
        return false;
    QDomElement const layersElement = root.firstChildElement(QStringLiteral("layers"));
    // Before anything changes: numbers that no float holds, and layers that would not fit in
    // memory, refuse the whole file. A wet layer holds its picture and two planes of its size.
    CheckFloatNumbers(root, {"opacity", "texture_strength"});
    // Each wet line counts as three canvas images (picture and two planes). For a 4000×3000 canvas
    // that is 3 × 48,000,000 = 144,000,000 bytes per layer; other lines count 0. Both checks
    // throw.
    CheckLayerMemory(layersElement, LayerMemoryBudget(),
                     [bytes = 3.0 * CanvasImageBytes(mpPainter)](QDomElement const& e) {
                         return is_wet_line(e) ? bytes : 0.0;
                     });
    LayerManager* layers = mpPainter->GetLayerManager();
    {
        // When the attribute is missing the background is transparent black.
        QColor c(0, 0, 0, 0);
        const QString text = canvasElement.attribute(QStringLiteral("bg_color"));
        if (!text.isEmpty())
            c = QColor(text);
        layers->SetBackgroundColor(from_qcolor(c));
    }
    Image const* canvasImage = mpPainter->GetCanvas()->GetImage();
    const int cw = canvasImage->GetWidth(), ch = canvasImage->GetHeight();
    Layer* last = nullptr;
    for (QDomElement e = layersElement.firstChildElement(); !layersElement.isNull() && !e.isNull();
         e = e.nextSiblingElement()) {
        // Missing sizes default to the canvas size, so they pass. A wet line must match the canvas
        // exactly, since its planes are read at the layer's pixel count.
        const int w = string_to_int(e.attribute(QStringLiteral("width")), cw);
        const int h = string_to_int(e.attribute(QStringLiteral("height")), ch);
        if (!is_wet_line(e))
            continue;
        if (w <= 0 || h <= 0 || w != cw || h != ch)
            throw std::runtime_error("Invalid layer dimensions");
        // Each layer is appended on top and made current, so the stack keeps the file's order.
        const int position = layers->GetLayerCount();
        auto* layer = dynamic_cast<LayerFluid*>(layers->CreateNewLayer(LayerType::FLUID, ColorAuc(0, 0, 0, 0)));
        if (!layer)
            continue;
        layers->AddLayer(layer, position);
        layers->SetCurrentLayerByPosition(position, true);
        layer->SetOpacity(string_to_float(e.attribute(QStringLiteral("opacity")), 1.0f));
        layer->SetVisible(string_to_bool(e.attribute(QStringLiteral("visibility")), true));
        layer->GetParameters()
            .GetEnum(LayerParameterIds::BLENDING_MODE)
            ->SetValue(FileFormatVelk::BlendingModeFromName(e.attribute(QStringLiteral("blending_mode"))));
        layer->SetName(xml_unescape(e.attribute(QStringLiteral("name"))).toStdString());
        last = layer;
        // The line's picture name pairs this layer with its picture and planes.
        QString stem, suffix;
        // Only a picture name "layer<n>.png" pairs a layer, and only the first layer that names a
        // stem takes it. A layer without one keeps its fresh empty buffers, because neither the
        // scan nor the wet-alpha fallback touches it.
        if (split_layer_entry(e.attribute(QStringLiteral("filename")), &stem, &suffix) &&
            suffix == QLatin1String(".png") && !mStemLayers.contains(stem))
            mStemLayers.insert(stem, layer);
    }
    // Once for all the layers: a redraw per layer composes the whole stack each time.
    if (last)
        layers->UpdateLayer(last);
    // The paper settings go into the wet-media parameter table. The layers above are already added
    // when a missing paper element returns false.
    QDomElement const paper = root.firstChildElement(QStringLiteral("paper"));
    if (paper.isNull())
        return false;
    Parameters<Id::Enum>& table = mpFluid->mParams.GetParameters();
    {
        QColor c(0, 0, 0, 0);
        const QString text = paper.attribute(QStringLiteral("bg_color"));
        if (!text.isEmpty())
            c = QColor(text);
        if (auto* colour = dynamic_cast<ParameterColor*>(table.Get(Id::mPaperColor)))
            colour->SetValue(from_qcolor(c));
    }
    if (ParameterBool* visible = table.GetBool(Id::mPaperVisible))
        visible->SetValue(string_to_bool(paper.attribute(QStringLiteral("visibility")), true));
    if (ParameterFloat* strength = table.GetFloat(Id::renderPaperMultiplier))
        strength->SetValue(string_to_float(paper.attribute(QStringLiteral("texture_strength")), 1.0f));
    const QString name = xml_unescape(paper.attribute(QStringLiteral("name")));
    QByteArray bytes;
    bool tooLarge = false;
    // The paper is capped at kMaxPaperBytes. A missing or unreadable entry fails the load; an
    // oversized one only warns, and the load goes on.
    if (!ReadZipEntry(path, QStringLiteral("paper.png"), bytes, kMaxPaperBytes, &tooLarge)) {
        // An oversized paper is not taken; the artwork still loads.
        if (tooLarge)
            report_paper_refused();
        return tooLarge;
    }
    // The result is not checked: a paper that is refused or cannot be stored leaves the current
    // paper and lets the artwork load.
    SavePaper(bytes, name);
    return true;
}

// Stores paper bytes as a file in the Papers data folder, reusing any file with the same content,
// and points the paper-filename parameter at it.
bool FileFormatOsmel::SavePaper(QByteArray const& bytes, QString const& name)
{
    if (!mpFluid)
        return false;
    // Checked here as well, because callers can pass any bytes.
    if (bytes.size() > kMaxPaperBytes || !is_picture(bytes)) {
        report_paper_refused();
        return false;
    }
    const QString folderPath = data_location() + QStringLiteral("/Papers");
    QDir folder(folderPath);
    if (!folder.exists() && !QDir().mkpath(folderPath))
        return false;
    QString found;
    const QFileInfoList files = folder.entryInfoList(QDir::Files);
    for (QFileInfo const& info : files) {
        // Only files of the same size are compared. The read asks for one extra byte, so a file
        // that grew since the listing does not match.
        if (info.size() != bytes.size() || !info.isFile())
            continue;
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly) && f.read(bytes.size() + 1) == bytes) {
            found = info.filePath();
            break;
        }
    }
    if (found.isEmpty()) {
        const QString base = safe_paper_name(name);
        QString file;
        // New papers are named "<base> <n>.png" with the first free n, e.g. "Rough 1.png" and then
        // "Rough 2.png". When all numbers up to 99999 are taken, file stays empty and the save is
        // refused below.
        for (int n = 1; n < 100000; ++n) {
            const QString candidate = base + QStringLiteral(" %1.png").arg(n);
            if (!folder.exists(candidate)) {
                file = candidate;
                break;
            }
        }
        const QString target = QDir(folderPath).absoluteFilePath(file);
        // The new file lies in the Papers folder itself.
        const bool inside = !file.isEmpty() &&
                            QFileInfo(target).absolutePath() == QFileInfo(folderPath).absoluteFilePath();
        // QSaveFile writes beside the target and renames only on commit, so a failed write leaves
        // no partial paper behind.
        QSaveFile out(target);
        if (!inside || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
            report_warning(QCoreApplication::translate("FileFormatOsmel", "Unable to save the artwork's paper to %1")
                               .arg(app_name()));
            return false;
        }
        found = target;
    }
    // Stored as UTF-8, the same encoding Save reads back through QString::fromStdString.
    if (ParameterString* filename = mpFluid->mParams.GetParameters().GetString(Id::mPaperFilename))
        filename->SetValue(found.toUtf8().toStdString());
    return true;
}

// Fills the layers mapped by LoadXml from their entries, in archive order. Entries whose stem maps
// to no layer are skipped unopened. A later entry with the same stem and suffix overwrites an
// earlier one.
bool FileFormatOsmel::LoadLayerData(QString const& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    zip.setFileNameCodec("UTF-8");
    QSet<LayerFluid*> storedAlpha;
    std::vector<int> flowPlane;
    std::vector<float> alphaPlane;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        if (info.name == QLatin1String("artwork.xml") || info.name == QLatin1String("paper.png"))
            continue;
        QString stem, suffix;
        if (!split_layer_entry(info.name, &stem, &suffix))
            continue;
        LayerFluid* layer = mStemLayers.value(stem, nullptr);
        if (!layer)
            continue;
        const qint64 pixels = picture_pixels(layer);
        const bool picture = suffix == QLatin1String(".png");
        const bool flow = suffix == QLatin1String("_flow.dat"), mida = suffix == QLatin1String("_mida.dat");
        // The declared size is checked before a byte is inflated.
        const qint64 maxBytes = picture ? MaxPictureBytes(pixels) : 8 + pixels * 8;
        if ((picture || flow || mida) && info.uncompressedSize > quint64(maxBytes))
            throw std::runtime_error(EntryTooLargeMessage(info.name, maxBytes));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly) || entry.getZipError() != UNZ_OK)
            return false;
        if (picture) {
            // Reading one byte past the limit catches a stream that inflates to more than its
            // declared size.
            const QByteArray data = entry.read(maxBytes + 1);
            if (entry.getZipError() != UNZ_OK || data.size() > maxBytes)
                return false;
            RequirePng(data, info.name);
            int dotsPerMetre = 0;
            if (!LoadLayerImage(layer, data, &dotsPerMetre))
                return false;
            // Each picture that carries a resolution sets the canvas dpi, so the last such picture
            // in the archive wins.
            if (dotsPerMetre > 0)
                mpPainter->GetCanvas()->SetDpi(DotsPerInch(dotsPerMetre));
        } else if (flow || mida) {
            // Read aside and taken whole, so a plane that is refused leaves the layer's as it was.
            try {
                // The plane is read in full into the scratch buffer. A short read throws, which
                // refuses the whole file rather than half-filling a layer.
                const int read =
                    flow ? read_typed_array<int>(&entry, Scratch(flowPlane, pixels), int(pixels))
                         : read_typed_array<float>(&entry, Scratch(alphaPlane, pixels), int(pixels));
                if (read != int(pixels))
                    throw std::runtime_error("Incomplete data read.");
                if (mida)
                    CheckWetAlpha(alphaPlane);
            } catch (std::exception const& e) {
                throw std::runtime_error(std::string("Unable to load the data layer.\n\n") + e.what());
            }
            if (entry.getZipError() != UNZ_OK)
                return false;
        }
        // The plane is copied into the layer only after its entry ended cleanly with nothing left
        // over.
        if (!FinishEntry(entry))
            return false;
        if (flow)
            std::copy(flowPlane.begin(), flowPlane.end(), layer->GetFlow());
        if (mida) {
            std::copy(alphaPlane.begin(), alphaPlane.end(), layer->GetWetAlpha());
            storedAlpha.insert(layer);
        }
    }
    if (!FinishZip(zip))
        return false;
    // Once the scan is done: a wet layer without a stored plane takes it from its picture.
    for (LayerFluid* layer : mStemLayers)
        if (!storedAlpha.contains(layer))
            layer->InitWetAlphaFromImage(mpFluid->mpEngine);
    return true;
}

// Bounded by the layer's own pixel count, so a picture declaring more than four times that is
// refused before it is decoded.
bool FileFormatOsmel::LoadLayerImage(LayerFluid* layer, QByteArray const& bytes, int* dotsPerMetre)
{
    return DecodeLayerPicture(bytes, picture_pixels(layer), layer->GetImage(), dotsPerMetre);
}
