/*
 * Saves and loads the strand artwork as a zip. Save writes the XML description, then a PNG for
 * each LayerBitmap in the stack, then the canvas picture, and commits only if no entry failed.
 * Load must run LoadXml before LoadLayerImages: LoadXml checks the description, appends one bitmap
 * layer per element and records in mPictureLayers which picture entry belongs to which new layer.
 * LoadLayerImages then decodes only the entries found in that map. LoadEditorPath fills an
 * EditorPath from a stroke-path element, taking its parameter sets from the painter's strand brush
 * and throwing std::runtime_error on any refused value.
 */
#include "common/painter/files/file_format_velk.h"

#include "common/painter/app/app_info.h"
#include "common/painter/base/float_to_int.h"
#include "common/painter/base/value_helpers.h"
#include "common/painter/core/mouse.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/color_mix_mode.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/layers/layer.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/editor_path.h"
#include "common/painter/view/canvas.h"

#include <QDomDocument>
#include <QMutexLocker>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <limits>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <stdexcept>

namespace
{
// Builds " name='value'" with a leading space so calls can be chained after a tag name; for
// example Attr("width", "640") gives " width='640'". The value goes in as given, and the layer
// name is escaped by its caller before it arrives here.
QString Attr(char const* name, QString const& value)
{
    return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("='") + value + QLatin1Char('\'');
}

QString Attr(char const* name, int value)
{
    return Attr(name, QString::number(value));
}

// Uses the allocated size rather than the visible size, and returns at least 1, so an empty
// allocation still yields a positive pixel count for the byte limits built from it.
qint64 picture_pixels(LayerBitmap const* layer)
{
    Image const* target = layer->GetImage();
    return std::max<qint64>(qint64(target->GetAllocatedWidth()) * target->GetAllocatedHeight(), 1);
}

// GetChildElement may throw or return a null element; both end in this reader's own message, such
// as "Load(): error: missing <points> tag" for an absent points element.
QDomElement required(QDomNode const& parent, QString const& name)
{
    QDomElement e;
    try {
        e = FileFormat::GetChildElement(parent, name);
    } catch (std::runtime_error const&) {
        // This reader's messages name it.
    }
    if (e.isNull())
        throw std::runtime_error(("Load(): error: missing <" + name + "> tag").toStdString());
    return e;
}

// A number of the stroke path; one that no finite float holds refuses the path.
float attr_float(QDomElement const& e, char const* name, float fallback)
{
    QString const text = e.attribute(QLatin1String(name));
    // Text refused by is_unusable_float_text throws and names the attribute and tag; other text
    // goes to string_to_float with the fallback.
    if (is_unusable_float_text(text))
        throw std::runtime_error(
            QStringLiteral("Load(): error: invalid number '%1' in attribute '%2' of <%3>")
                .arg(text, QLatin1String(name), e.tagName())
                .toStdString());
    return string_to_float(text, fallback);
}

// A pointer position, truncated toward zero; one that no int holds refuses the path.
int attr_truncated(QDomElement const& e, char const* name)
{
    float const v = attr_float(e, name, 0.0f);
    // Checked before the cast because converting a float that no int holds into an int is
    // undefined behaviour. Truncation goes toward zero: 12.9 gives 12 and -3.7 gives -3.
    if (!truncates_to_int(double(v)))
        throw std::runtime_error(
            QStringLiteral("Load(): error: number '%1' in attribute '%2' of <%3> is out of range")
                .arg(e.attribute(QLatin1String(name)), QLatin1String(name), e.tagName())
                .toStdString());
    return int(v);
}

// QColor parses names such as "#ff0000" or "red"; empty or unparseable text gives white.
QColor colour_or_white(QString const& text)
{
    QColor c(text);
    return c.isValid() ? c : QColor(Qt::white);
}

// Each child element's "name" is looked up in the table and its "value" is applied. An unknown
// name is skipped or throws, depending on unknownFails, and a value the parameter refuses always
// throws.
template <typename IdEnum>
void read_values(Parameters<IdEnum>& table, QDomElement const& list, bool unknownFails)
{
    for (QDomElement p = list.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        const std::string name = p.attribute(QStringLiteral("name")).toUtf8().toStdString();
        const std::string value = p.attribute(QStringLiteral("value")).toUtf8().toStdString();
        Parameter* found = nullptr;
        // ForEach has no early exit, so the !found test keeps the first parameter with a matching
        // name.
        table.ForEach([&](IdEnum, Parameter* q) {
            if (!found && q->GetName() == name)
                found = q;
        });
        if (!found) {
            if (unknownFails)
                throw std::runtime_error("parameter with name '" + name + "' not found");
            continue;
        }
        if (!found->ValueFromString(value))
            throw std::runtime_error("invalid value '" + value + "' for parameter '" + name + "'");
    }
}
} // namespace

FileFormatVelk::FileFormatVelk(PainterQtInterface* painter)
    : mpPainter(painter)
{}

// Out-of-range modes, for example -1 or one past LUMINOSITY, are written as the name of mode 0.
QString FileFormatVelk::BlendingModeName(int mode)
{
    if (mode < 0 || mode > int(ColorMixMode::LUMINOSITY))
        mode = 0;
    return QString::fromStdString(ColorMixMode::ToString(ColorMixMode::Enum(mode)));
}

// A linear search over the same range as BlendingModeName; an unknown name yields 0, so a file
// with a foreign mode name loads with mode 0.
int FileFormatVelk::BlendingModeFromName(QString const& name)
{
    for (int mode = 0; mode <= int(ColorMixMode::LUMINOSITY); ++mode) {
        if (name == BlendingModeName(mode))
            return mode;
    }
    return 0;
}

// Only layers whose type is BITMAP get a line, and the picture name uses the position in the whole
// stack. With bitmap layers at 0 and 2, the lines name layer0.png and layer2.png, the same names
// Save gives their pictures.
void FileFormatVelk::WriteDescription(QTextStream& out)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    out << "<?xml version='1.0' encoding='UTF-8'?>\n";
    out << "<velk_painter_artwork version='" << app_version_number() << "'>\n";
    out << "\t<canvas" << Attr("width", canvas->GetWidth()) << Attr("height", canvas->GetHeight())
        << Attr("units", canvas->GetUnits()) << Attr("safe_boundary", canvas->GetSafeMargin()) << "/>\n";
    out << "\t<layers>\n";
    const int count = layers->GetLayerCount();
    for (int p = 0; p < count; ++p) {
        Layer* layer = layers->GetLayerAt(p);
        if (!layer || layer->GetType() != LayerType::BITMAP)
            continue;
        Image const* image = static_cast<LayerBitmap*>(layer)->GetImage();
        out << "\t\t<layer" << Attr("velk_version", app_version_number()) << Attr("type", "BITMAP")
            << Attr("width", image->GetWidth()) << Attr("height", image->GetHeight())
            << Attr("opacity", QString::number(double(layer->GetOpacity()), 'g', 6))
            << Attr("visibility", layer->IsVisible() ? 1 : 0)
            << Attr("blending_mode", BlendingModeName(int(layer->GetBlendingMode())))
            << Attr("filename", QStringLiteral("layer%1.png").arg(p))
            << Attr("name", xml_escape(QString::fromStdString(layer->GetName()))) << "/>\n";
    }
    out << "\t</layers>\n";
    out << "</velk_painter_artwork>\n";
}

void FileFormatVelk::Save(QString const& path, QImage& scratch)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    ArtworkZipWriter zip(path);
    // The description is the first entry; the pictures follow.
    zip.WriteTextEntry(QStringLiteral("artwork.xml"), [this](QTextStream& out) { WriteDescription(out); });

    // Converted once and stored in every picture, so loading can restore the canvas resolution
    // from any of them.
    const int dotsPerMetre = DotsPerMetre(canvas->GetDpi());
    const int count = layers->GetLayerCount();
    for (int p = 0; p < count; ++p) {
        auto* bitmap = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(p));
        if (!bitmap)
            continue;
        zip.WritePicture(QStringLiteral("layer%1.png").arg(p), bitmap->GetImage(), scratch, dotsPerMetre,
                         "Can not save layer image.");
    }
    {
        // The canvas image is read under the canvas mutex, which is held only while this one entry
        // is written.
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        zip.WritePicture(QStringLiteral("canvas.png"), canvas->GetImage(), scratch, dotsPerMetre,
                         "Can not save canvas image.");
    }
    // Entry errors are checked once after all the pictures, so nothing is committed if any of them
    // failed.
    if (zip.EntryError() != 0)
        throw std::runtime_error("Can not write layer images to the file.");
    zip.Commit();
}

bool FileFormatVelk::Load(QString const& path)
{
    // LoadXml fills mPictureLayers, which LoadLayerImages needs, so the order cannot be swapped.
    // The current layer is updated only after both steps succeed.
    if (!LoadXml(path))
        return false;
    if (!LoadLayerImages(path))
        return false;
    mpPainter->GetLayerManager()->UpdateCurrentLayer();
    return true;
}

bool FileFormatVelk::LoadXml(QString const& path)
{
    // Cleared so that names from an earlier load cannot pair pictures with stale layers.
    mPictureLayers.clear();
    QDomDocument document;
    if (!ReadArtworkXml(path, document))
        return false;
    QDomElement const layersElement = document.documentElement().firstChildElement(QStringLiteral("layers"));
    if (layersElement.isNull())
        return false;
    // Before anything changes: numbers no float holds, and layers that would not fit in memory,
    // refuse the whole file.
    CheckFloatNumbers(layersElement, {"opacity"});
    // Every element is charged the canvas image size, since each one becomes a bitmap layer of the
    // canvas size.
    CheckLayerMemory(layersElement, LayerMemoryBudget(),
                     [bytes = CanvasImageBytes(mpPainter)](QDomElement const&) {
                         return bytes; // every element becomes a bitmap layer
                     });
    LayerManager* layers = mpPainter->GetLayerManager();
    Layer* last = nullptr;
    for (QDomElement e = layersElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // The position is the current count, so each new layer is appended on top in file order
        // and then made current.
        const int position = layers->GetLayerCount();
        Layer* layer = layers->CreateNewLayer(LayerType::BITMAP, ColorAuc(0, 0, 0, 0));
        // A layer that cannot be created is skipped, and the picture its line names then finds no
        // layer.
        if (!layer)
            continue;
        layers->AddLayer(layer, position);
        layers->SetCurrentLayerByPosition(position, true);
        // Missing or unreadable attributes fall back to opacity 1, visible, and blending mode 0.
        layer->SetOpacity(string_to_float(e.attribute(QStringLiteral("opacity")), 1.0f));
        layer->SetVisible(string_to_bool(e.attribute(QStringLiteral("visibility")), true));
        layer->GetParameters()
            .GetEnum(LayerParameterIds::BLENDING_MODE)
            ->SetValue(BlendingModeFromName(e.attribute(QStringLiteral("blending_mode"))));
        layer->SetName(xml_unescape(e.attribute(QStringLiteral("name"))).toStdString());
        last = layer;
        // Only a whole picture name of this archive's kind pairs a picture with this layer.
        const QString file = e.attribute(QStringLiteral("filename"));
        int n = -1;
        // When two lines name the same picture, for example both "layer3.png", the first layer
        // keeps it and the later one stays empty.
        if (ParseLayerEntryName(file, QStringLiteral(".png"), &n) && !mPictureLayers.contains(file))
            mPictureLayers.insert(file, layer);
    }
    // Once for all the layers: a redraw per layer composes the whole stack each time.
    if (last)
        layers->UpdateLayer(last);
    return true;
}

bool FileFormatVelk::LoadLayerImages(QString const& path)
{
    // Entries are visited in archive order; those absent from the map, such as artwork.xml and
    // canvas.png, are skipped.
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    zip.setFileNameCodec("UTF-8");
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        auto found = mPictureLayers.constFind(info.name);
        if (found == mPictureLayers.constEnd())
            continue;
        auto* layer = dynamic_cast<LayerBitmap*>(found.value());
        if (!layer)
            throw std::runtime_error(
                QStringLiteral("File '%1' should be loaded to layer at position %2, but it is not a bitmap layer!")
                    .arg(info.name)
                    .arg(mpPainter->GetLayerManager()->GetLayerCount())
                    .toStdString());
        // The declared size is checked before a byte is inflated.
        const qint64 maxBytes = MaxPictureBytes(picture_pixels(layer));
        if (info.uncompressedSize > quint64(maxBytes))
            throw std::runtime_error(EntryTooLargeMessage(info.name, maxBytes));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly) || entry.getZipError() != UNZ_OK)
            return false;
        // Reading one byte beyond the limit catches an entry whose header understates its size: a
        // read longer than maxBytes rejects the entry.
        const QByteArray data = entry.read(maxBytes + 1);
        if (entry.getZipError() != UNZ_OK || data.size() > maxBytes)
            return false;
        RequirePng(data, info.name);
        int dotsPerMetre = 0;
        if (!LoadLayerImage(layer, data, &dotsPerMetre))
            return false;
        // Zero means the picture carried no resolution. When several pictures carry one, the last
        // picture decoded sets the canvas dpi.
        if (dotsPerMetre > 0)
            mpPainter->GetCanvas()->SetDpi(DotsPerInch(dotsPerMetre));
        if (!FinishEntry(entry))
            return false;
    }
    return FinishZip(zip);
}

bool FileFormatVelk::LoadLayerImage(LayerBitmap* layer, QByteArray const& bytes, int* dotsPerMetre)
{
    // The decoder allocates the whole picture first: more than four times the layer is refused.
    return DecodeLayerPicture(bytes, picture_pixels(layer), layer->GetImage(), dotsPerMetre);
}

bool FileFormatVelk::LoadEditorPath(EditorPath* path, QDomElement const& e, int version)
{
    // A null element means there is no stroke path, so the call succeeds and leaves path
    // unchanged.
    if (e.isNull())
        return true;
    BrushVelk* brush = mpPainter ? mpPainter->GetBrushVelk() : nullptr;
    // The stored values are read into the strand brush's parameter sets: without one there is
    // nothing to read them into.
    if (!brush)
        throw std::runtime_error("Load(): error: a stroke path needs the strand brush, and there is none");
    path->mViewportScale = attr_float(e, "viewport_scale", 1.0f);

    QDomElement const strands = required(e, QStringLiteral("first_frame_string"));
    int i = 0;
    // At most StringVec::SLOTS children are read; extra ones are ignored, and slots beyond the
    // last child keep their earlier values.
    for (QDomElement s = strands.firstChildElement(); !s.isNull() && i < StringVec::SLOTS;
         s = s.nextSiblingElement(), ++i) {
        StringVec& v = *path->mpFirstFrameString;
        v.x[i] = attr_float(s, "x", 0.0f);
        v.y[i] = attr_float(s, "y", 0.0f);
        v.vx[i] = attr_float(s, "vx", 0.0f);
        v.vy[i] = attr_float(s, "vy", 0.0f);
        v.m[i] = attr_float(s, "m", 0.0f);
    }

    QDomElement const mouseElement = required(e, QStringLiteral("first_frame_mouse"));
    // Built locally and copied over whole, so a throw while reading its elements leaves the path's
    // stored mouse unchanged.
    Mouse mouse;
    mouse.SetButton(string_to_int(mouseElement.attribute(QStringLiteral("button_pressed")), 1));
    QDomElement const prev = required(mouseElement, QStringLiteral("pos_prev"));
    mouse.SetPosition(attr_float(prev, "x", 0.0f), attr_float(prev, "y", 0.0f));
    QDomElement const pos = required(mouseElement, QStringLiteral("pos"));
    mouse.SetPosition(attr_float(pos, "x", 0.0f), attr_float(pos, "y", 0.0f));
    QDomElement const press = required(mouseElement, QStringLiteral("pos_press"));
    mouse.SetPressPosition(attr_truncated(press, "x"), attr_truncated(press, "y"));
    QDomElement const release = required(mouseElement, QStringLiteral("pos_release"));
    mouse.SetReleasePosition(attr_truncated(release, "x"), attr_truncated(release, "y"));
    *path->mpFirstFrameMouse = mouse;

    path->mStringSeed = string_to_int(required(e, QStringLiteral("string_seed")).text(), 0);

    QDomElement const points = required(e, QStringLiteral("points"));
    // The points are appended to whatever mPoints already holds. Missing attributes default to
    // is_snap true, mbut 2 and type 2.
    for (QDomElement p = points.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
        EditorPathPoint point;
        point.isHelper = string_to_bool(p.attribute(QStringLiteral("is_helper")), false);
        point.isSnap = string_to_bool(p.attribute(QStringLiteral("is_snap")), true);
        point.mbut = string_to_int(p.attribute(QStringLiteral("mbut")), 2);
        point.type = string_to_int(p.attribute(QStringLiteral("type")), 2);
        point.pressure = attr_float(p, "pressure", 0.0f);
        point.y = attr_float(p, "y", 0.0f);
        point.x = attr_float(p, "x", 0.0f);
        path->mPoints.push_back(point);
    }
    // The angles are computed from the finished point list before the spline is built from it.
    path->ComputePointAngles();
    path->ComputeCornerAngles();
    EditorPath::BuildSpline(11, path->mPoints, &path->mSpline, 0);
    // Points that each fit a float may still lie too far apart for the curve through them.
    for (Coord2d<float> const& c : path->mSpline) {
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) {
            path->mSpline.clear();
            throw std::runtime_error("Load(): error: the points of the stroke path lie out of range");
        }
    }

    QDomElement const params = required(e, QStringLiteral("paint_params"));
    QDomElement const palette = required(params, QStringLiteral("palette"));
    // When a single colour is used the gradient stays transparent black, and when the gradient is
    // used the colour stays an invalid QColor.
    Gradient gradient(QColor(0, 0, 0, 0));
    QColor colour;
    const bool useGradient =
        palette.attribute(QStringLiteral("type")).compare(QLatin1String("gradient"), Qt::CaseInsensitive) == 0;
    if (useGradient) {
        QDomElement const g = required(palette, QStringLiteral("gradient"));
        gradient.mUseTiming = string_to_bool(g.attribute(QStringLiteral("usetime")), false);
        gradient.mTimeValue = attr_float(g, "timeval", 0.0f);
        int stop = 0;
        // Stops beyond the gradient's colour count are ignored.
        for (QDomElement s = g.firstChildElement(); !s.isNull() && stop < int(gradient.mColors.size());
             s = s.nextSiblingElement(), ++stop) {
            gradient.SetColor(stop, colour_or_white(s.attribute(QStringLiteral("val"))));
            gradient.SetColorActive(stop, string_to_bool(s.attribute(QStringLiteral("active")), false));
        }
    } else {
        colour = colour_or_white(required(palette, QStringLiteral("color")).attribute(QStringLiteral("val")));
    }
    // Init takes the brush's parameter sets as the base, and the stored values below are read over
    // it, so read_values must come after this call.
    path->mPaintParams.Init(&brush->mParameters, &brush->mStrings.mParameters, &gradient, colour, useGradient);

    // Unknown brush parameters are skipped, but an unknown strands parameter throws.
    read_values(path->mPaintParams.mBrushParameters, required(params, QStringLiteral("brush")), false);
    read_values(path->mPaintParams.mStringsParameters, required(params, QStringLiteral("strings")), true);
    // For files before version 400, the PART_NUM value that read_values has already set is
    // replaced by the stored number plus one; a stored "3" becomes 4.
    if (version < 400) {
        ParameterInt* partNum = path->mPaintParams.mStringsParameters.GetInt(StringsParameterIds::PART_NUM);
        QDomElement const strings = required(params, QStringLiteral("strings"));
        for (QDomElement p = strings.firstChildElement(); !p.isNull(); p = p.nextSiblingElement()) {
            if (p.attribute(QStringLiteral("name")) != QLatin1String("StringsParameterIds::PART_NUM"))
                continue;
            QString const value = p.attribute(QStringLiteral("value"));
            int const stored = string_to_int(value, 1);
            // The older files count one fewer; the count after the largest int is none.
            if (stored == std::numeric_limits<int>::max())
                throw std::runtime_error(
                    ("invalid value '" + value + "' for parameter 'StringsParameterIds::PART_NUM'")
                        .toStdString());
            partNum->SetValue(stored + 1);
        }
    }
    // Every failure before this point throws, so reaching the end always returns true.
    return true;
}
