/*
 * Saves and loads an artwork as a zip. Its artwork.xml entry describes the canvas, the layers
 * (with the light-field parameters, keyframes and palette of each Kestra layer), the timeline and
 * the final render settings; PNG entries hold the layer pictures and the canvas. Save writes the
 * description before the pictures and commits the zip last. Load runs four steps in order, each
 * reading artwork.xml again: SetupLayers checks the file and creates the layers, LoadLayerImages
 * fills them by position, LoadTimeline sets the frame range, and LoadFinalRenderSettings updates
 * the stored render settings. Bad values throw std::runtime_error; missing parts mostly return
 * false.
 */
#include "halvane/files/file_format_kestra.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"
#include "common/painter/base/diagnostics.h"
#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_color.h"
#include "common/painter/base/parameter_coord2.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/core/painter_qt_interface.h"
#include "common/painter/image/image.h"
#include "common/painter/image/image_conversions.h"
#include "common/painter/image/image_effects_tint_direction.h"
#include "common/painter/image/image_one_frame.h"
#include "common/painter/image/palette.h"
#include "common/painter/layers/layer_bitmap.h"
#include "common/painter/layers/layer_manager.h"
#include "common/painter/view/canvas.h"
#include "common/qt/app/main_window.h"
#include "common/qt/widgets/message_helpers.h"
#include "halvane/lightfield/editor/kestra_field_editor.h"
#include "common/painter/animation/animation.h"
#include "common/painter/base/functor_call.h"
#include "common/painter/animation/final_render_settings.h"
#include "common/painter/base/value_helpers.h"
#include "halvane/lightfield/kestra_fields.h"
#include "halvane/lightfield/layer_kestra.h"

#include <QDir>
#include <QDomDocument>
#include <QFileInfo>
#include <QImage>
#include <QMutexLocker>
#include <QTextStream>
#include <array>
#include <cmath>
#include <quazip/quazipfileinfo.h>
#include <stdexcept>
#include <vector>

namespace
{

using FieldIds = KestraFieldsParameterIds;
using BrushIds = KestraBrushParameterIds;

QString Tabs(int n)
{
    // n tab characters, the indent depth of the element being written.
    return QString(n, QLatin1Char('\t'));
}

// " name='value'"
QString Attr(char const* name, QString const& value)
{
    // The value goes in as given; callers that write free text escape it first, with EscapeText or
    // xml_escape.
    return QLatin1Char(' ') + QLatin1String(name) + QLatin1String("='") + value + QLatin1Char('\'');
}

QString Attr(char const* name, int value)
{
    return Attr(name, QString::number(value));
}

QString AttrF(char const* name, float value)
{
    // Floats go through FloatText, so a saved value reads back exactly.
    return Attr(name, FileFormatKestra::FloatText(value));
}

QString AttrB(char const* name, bool value)
{
    return Attr(name, FileFormatKestra::BoolText(value));
}

QString ColorName(ColorAuc const& color)
{
    return to_qcolor(color).name();
}

// A stored number scaled for the canvas; a product that overflows is as bad as a stored infinity.
float Scaled(QString const& text, float scale)
{
    // For example, "1e38" at a sampling of 8 gives 8e38, which is beyond the float range, and
    // throws just as "inf" would.
    float const v = string_to_float(text, 0.0f) * scale;
    if (!std::isfinite(v))
        throw std::runtime_error("Invalid number '" + text.toStdString() + "'.");
    return v;
}

// One animatable field parameter: its id, the name written as the <param> id, and the number of
// values each of its keyframes holds.
struct FieldParam
{
    FieldIds::Enum id;
    char const* name;
    int components;
};

// The order in which the <param> elements are written. On load, an unknown id falls back to the
// first entry, POS.
const std::array<FieldParam, 4> kFieldParams = {{
    {FieldIds::FIELD_POS, "POS", 2},
    {FieldIds::FIELD_MASS, "MASS", 1},
    {FieldIds::FIELD_DIST_Z, "DIST_Z", 1},
    {FieldIds::FIELD_DIST_LENGTH, "DIST_LENGTH", 1},
}};

// The keyframes of a parameter, without creating a track.
KeyframeTrack const* FindTrack(Parameter* parameter)
{
    Animation* animation = Animation::Instance();
    // Uses find rather than operator[], so looking up a parameter that is not animated adds
    // nothing to the animation.
    auto const it = animation->mKeyframes.find(parameter);
    return it == animation->mKeyframes.end() ? nullptr : &it->second;
}

QString TargetColorText(int value)
{
    // Any other value is written as NONE; SetupKestraLayer maps the same three names back.
    switch (value) {
    case PaletteGradientTargetColor::BLACK:
        return QStringLiteral("BLACK");
    case PaletteGradientTargetColor::WHITE:
        return QStringLiteral("WHITE");
    default:
        return QStringLiteral("NONE");
    }
}

int IndexOf(QString const& text, std::initializer_list<char const*> names)
{
    int i = 0;
    for (char const* n : names) {
        if (text == QLatin1String(n))
            return i;
        ++i;
    }
    // An unknown or missing name gives 0, the first in the list: with {"UP", "DOWN", ...}, "DOWN"
    // gives 1 and "" gives 0.
    return 0;
}

// The folder the artwork file lies in, links resolved; the file itself need not exist yet.
QString ArtworkFolder(QString const& path)
{
    // canonicalFilePath is empty when the folder does not exist; RelativeRenderPath then leaves
    // render paths absolute.
    return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
}

QColor ColorOrWhite(QString const& name)
{
    QColor c;
    c.setNamedColor(name);
    // A missing or unreadable colour name loads as white.
    return c.isValid() ? c : QColor(Qt::white);
}

// The attributes that the program writes as floats, wherever they stand.
const char* const kFloatAttributes[] = {
    "sampling",    "width",          "height",      "opacity",     "tint_strength", "glow_strength",
    "glow_radius", "blur_radius",    "grad_coeff1", "grad_coeff2", "grad_norm_max", "variations_scale",
    "wave_length", "wave_amplitude", "x",           "y",           "mass",          "dist_z",
    "dist_leng",   "timeval",        "tight",       "crf",         "fps",
};

} // namespace

FileFormatKestra::FileFormatKestra(PainterQtInterface* painter)
    : mpPainter(painter)
{}

QString FileFormatKestra::GetExtension()
{
    return QStringLiteral("hlv");
}

QString FileFormatKestra::FloatText(float value)
{
    // inf and nan have no shortest form, so they are written as Qt prints them at six digits.
    if (!std::isfinite(value))
        return QString::number(double(value), 'g', 6);
    // The fewest digits that read back to the same float, so a value that is loaded again is the
    // value saved (six digits would bring a mass of 1234567 back as 1234570). Nine always suffice;
    // from six on, every value that six digits hold is written as it always was.
    for (int precision = 6; precision < 9; ++precision) {
        // For example, 0.1f reads back from "0.1" at six digits, so the loop stops there.
        QString const text = QString::number(double(value), 'g', precision);
        bool ok = false;
        // ok is checked as well, since a failed parse returns 0.
        if (text.toFloat(&ok) == value && ok)
            return text;
    }
    return QString::number(double(value), 'g', 9);
}

QString FileFormatKestra::EscapeText(QString const& text)
{
    QString out;
    out.reserve(text.size());
    // Each of the five XML-reserved characters becomes its entity and everything else is copied,
    // so a<b becomes a&lt;b.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString FileFormatKestra::RelativeRenderPath(QString const& artworkFolder, QString const& renderPath,
                                             bool* relative)
{
    QString folder = artworkFolder;
    // Trailing slashes are removed, but a lone "/" stays, so the root can still contain paths.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    *relative = false;
    // With no folder, or a path not under the folder, the path comes back unchanged and marked
    // absolute.
    if (folder.isEmpty() || !renderPath.startsWith(folder))
        return renderPath;
    // Only on a separator boundary: /a/art2 does not lie inside /a/art.
    QString rest = renderPath.mid(folder.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('/')))
        return renderPath;
    // For example, folder /a/art and path /a/art/renders/out give renders/out. Folder / and path
    // /x give x, accepted because the folder itself ends with the separator. /a/art itself gives
    // an empty relative path.
    if (rest.startsWith(QLatin1Char('/')))
        rest.remove(0, 1);
    *relative = true;
    return rest;
}

void FileFormatKestra::CheckLayerMemory(QDomElement const& layersElement, int width, int height,
                                        uint64_t budget)
{
    // Four bytes a pixel for each full-size image of a layer: a bitmap layer holds its pixels, a
    // light-field layer its tint image besides.
    double const image = 4.0 * std::max(width, 0) * std::max(height, 0);
    // Computed in doubles, so 4 x width x height cannot overflow: at 1920x1080 a bitmap layer
    // costs 8,294,400 bytes and a Kestra layer twice that. Other types cost nothing, as
    // SetupLayers skips them.
    FileFormat::CheckLayerMemory(layersElement, budget, [image](QDomElement const& e) {
        QString const type = e.attribute(QStringLiteral("type"));
        if (type.compare(QLatin1String("bitmap"), Qt::CaseInsensitive) == 0)
            return image;
        if (type.compare(QLatin1String("kestra"), Qt::CaseInsensitive) == 0)
            return 2.0 * image;
        return 0.0;
    });
}

int FileFormatKestra::SafeBoundary(QDomElement const& canvasElement, int width, int height)
{
    QString const text = canvasElement.attribute(QStringLiteral("safe_boundary"));
    // An absent attribute means no safe band.
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // Doubling in 64 bits keeps a huge margin from overflowing. For example, with a width of 100 a
    // margin of 49 passes (98 < 100) and 50 throws.
    int const margin = text.toInt(&ok);
    // Some of the artwork must be left inside the band on both axes.
    if (!ok || margin < 0 || qint64(margin) * 2 >= qint64(width) || qint64(margin) * 2 >= qint64(height))
        throw std::runtime_error(QStringLiteral("Invalid safe boundary '%1'.").arg(text).toStdString());
    return margin;
}

bool FileFormatKestra::IsKnownSampling(float sampling)
{
    // Exact float comparisons; a stored "2.0" parses to exactly 2.
    return sampling == 1.0f || sampling == 2.0f || sampling == 3.0f || sampling == 4.0f || sampling == 8.0f;
}

void FileFormatKestra::CheckNumbers(QDomDocument const& document)
{
    // Every listed attribute anywhere in the document, and the items of each keyframe's <values>,
    // go through CheckFloatNumbers.
    QDomElement const root = document.documentElement();
    CheckFloatNumbers(root,
                      std::vector<char const*>(std::begin(kFloatAttributes), std::end(kFloatAttributes)),
                      "values", "a keyframe value");
    QDomElement const canvas = root.firstChildElement(QStringLiteral("canvas"));
    bool ok = false;
    float const sampling = canvas.attribute(QStringLiteral("sampling")).toFloat(&ok);
    // A missing or unparsable sampling passes here; SetupLayers then uses a factor of 1.
    if (ok && !IsKnownSampling(sampling))
        throw std::runtime_error(QStringLiteral("Invalid sampling factor '%1'.")
                                     .arg(canvas.attribute(QStringLiteral("sampling")))
                                     .toStdString());
}

void FileFormatKestra::WriteKestraLayer(QTextStream& out, KestraFields const& fields, Palette* palette)
{
    // set holds the parameters of the whole layer and brush the brush parameters; both are only
    // read here.
    Parameters<FieldIds::Enum> const& set = *fields.mpParameters;
    Parameters<BrushIds::Enum> const& brush = *fields.mpBrushParameters;
    auto paletteFloat = [&](PaletteParameterIds::Enum id) {
        // Without a palette, the gradient coefficients are written as 0.
        return palette ? palette->mParameters.GetFloat(id)->GetValue() : 0.0f;
    };
    // If the set has no tint colour parameter, the colour is written as #000000.
    ParameterColor const* tintColor = static_cast<ParameterColor const*>(set.Get(FieldIds::TINT_COLOR));

    // variations_type writes enum value 1 as UNIFORM and any other value as RANDOM, matching the
    // list SetupKestraLayer reads it back with (RANDOM 0, UNIFORM 1).
    out << Tabs(3) << "<fields" << Attr("count", set.GetInt(FieldIds::COUNT)->GetValue())
        << AttrF("opacity", set.GetFloat(FieldIds::OPACITY)->GetValue())
        << Attr("target_iterations", set.GetInt(FieldIds::TARGET_ITERATIONS)->GetValue())
        << AttrB("do_tint", set.GetBool(FieldIds::DO_TINT)->GetValue())
        << AttrB("do_glow", set.GetBool(FieldIds::DO_GLOW)->GetValue())
        << AttrF("tint_strength", set.GetFloat(FieldIds::TINT_STRENGTH)->GetValue())
        << Attr("tint_color", tintColor ? ColorName(tintColor->GetValue()) : QStringLiteral("#000000"))
        << Attr("tint_direction", QString::fromStdString(ImageEffectsTintDirection::ToString(
                                      set.GetEnum(FieldIds::TINT_DIRECTION)->GetValue())))
        << AttrF("glow_strength", set.GetFloat(FieldIds::GLOW_STRENGTH)->GetValue())
        << AttrF("glow_radius", set.GetFloat(FieldIds::GLOW_RADIUS)->GetValue()) << Attr("seed", fields.mSeed)
        << AttrF("grad_coeff1", paletteFloat(PaletteParameterIds::GRADIENT_EXP_COEFF1))
        << AttrF("grad_coeff2", paletteFloat(PaletteParameterIds::GRADIENT_EXP_COEFF2))
        << AttrF("grad_norm_max", paletteFloat(PaletteParameterIds::GRADIENT_NORM_MAX))
        << Attr("variations_type", brush.GetEnum(BrushIds::VARIATIONS_TYPE)->GetValue() == 1
                                       ? QStringLiteral("UNIFORM")
                                       : QStringLiteral("RANDOM"))
        << Attr("variations_number", brush.GetInt(BrushIds::VARIATIONS_NUMBER)->GetValue())
        << AttrF("variations_scale", brush.GetFloat(BrushIds::VARIATIONS_SCALE)->GetValue())
        << Attr("wave_type", QString::fromStdString(KestraBrushWaveType::ToString(
                                 brush.GetEnum(BrushIds::WAVE_TYPE)->GetValue())))
        << AttrF("wave_length", brush.GetFloat(BrushIds::WAVE_LENGTH)->GetValue())
        << AttrF("wave_amplitude", brush.GetFloat(BrushIds::WAVE_AMPLITUDE)->GetValue())
        // The blur belongs to the picture like the tint and the glow.
        << AttrB("do_blur", set.GetBool(FieldIds::DO_BLUR)->GetValue())
        << AttrF("blur_radius", set.GetFloat(FieldIds::BLUR_RADIUS)->GetValue()) << ">\n";

    // All kMaxFields fields are written in mOrder's order. The load fills the same mOrder slots in
    // element order, so the order survives a save and load.
    for (int i = 0; i < KestraFields::kMaxFields; ++i) {
        KestraField const& field = fields.mFields[size_t(fields.mOrder[size_t(i)])];
        Parameters<FieldIds::Enum> const& p = *field.mpParameters;
        Coord2d<float> const pos =
            static_cast<ParameterCoord2f const*>(p.Get(FieldIds::FIELD_POS))->GetValue();
        out << Tabs(4) << "<field" << AttrF("x", pos.x) << AttrF("y", pos.y)
            << AttrF("mass", p.GetFloat(FieldIds::FIELD_MASS)->GetValue())
            << AttrF("dist_z", p.GetFloat(FieldIds::FIELD_DIST_Z)->GetValue())
            << AttrF("dist_leng", p.GetFloat(FieldIds::FIELD_DIST_LENGTH)->GetValue()) << ">\n";
        // Any animated parameter brings the block: mass, depth and length may move while the
        // position stays.
        bool animated = false;
        for (FieldParam const& fp : kFieldParams) {
            KeyframeTrack const* track = FindTrack(p.Get(fp.id));
            // A track that exists but is empty does not count.
            animated = animated || (track && !track->empty());
        }
        if (animated) {
            out << Tabs(5) << "<keyframes>\n";
            for (FieldParam const& fp : kFieldParams) {
                // Inside the block every parameter gets a <param>, which is empty when that
                // parameter has no track.
                out << Tabs(6) << "<param" << Attr("id", QLatin1String(fp.name)) << ">\n";
                if (KeyframeTrack const* track = FindTrack(p.Get(fp.id))) {
                    for (auto const& entry : *track) {
                        // The keyframe id is the track's key, and each of its values is written as
                        // one <val>.
                        out << Tabs(7) << "<keyframe" << Attr("id", entry.first) << ">\n";
                        out << Tabs(8) << "<values>\n";
                        for (float v : entry.second->mValue)
                            out << Tabs(9) << "<val>" << FloatText(v) << "</val>\n";
                        out << Tabs(8) << "</values>\n";
                        out << Tabs(7) << "</keyframe>\n";
                    }
                }
                out << Tabs(6) << "</param>\n";
            }
            out << Tabs(5) << "</keyframes>\n";
        }
        out << Tabs(4) << "</field>\n";
    }
    out << Tabs(3) << "</fields>\n";

    KestraPaintParams const& paint = fields.mPaintParams;
    // Without a palette, target index 0 is written.
    int const target =
        palette ? palette->mParameters.GetEnum(PaletteParameterIds::GRADIENT_TARGET_COLOR)->GetValue() : 0;
    out << Tabs(3) << "<paint_params>\n";
    out << Tabs(4) << "<palette"
        << Attr("type", paint.mUseGradient ? QStringLiteral("gradient") : QStringLiteral("color"))
        << Attr("target_color", TargetColorText(target)) << ">\n";
    out << Tabs(5) << "<gradient>\n";
    // Every stop is written, whether active or not.
    for (int i = 0; i < Gradient::kStops; ++i)
        out << Tabs(6) << "<color" << AttrB("active", paint.mGradient.mActive[size_t(i)])
            << Attr("val", paint.mGradient.mColors[size_t(i)].name()) << "/>\n";
    out << Tabs(5) << "</gradient>\n";
    // A single-colour palette needs its colour to load. The ramp keeps only the colour's hue and
    // saturation, which its middle stop carries.
    if (!paint.mUseGradient)
        out << Tabs(5) << "<color" << Attr("val", paint.mGradient.mColors[4].name()) << "/>\n";
    out << Tabs(4) << "</palette>\n";
    out << Tabs(3) << "</paint_params>\n";
}

bool FileFormatKestra::SetupKestraLayer(KestraFields* fields, QDomElement const& layerElement, float scale)
{
    // Tiling is stored on the one-frame image, not on the layer, so the last Kestra layer loaded
    // sets it. A missing attribute means off.
    if (ImageOneFrame* oneFrame = mpPainter->GetImageOneFrame())
        oneFrame->mTiling = string_to_bool(layerElement.attribute(QStringLiteral("tiling")), false);

    QDomElement const f = layerElement.firstChildElement(QStringLiteral("fields"));
    // Each lambda reads one attribute of <fields>; a missing attribute gets the default given at
    // the call.
    auto text = [&f](char const* name) { return f.attribute(QLatin1String(name)); };
    auto number = [&](char const* name, float def) { return string_to_float(text(name), def); };
    auto integer = [&](char const* name, int def) { return string_to_int(text(name), def); };
    Parameters<FieldIds::Enum>& set = *fields->mpParameters;
    set.GetInt(FieldIds::COUNT)->SetValue(integer("count", 0));
    set.GetFloat(FieldIds::OPACITY)->SetValue(number("opacity", 0.0f));
    set.GetInt(FieldIds::TARGET_ITERATIONS)->SetValue(integer("target_iterations", 0));
    // The override is always cleared on load; it is never written.
    set.GetBool(FieldIds::TARGET_ITERATIONS_OVERRIDE)->SetValue(false);
    // Flags are read as integers, and any non-zero number means on.
    set.GetBool(FieldIds::DO_TINT)->SetValue(integer("do_tint", 0) != 0);
    set.GetBool(FieldIds::DO_GLOW)->SetValue(integer("do_glow", 0) != 0);
    set.GetFloat(FieldIds::TINT_STRENGTH)->SetValue(number("tint_strength", 0.0f));
    set.GetFloat(FieldIds::GLOW_STRENGTH)->SetValue(number("glow_strength", 0.0f));
    set.GetFloat(FieldIds::GLOW_RADIUS)->SetValue(number("glow_radius", 1.0f));
    // Files written before the blur was stored keep the layer's blur as it is.
    if (f.hasAttribute(QStringLiteral("do_blur")))
        set.GetBool(FieldIds::DO_BLUR)->SetValue(integer("do_blur", 0) != 0);
    if (f.hasAttribute(QStringLiteral("blur_radius")))
        set.GetFloat(FieldIds::BLUR_RADIUS)->SetValue(number("blur_radius", 1.0f));
    // The index in this list is the enum value, and an unknown name gives UP.
    set.GetEnum(FieldIds::TINT_DIRECTION)
        ->SetValue(IndexOf(text("tint_direction"), {"UP", "DOWN", "LEFT", "RIGHT"}));
    {
        QColor tint;
        // Without the attribute the tint is black, the same colour the writer puts out when the
        // parameter is absent.
        tint.setNamedColor(f.hasAttribute(QStringLiteral("tint_color")) ? text("tint_color")
                                                                        : QStringLiteral("#000000"));
        if (auto* p = static_cast<ParameterColor*>(set.Get(FieldIds::TINT_COLOR)))
            p->SetValue(from_qcolor(tint));
    }
    fields->mSeed = integer("seed", 0);
    if (Palette* palette = mpPainter->GetPalette()) {
        palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF1)
            ->SetValue(number("grad_coeff1", 0.0f));
        palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_EXP_COEFF2)
            ->SetValue(number("grad_coeff2", 0.0f));
        palette->mParameters.GetFloat(PaletteParameterIds::GRADIENT_NORM_MAX)
            ->SetValue(number("grad_norm_max", 0.0f));
    }
    Parameters<BrushIds::Enum>& brush = *fields->mpBrushParameters;
    // RANDOM is 0 and UNIFORM is 1, the same mapping the writer uses.
    brush.GetEnum(BrushIds::VARIATIONS_TYPE)
        ->SetValue(IndexOf(text("variations_type"), {"RANDOM", "UNIFORM"}));
    brush.GetInt(BrushIds::VARIATIONS_NUMBER)->SetValue(integer("variations_number", 50));
    brush.GetFloat(BrushIds::VARIATIONS_SCALE)->SetValue(number("variations_scale", 1.0f));
    brush.GetEnum(BrushIds::WAVE_TYPE)
        ->SetValue(IndexOf(text("wave_type"), {"NONE", "CIRCLE1", "SQUARE", "VERTICAL", "HORIZONTAL"}));
    brush.GetFloat(BrushIds::WAVE_LENGTH)->SetValue(number("wave_length", 0.05f));
    brush.GetFloat(BrushIds::WAVE_AMPLITUDE)->SetValue(number("wave_amplitude", 0.2f));

    // The animation belongs to the GUI thread: the keys go there together once read.
    std::vector<std::pair<Parameter*, Keyframe>> loaded;
    int l = 0;
    // Reads at most kMaxFields child elements of <fields>, whatever their names, each into the
    // slot mOrder gives for its position. Extra elements are ignored, and missing ones leave their
    // fields as they are.
    for (QDomElement child = f.firstChildElement(); !child.isNull() && l < KestraFields::kMaxFields;
         child = child.nextSiblingElement(), ++l) {
        KestraField& field = fields->mFields[size_t(fields->mOrder[size_t(l)])];
        Parameters<FieldIds::Enum>& p = *field.mpParameters;
        // Field positions and sizes are multiplied by the canvas sampling factor, so x = 120 at
        // sampling 2 loads as 240. A missing attribute loads as 0.
        auto value = [&child, scale](char const* name) {
            return Scaled(child.attribute(QLatin1String(name)), scale);
        };
        static_cast<ParameterCoord2f*>(p.Get(FieldIds::FIELD_POS))
            ->SetValue(Coord2d<float>(value("x"), value("y")));
        p.GetFloat(FieldIds::FIELD_MASS)->SetValue(value("mass"));
        p.GetFloat(FieldIds::FIELD_DIST_Z)->SetValue(value("dist_z"));
        p.GetFloat(FieldIds::FIELD_DIST_LENGTH)->SetValue(value("dist_leng"));

        QDomElement const keyframes = child.firstChildElement(QStringLiteral("keyframes"));
        for (QDomElement param = keyframes.firstChildElement(); !param.isNull();
             param = param.nextSiblingElement()) {
            QString const id = param.attribute(QStringLiteral("id"));
            // An unknown id is read as POS, so its keys load only if they hold two values.
            FieldParam target = kFieldParams[0];
            for (FieldParam const& fp : kFieldParams)
                if (id == QLatin1String(fp.name))
                    target = fp;
            for (QDomElement key = param.firstChildElement(); !key.isNull(); key = key.nextSiblingElement()) {
                QDomElement const values = key.firstChildElement(QStringLiteral("values"));
                // A keyframe without <values> is skipped.
                if (values.isNull())
                    continue;
                std::vector<float> components;
                for (QDomElement v = values.firstChildElement(); !v.isNull(); v = v.nextSiblingElement())
                    components.push_back(Scaled(v.text(), scale));
                // A key of another dimension than its parameter would be read past its end when
                // the track is played.
                if (int(components.size()) != target.components)
                    continue;
                // A missing keyframe id loads as 0.
                loaded.emplace_back(p.Get(target.id),
                                    Keyframe(string_to_int(key.attribute(QStringLiteral("id")), 0), components));
            }
        }
    }
    // The list is captured by value, so it stays valid after this method returns, whenever the GUI
    // thread runs the call.
    if (!loaded.empty())
        exec_in_gui_thread(
            [loaded] {
                for (auto const& key : loaded)
                    Animation::Instance()->SetKeyframe(key.first, key.second, true);
            },
            "");

    QDomElement const paintParams = GetChildElement(layerElement, QStringLiteral("paint_params"));
    QDomElement const palette = GetChildElement(paintParams, QStringLiteral("palette"));
    // Stops that the file lacks keep the colour the gradient is constructed with.
    Gradient gradient{QColor(0, 0, 0, 0)};
    QColor single;
    bool const useGradient =
        palette.attribute(QStringLiteral("type")).compare(QLatin1String("gradient"), Qt::CaseInsensitive) ==
        0;
    QString const targetText = palette.attribute(QStringLiteral("target_color"));
    // Any other text, including a missing attribute, gives NONE.
    auto const target = targetText == QLatin1String("BLACK")   ? PaletteGradientTargetColor::BLACK
                        : targetText == QLatin1String("WHITE") ? PaletteGradientTargetColor::WHITE
                                                               : PaletteGradientTargetColor::NONE;
    if (useGradient) {
        QDomElement const g = GetChildElement(palette, QStringLiteral("gradient"));
        gradient.mUseTiming = string_to_bool(g.attribute(QStringLiteral("usetime")), false);
        gradient.mTimeValue = string_to_float(g.attribute(QStringLiteral("timeval")), 0.0f);
        int m = 0;
        // Reads at most kStops child elements, in order. A stop without a colour loads as white,
        // and one without an active flag loads as inactive.
        for (QDomElement c = g.firstChildElement(); !c.isNull() && m < Gradient::kStops;
             c = c.nextSiblingElement(), ++m) {
            gradient.SetColor(m, ColorOrWhite(c.attribute(QStringLiteral("val"))));
            gradient.SetColorActive(m, string_to_bool(c.attribute(QStringLiteral("active")), false));
        }
    } else {
        // The single colour comes from <color>, and is white if that is absent.
        single =
            ColorOrWhite(GetChildElement(palette, QStringLiteral("color")).attribute(QStringLiteral("val")));
    }
    fields->mPaintParams.Set(gradient, single, useGradient, target);
    // The parameters go to the painter's palette only when the painter has one; the layer keeps
    // them either way.
    if (mpPainter->GetPalette())
        fields->mPaintParams.ApplyToPalette(mpPainter);
    // Always true; bad numbers throw from Scaled instead.
    return true;
}

bool FileFormatKestra::LoadTimeline(QString const& path)
{
    QDomDocument document;
    if (!ReadArtworkXml(path, document))
        return false;
    QDomElement const timeline = document.documentElement().firstChildElement(QStringLiteral("timeline"));
    // A missing attribute uses the default and a present but non-numeric one reads as 0. If
    // <timeline> is missing, all four defaults apply.
    auto value = [&timeline](char const* name, char const* def) {
        QString const text = timeline.hasAttribute(QLatin1String(name))
                                 ? timeline.attribute(QLatin1String(name))
                                 : QLatin1String(def);
        return text.toInt(nullptr, 10);
    };
    Animation* animation = Animation::Instance();
    animation->SetTotalMin(value("totalMin", "1"));
    animation->SetTotalMax(value("totalMax", "200"));
    animation->SetMin(value("min", "1"));
    animation->SetMax(value("max", "100"));
    return true;
}

void FileFormatKestra::WriteTimeline(QTextStream& out)
{
    Animation const* a = Animation::Instance();
    out << Tabs(1) << "<timeline" << Attr("totalMin", a->mTotalMin) << Attr("totalMax", a->mTotalMax)
        << Attr("min", a->mMin) << Attr("max", a->mMax) << AttrF("tight", a->mTension) << "/>\n";
}

void FileFormatKestra::WriteFinalRender(QTextStream& out, QString const& path)
{
    Settings settings;
    settings.beginGroup(QStringLiteral("final_render"));
    // Text settings are escaped here, since Attr does not escape.
    auto text = [&settings](char const* key, char const* def) {
        return EscapeText(settings.value(QLatin1String(key), QLatin1String(def)).toString());
    };
    // In the ranges the final render reads them in.
    auto integer = [&settings](char const* key, int minimum, int maximum, int def) {
        return settings.ReadInt(QLatin1String(key), minimum, maximum, def);
    };
    auto boolean = [&settings](char const* key, bool def) {
        return settings.value(QLatin1String(key), def).toBool();
    };
    bool relative = false;
    QString const folder = ArtworkFolder(path);
    // A render path inside the artwork folder is written relative to that folder, so it moves with
    // the artwork.
    QString const renderPath =
        RelativeRenderPath(folder, settings.value(QStringLiteral("path"), QString()).toString(), &relative);
    // The frame rate is text as typed ("29.97"); it is kept as such.
    QString fps = settings.value(QStringLiteral("fps"), QStringLiteral("25")).toString();
    // Anything that is not a frame rate is written as 25.
    if (!FinalRenderSettings::IsFrameRate(fps))
        fps = QStringLiteral("25");
    // The settings key two-pass is written as the attribute two_pass; LoadFinalRenderSettings maps
    // it back.
    out << Tabs(1) << "<final_render" << AttrB("is_relative_path", relative)
        << Attr("path", EscapeText(renderPath)) << AttrB("basic", boolean("basic", true))
        << Attr("bitrate", integer("bitrate", 1, 60, 8)) << Attr("bitrate_max", integer("bitrate_max", 1, 60, 8))
        << Attr("cb_bitrate_string", text("cb_bitrate_string", "")) << Attr("codec", text("codec", "h264"))
        << AttrF("crf", float(settings.ReadReal(QStringLiteral("crf"), 16.0, 30.0, 23.0)))
        << Attr("ext", text("ext", "name.#.format")) << Attr("filename", text("filename", "anim"))
        << Attr("format", text("format", "png")) << Attr("fps", fps)
        << Attr("iterations", integer("iterations", 1, 100000, 5000)) << Attr("padding", integer("padding", 0, 10, 5))
        << Attr("type", text("type", "image")) << AttrB("two_pass", boolean("two-pass", false))
        << Attr("bitrate_type", text("bitrate_type", "VBR")) << Attr("level_h264", text("level_h264", "4.2"))
        << Attr("profile_h264", text("profile_h264", "high"))
        << AttrB("force_keyframes", boolean("force_keyframes", false))
        << Attr("keyframes", integer("keyframes", 0, 300, 50)) << "/>\n";
    settings.endGroup();
}

bool FileFormatKestra::LoadFinalRenderSettings(QString const& path)
{
    QDomDocument document;
    if (!ReadArtworkXml(path, document))
        return false;
    QDomElement const e = document.documentElement().firstChildElement(QStringLiteral("final_render"));
    // A file without <final_render> changes no setting, and Load ignores this false.
    if (e.isNull())
        return false;
    auto text = [&e](char const* name, char const* def) {
        // Returns the attribute, or the default when the attribute is absent.
        return e.hasAttribute(QLatin1String(name)) ? e.attribute(QLatin1String(name))
                                                   : QString::fromLatin1(def);
    };

    Settings settings;
    settings.beginGroup(QStringLiteral("final_render"));
    // A file only proposes where renders go: "path_change_accepted" is the user's alone, a folder
    // inside the artwork's own folder becomes the render path, any other is kept as a suggestion.
    bool const relative = string_to_bool(text("is_relative_path", "1"), true);
    QString const stored = text("path", "");
    QString const folder = ArtworkFolder(path);
    // For example, with the artwork folder /a/art, "renders" becomes the path /a/art/renders.
    // "../other" joins to /a/other, which is outside the folder, so it becomes only a suggestion.
    // An absolute stored path is always only a suggestion.
    if (relative && !QDir::isAbsolutePath(stored)) {
        QString const joined = QDir::cleanPath(QDir(folder).filePath(stored));
        bool inside = false;
        RelativeRenderPath(folder, joined, &inside);
        // With no artwork folder, nothing counts as inside.
        if (inside && !folder.isEmpty())
            settings.setValue(QStringLiteral("path"), joined);
        else if (!stored.isEmpty())
            settings.setValue(QStringLiteral("path_suggestion"), joined);
    } else if (!stored.isEmpty()) {
        settings.setValue(QStringLiteral("path_suggestion"), QDir::cleanPath(stored));
    }

    // A text value the final render does not allow leaves the current setting as it is.
    auto setText = [&](char const* name, char const* key, char const* def) {
        QString const value = text(name, def);
        if (FinalRenderSettings::IsAllowed(QLatin1String(key), value))
            settings.setValue(QLatin1String(key), value);
    };
    settings.setValue(QStringLiteral("basic"), string_to_bool(text("basic", ""), true));
    // Numbers are stored as parsed; WriteFinalRender reads them back through its ranges.
    settings.setValue(QStringLiteral("bitrate"), string_to_int(text("bitrate", ""), 8));
    settings.setValue(QStringLiteral("bitrate_max"), string_to_int(text("bitrate_max", ""), 8));
    setText("cb_bitrate_string", "cb_bitrate_string", "");
    setText("codec", "codec", "h264");
    settings.setValue(QStringLiteral("crf"), string_to_float(text("crf", ""), 23.0f));
    setText("ext", "ext", "name.#.format");
    setText("filename", "filename", "anim");
    setText("format", "format", "png");
    setText("fps", "fps", "25");
    settings.setValue(QStringLiteral("iterations"), string_to_int(text("iterations", ""), 5000));
    settings.setValue(QStringLiteral("padding"), string_to_int(text("padding", ""), 5));
    setText("type", "type", "image");
    settings.setValue(QStringLiteral("two-pass"), string_to_bool(text("two_pass", ""), true));
    setText("bitrate_type", "bitrate_type", "VBR");
    setText("level_h264", "level_h264", "4.2");
    setText("profile_h264", "profile_h264", "high");
    settings.setValue(QStringLiteral("force_keyframes"), string_to_bool(text("force_keyframes", ""), false));
    settings.setValue(QStringLiteral("keyframes"), string_to_int(text("keyframes", ""), 50));
    settings.endGroup();
    return true;
}

namespace
{

// Layers that have an element in the description; only these get a picture, numbered by the
// position the layer takes when the file is loaded, so elements and pictures stay paired.
bool IsStored(Layer const* layer)
{
    if (!layer)
        return false;
    LayerType::Enum const t = layer->GetType();
    return t == LayerType::BITMAP || t == LayerType::KESTRA;
}

QString BlendingModeName(Layer const* layer)
{
    return QString::fromStdString(ColorMixMode::ToString(layer->GetBlendingMode()));
}

} // namespace

void FileFormatKestra::Save(QString const& path, QImage* scratch)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    // The rendered layer takes the painter's colouring only when a render pass starts: an edit
    // made since (a gradient stop after the last step) is on the screen but not yet in the layer.
    if (auto* shown = dynamic_cast<LayerKestra*>(layers->GetLayerByType(LayerType::KESTRA)))
        if (mpPainter->GetPalette())
            shown->GetKestraFields()->mPaintParams.SetFromPainter(mpPainter);
    // The description is written first, then the pictures. Commit is reached only when no entry
    // reported an error.
    ArtworkZipWriter zip(path);
    zip.WriteTextEntry(QStringLiteral("artwork.xml"),
                       [this, &path](QTextStream& out) { WriteDescription(out, path); });

    // The canvas resolution goes into each PNG, and LoadLayerImages sets the canvas DPI from it.
    int const dotsPerMetre = DotsPerMetre(canvas->GetDpi());
    int stored = 0;
    int const count = layers->GetLayerCount();
    // The picture number counts only stored layers, in stack order, matching the filename each
    // bitmap element gets in WriteDescription.
    for (int p = 0; p < count; ++p) {
        Layer* layer = layers->GetLayerAt(p);
        auto* bitmap = dynamic_cast<LayerBitmap*>(layer);
        // Layers that are not bitmaps get no picture.
        if (!bitmap || !IsStored(layer))
            continue;
        zip.WritePicture(QStringLiteral("layer%1.png").arg(stored++), bitmap->GetImage(), *scratch,
                         dotsPerMetre, "Can not save layer image.");
    }
    {
        // The canvas image is read under the canvas mutex, the same lock SetupLayers takes to read
        // the bounding box.
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        zip.WritePicture(QStringLiteral("canvas.png"), canvas->GetImage(), *scratch, dotsPerMetre,
                         "Can not save canvas image.");
    }
    // Any entry error throws here, before Commit.
    if (zip.EntryError() != 0)
        throw std::runtime_error("Can not write layer images to the file.");
    zip.Commit();
}

bool FileFormatKestra::SnapToGrid()
{
    KestraFieldEditor* editor = mpPainter->GetKestraFieldEditor();
    // No editor means no snapping. The flag is atomic and is also set on the GUI thread by
    // SetupLayers.
    return editor && editor->mLockOnGuides.load();
}

void FileFormatKestra::WriteDescription(QTextStream& out, QString const& path)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    out << "<?xml version='1.0' encoding='UTF-8'?>\n";
    out << "<kestra_artwork" << Attr("version", app_version_number()) << ">\n";

    ColorAuc const bg = layers->GetBackgroundColor();
    Settings settings;
    settings.beginGroup(QStringLiteral("guidelines"));
    // The grid counts are read within -2 to 100, default 3, and are written with the canvas.
    int const vertical = settings.ReadInt(QStringLiteral("vertical"), -2, 100, 3);
    int const horizontal = settings.ReadInt(QStringLiteral("horizontal"), -2, 100, 3);
    settings.endGroup();
    // A fully transparent background is written as an empty bg_color, which SetupLayers loads as
    // transparent.
    out << Tabs(1) << "<canvas" << Attr("width", qRound(canvas->GetArtworkWidth()))
        << Attr("height", qRound(canvas->GetArtworkHeight())) << Attr("units", canvas->GetUnits())
        << AttrF("sampling", canvas->GetSampleFactor())
        << Attr("bg_color", bg.a == 0 ? QString() : to_qcolor(bg).name())
        << AttrB("snap_to_grid", SnapToGrid()) << Attr("grid_horizontal", horizontal)
        << Attr("grid_vertical", vertical)
        // The safe band around the artwork, in pixels on each side, included in width and height.
        << Attr("safe_boundary", canvas->GetSafeMargin()) << "/>\n";

    out << Tabs(1) << "<layers>\n";
    ImageOneFrame* oneFrame = mpPainter->GetImageOneFrame();
    int stored = 0;
    int const count = layers->GetLayerCount();
    for (int p = 0; p < count; ++p) {
        Layer* layer = layers->GetLayerAt(p);
        // Other layer types get no element, and the numbering skips them.
        if (!IsStored(layer))
            continue;
        // number matches the picture that Save writes for the same layer.
        int const number = stored++;
        QString const common = AttrF("opacity", layer->GetOpacity()) +
                               AttrB("visibility", layer->IsVisible()) +
                               Attr("blending_mode", BlendingModeName(layer));
        // Names are escaped with xml_escape, and SetupLayers applies xml_unescape.
        QString const name = Attr("name", xml_escape(QString::fromStdString(layer->GetName())));
        if (layer->GetType() == LayerType::BITMAP) {
            Image const* image = static_cast<LayerBitmap*>(layer)->GetImage();
            // On load, a bitmap layer's size must equal the canvas's, or the file is refused.
            out << Tabs(2) << "<layer" << Attr("kestra_version", app_version_number())
                << Attr("type", "BITMAP") << Attr("width", image->GetWidth())
                << Attr("height", image->GetHeight()) << common
                << Attr("filename", QStringLiteral("layer%1.png").arg(number)) << name << "/>\n";
        } else {
            auto* kestra = static_cast<LayerKestra*>(layer);
            // The tiling flag comes from the one-frame image, so it is the same for every Kestra
            // layer.
            out << Tabs(2) << "<layer" << Attr("kestra_version", app_version_number())
                << Attr("type", "KESTRA") << common << name << AttrB("tiling", oneFrame && oneFrame->mTiling)
                << ">\n";
            WriteKestraLayer(out, *kestra->GetKestraFields(), mpPainter->GetPalette());
            out << Tabs(2) << "</layer>\n";
        }
    }
    out << Tabs(1) << "</layers>\n";
    WriteTimeline(out);
    WriteFinalRender(out, path);
    out << "</kestra_artwork>\n";
}

bool FileFormatKestra::Load(QString const& path)
{
    // The order is needed: pictures are matched to layers by position, so the layers must exist
    // first.
    if (!SetupLayers(path))
        return false;
    if (!LoadLayerImages(path))
        return false;
    if (!LoadTimeline(path))
        return false;
    // Its result is ignored, so a file without final render settings still loads.
    LoadFinalRenderSettings(path);
    mpPainter->GetLayerManager()->UpdateCurrentLayer();
    return true;
}

bool FileFormatKestra::SetupLayers(QString const& path)
{
    QDomDocument document;
    if (!ReadArtworkXml(path, document))
        return false;
    // Before anything changes: a number the program never writes refuses the whole file.
    CheckNumbers(document);
    QDomElement const root = document.documentElement();
    QDomElement const canvasElement = root.firstChildElement(QStringLiteral("canvas"));
    // A file without <canvas> or <layers> is refused before anything changes.
    if (canvasElement.isNull())
        return false;
    QDomElement const layersElement = root.firstChildElement(QStringLiteral("layers"));
    if (layersElement.isNull())
        return false;
    LayerManager* layers = mpPainter->GetLayerManager();
    Canvas* canvas = mpPainter->GetCanvas();
    // And layers that would not fit in memory refuse it before the first is made.
    BoundingBox<int> const box = [canvas] {
        // The canvas mutex is held only while the box is read.
        QMutexLocker lock(canvas->GetMutex().GetMutex());
        return canvas->GetBoundingBox();
    }();
    // Memory is judged against the canvas's current bounding box.
    CheckLayerMemory(layersElement, box.GetWidth(), box.GetHeight(), LayerMemoryBudget());
    // The safe band lies inside the stored size; files written before it was stored have none.
    int const canvasWidth = qRound(canvas->GetArtworkWidth());
    int const canvasHeight = qRound(canvas->GetArtworkHeight());
    // Throws on a bad margin, and gives 0 when the file has none.
    int const margin = SafeBoundary(canvasElement, canvasWidth, canvasHeight);
    canvas->SetSafeMargin(margin);

    QString const bgText = canvasElement.attribute(QStringLiteral("bg_color"));
    QColor bg(0, 0, 0, 0);
    // An empty or missing bg_color gives a transparent background.
    if (!bgText.isEmpty())
        bg.setNamedColor(bgText);
    layers->SetBackgroundColor(from_qcolor(bg));
    // The sampling factor scales field positions and keyframes in SetupKestraLayer; it is 1 when
    // absent.
    float const scale = string_to_float(canvasElement.attribute(QStringLiteral("sampling")), 1.0f);

    // Grid settings are taken only when all three attributes are present; a file without them
    // keeps the current grid.
    if (canvasElement.hasAttribute(QStringLiteral("snap_to_grid")) &&
        canvasElement.hasAttribute(QStringLiteral("grid_horizontal")) &&
        canvasElement.hasAttribute(QStringLiteral("grid_vertical"))) {
        bool const snap = string_to_bool(canvasElement.attribute(QStringLiteral("snap_to_grid")), false);
        // The window's "Snap to Grid" shows the flag the file brought; both belong to the GUI thread.
        exec_in_gui_thread(
            [editor = mpPainter->GetKestraFieldEditor(), snap] {
                // editor was captured when the call was made, and may be null.
                if (editor)
                    editor->mLockOnGuides = snap;
                if (auto* window = qobject_cast<MainWindow*>(main_window_widget()))
                    window->UpdateSnapToGridAction();
            },
            "SnapToGrid");
        Settings settings;
        settings.beginGroup(QStringLiteral("guidelines"));
        settings.setValue(QStringLiteral("horizontal"),
                          string_to_int(canvasElement.attribute(QStringLiteral("grid_horizontal")), 3));
        settings.setValue(QStringLiteral("vertical"),
                          string_to_int(canvasElement.attribute(QStringLiteral("grid_vertical")), 3));
        settings.endGroup();
    }
    QDomElement const timeline = root.firstChildElement(QStringLiteral("timeline"));
    // A present <timeline> without tight sets 0.45, and a non-numeric tight reads as 0.
    if (!timeline.isNull())
        Animation::Instance()->mTension =
            (timeline.hasAttribute(QStringLiteral("tight")) ? timeline.attribute(QStringLiteral("tight"))
                                                            : QStringLiteral("0.45"))
                .toFloat();

    Layer* last = nullptr;
    for (QDomElement e = layersElement.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        // A layer without a size takes the canvas size.
        int const width = string_to_int(e.attribute(QStringLiteral("width")), canvasWidth);
        int const height = string_to_int(e.attribute(QStringLiteral("height")), canvasHeight);
        QString const type = e.attribute(QStringLiteral("type"));
        Layer* layer = nullptr;
        if (type.compare(QLatin1String("bitmap"), Qt::CaseInsensitive) == 0) {
            // For example, on a 1920x1080 canvas a bitmap layer of 1920x1081 throws.
            if (width < 1 || height < 1 || width != canvasWidth || height != canvasHeight)
                throw std::runtime_error("Invalid layer dimensions");
            layer = CreateLayer(LayerType::BITMAP);
            // A layer that the manager cannot create is skipped.
            if (!layer)
                continue;
        } else if (type.compare(QLatin1String("kestra"), Qt::CaseInsensitive) == 0) {
            auto* kestra = dynamic_cast<LayerKestra*>(CreateLayer(LayerType::KESTRA));
            if (!kestra)
                continue;
            SetupKestraLayer(kestra->GetKestraFields(), e, scale);
            // A loaded Kestra layer starts again from zero iterations.
            kestra->mIterations = 0;
            layer = kestra;
        } else {
            // Elements of unknown type are skipped.
            continue;
        }
        // A missing opacity loads as 1, and a missing visibility as visible.
        layer->SetOpacity(string_to_float(e.attribute(QStringLiteral("opacity")), 1.0f));
        layer->SetVisible(string_to_bool(e.attribute(QStringLiteral("visibility")), true));
        layer->GetParameters()
            .GetEnum(LayerParameterIds::BLENDING_MODE)
            ->SetValue(
                int(ColorMixMode::FromString(e.attribute(QStringLiteral("blending_mode")).toStdString())));
        layer->SetName(xml_unescape(e.attribute(QStringLiteral("name"))).toStdString());
        last = layer;
    }
    // Once for all the layers: a redraw per layer composes the whole stack each time, which
    // grows with the square of the layer count.
    if (last)
        layers->UpdateLayer(last);
    return true;
}

Layer* FileFormatKestra::CreateLayer(LayerType::Enum type)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    // Each new layer goes on top of the stack and becomes the current layer.
    int const position = layers->GetLayerCount();
    Layer* layer = layers->CreateNewLayer(type, ColorAuc(0, 0, 0, 0));
    if (!layer)
        return nullptr;
    layers->AddLayer(layer, position);
    layers->SetCurrentLayerByPosition(position, true);
    return layer;
}

bool FileFormatKestra::LoadLayerImages(QString const& path)
{
    LayerManager* layers = mpPainter->GetLayerManager();
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    // Entry names are read as UTF-8.
    zip.setFileNameCodec("UTF-8");
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        // An error while listing the entries stops the load.
        if (!zip.getCurrentFileInfo(&info))
            return false;
        if (info.name == QLatin1String("artwork.xml"))
            continue;
        int n = -1;
        // The number in the entry name is the layer position. Names that do not parse, and
        // positions past the last layer, are skipped.
        if (!ParseLayerEntryName(info.name, QStringLiteral(".png"), &n) || n >= layers->GetLayerCount())
            continue;
        auto* layer = dynamic_cast<LayerBitmap*>(layers->GetLayerAt(n));
        // A picture that falls on a layer without pixels refuses the whole file.
        if (!layer)
            throw std::runtime_error(
                QStringLiteral(
                    "File '%1' should be loaded to layer at position %2, but it is not a bitmap layer!")
                    .arg(info.name)
                    .arg(n)
                    .toStdString());
        // The entry's declared size is checked before a byte is inflated.
        qint64 const maxBytes = MaxPictureBytes(PicturePixels(layer));
        if (info.uncompressedSize > quint64(maxBytes))
            throw std::runtime_error(EntryTooLargeMessage(info.name, maxBytes));
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly) || entry.getZipError() != UNZ_OK)
            return false;
        QByteArray const data = entry.readAll();
        // An error reported after reading also stops the load.
        if (entry.getZipError() != UNZ_OK)
            return false;
        RequirePng(data, info.name);
        int dotsPerMetre = 0;
        if (!LoadLayerImage(layer, data, &dotsPerMetre))
            return false;
        // A picture without a usable resolution leaves the canvas's as it is.
        if (dotsPerMetre > 0)
            mpPainter->GetCanvas()->SetDpi(DotsPerInch(dotsPerMetre));
        if (!FinishEntry(entry))
            return false;
    }
    return FinishZip(zip);
}

qint64 FileFormatKestra::PicturePixels(LayerBitmap const* layer)
{
    Image const* target = layer->GetImage();
    // At least 1, so even an empty image gives a positive budget; 1920x1080 gives 2,073,600
    // pixels.
    return std::max<qint64>(qint64(target->GetAllocatedWidth()) * target->GetAllocatedHeight(), 1);
}

bool FileFormatKestra::LoadLayerImage(LayerBitmap* layer, QByteArray const& data, int* dotsPerMetre)
{
    // A larger picture loads clipped, but the decoder allocates it whole first, so a damaged or
    // made-up size could ask for gigabytes: the helper refuses more than four times the layer.
    return DecodeLayerPicture(data, PicturePixels(layer), layer->GetImage(), dotsPerMetre);
}
