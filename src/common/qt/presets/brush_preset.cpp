/*
 * Turns a brush's settings into one '|'-separated text and back, and stores that text as a comment
 * inside the preset's PNG or JPEG icon. WriteText writes either the basic colour or the gradient,
 * then opacity and a blending code. After that comes a "BRU" section of single-letter keys from
 * WriteStrandBrushParameters, closed by "END". ReadText walks the same tokens in the same order
 * and hands the "BRU" section to ReadStrandBrushParameters. SaveToFile writes the pixmap and then
 * the comment into it; LoadFromFile reads the comment into mText and decodes the icon up to a
 * bounded pixel count. Numeric fields are read through unsigned_value, so a malformed field
 * becomes 0 instead of failing the read.
 */
#include "common/qt/presets/brush_preset.h"

#include "common/painter/base/parameter_bool.h"
#include "common/painter/base/parameter_enum.h"
#include "common/painter/base/parameter_float.h"
#include "common/painter/base/parameter_int.h"
#include "common/painter/base/parameters.h"
#include "common/painter/files/file_format.h"
#include "common/painter/files/metadata_handler.h"
#include "common/painter/files/regular_file.h"
#include "common/painter/image/gradient.h"
#include "common/painter/strand/brush_velk.h"
#include "common/painter/strand/strings.h"

#include <QFile>
#include <QImage>
#include <QTextStream>
#include <climits>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace
{
using BIds = BrushVelkParameterIds;
using SIds = StringsParameterIds;

// The blending mode and its code map through one table, its own inverse.
const int kModeCodes[4] = {2, 1, 0, 3};

// The input value of a float parameter on the scale from..to, clamped and truncated.
long scaled_code(ParameterFloat const* p, float from, float to)
{
    const float v = p->GetValueInScaled(from, to);
    // The value is clamped to the scale's ends and truncated: 57.9 on 0..100 gives 57, and
    // anything past an end gives that end.
    return long(std::trunc(std::min(std::max(v, from), to)));
}

// A plain unsigned decimal number, or 0 for anything else (empty, signed, a point, letters, too big).
quint64 unsigned_value(QString const& token)
{
    if (token.isEmpty())
        return 0;
    // Only digits pass, so "-5", "+5" and "3.5" all give 0.
    for (QChar c : token) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    // A run of digits too long for 64 bits makes toULongLong fail, which also gives 0.
    const quint64 v = token.toULongLong(&ok);
    return ok ? v : 0;
}

void set_bool(ParameterBool* p, bool value)
{
    p->SetValue(value);
    p->NotifyChanged();
}
} // namespace

QString BrushPreset::NormalizeName(QString const& name)
{
    QString s = name;
    if (s.isEmpty())
        return s;
    // Example: "my__brush_name" becomes "My Brush Name". Underscores turn into spaces, a run of
    // gaps collapses to one space, and the letter after a space is capitalised; a trailing space
    // stays.
    s[0] = s[0].toUpper();
    auto gap = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('_'); };
    int i = 0;
    while (i < s.size()) {
        if (s[i] == QLatin1Char('_'))
            s[i] = QLatin1Char(' ');
        if (s[i] == QLatin1Char(' ') && i + 1 < s.size()) {
            if (gap(s[i + 1])) {
                s.remove(i, 1);
                // No ++i here, so the same index is examined again, now holding the next character
                // of the run.
                continue;
            }
            s[i + 1] = s[i + 1].toUpper();
        }
        ++i;
    }
    return s;
}

void BrushPreset::SetName(QString const& name)
{
    mName = NormalizeName(name);
}

bool BrushPreset::SaveToFile(QString const& path) const
{
    // QPixmap::save picks the picture format from the path's suffix; the header is read back
    // afterwards to learn which format was actually written.
    if (!mIcon.save(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // The picture's format follows the name; the comment goes where that format keeps it.
    const QByteArray head = file.peek(8);
    const bool jpeg = FileFormat::IsJpeg(head);
    if (!jpeg && !FileFormat::IsPng(head))
        return false;
    // The stream runs on a duplicate descriptor, so closing the FILE leaves the QFile's own
    // descriptor for the QFile to close.
    const int fd = ::dup(file.handle());
    if (fd < 0)
        return false;
    FILE* stream = ::fdopen(fd, "r+b");
    if (!stream) {
        ::close(fd);
        return false;
    }
    bool ok = false;
    // An empty text writes no comment and leaves ok false, so the call returns false even though
    // the picture is on disk.
    if (!mText.isEmpty()) {
        MetadataHandler handler;
        const QByteArray text = mText.toUtf8();
        ok = jpeg ? handler.WriteJpegComment(stream, text.constData())
                  : handler.WriteComment(stream, text.constData());
    }
    // fclose comes first in the condition, so the stream is closed on every path that reaches this
    // line, whatever ok holds.
    ok = (std::fclose(stream) == 0) && ok;
    return ok;
}

bool BrushPreset::LoadFromFile(QString const& path)
{
    QFile file(path);
    if (!is_regular_file(path) || !file.open(QIODevice::ReadOnly))
        return false;
    // What the file holds decides how it is read, whatever its name says: presets are written as
    // PNG or JPEG. The whole file is read, so a larger one than a picture carrying settings is
    // refused first.
    const QByteArray bytes = file.read(MetadataHandler::kMaxFileBytes + 1);
    // Reading one byte past the limit is what tells a file over the limit apart from one of
    // exactly the limit.
    const bool png = FileFormat::IsPng(bytes);
    const bool jpeg = FileFormat::IsJpeg(bytes);
    if (bytes.size() > MetadataHandler::kMaxFileBytes || (!png && !jpeg))
        return false;
    const int fd = ::dup(file.handle());
    if (fd < 0)
        return false;
    FILE* stream = ::fdopen(fd, "rb");
    if (!stream) {
        ::close(fd);
        return false;
    }
    bool found = false;
    QString text;
    if (!std::feof(stream)) {
        MetadataHandler handler;
        // PNG and JPEG keep their comments in different places, so each has its own reader.
        found = png ? handler.ReadComment(stream) : handler.ReadJpegComment(stream);
        if (found)
            text = QString::fromUtf8(handler.mpComment);
    }
    std::fclose(stream);
    if (!found)
        return false;
    mText = text;
    // A picture with no comment, or with an empty one, is not a preset.
    if (mText.isEmpty())
        return false;
    // The icon is the picture that carries the comment, decoded only up to a bounded size: its
    // header may declare any size, and the decoder allocates the whole picture first.
    QImage icon;
    const bool decoded = png ? FileFormat::DecodePng(bytes, kMaxIconPixels, &icon)
                             : FileFormat::DecodeJpeg(bytes, kMaxIconPixels, &icon);
    if (!decoded || icon.isNull())
        return false;
    mIcon = QPixmap::fromImage(icon);
    return !mIcon.isNull();
}

void WriteStrandBrushParameters(QTextStream& out, BrushVelk* brush)
{
    auto& s = brush->mStrings.mParameters;
    auto& b = brush->mParameters;
    // Strand floats are written as whole numbers on a 0..100000 scale.
    auto scaled = [](ParameterFloat const* p) { return scaled_code(p, 0.0f, 100000.0f); };
    const int follow = s.GetEnum(SIds::MOUSE_FOLLOW_MODE)->GetValue();
    const long fadeT = scaled_code(b.GetFloat(BIds::FADE), 0.0f, 10.0f);
    // Follow modes 1 and 2 are written as they are and any other value as 0; the reader applies
    // the same rule.
    out << "|A|" << (follow == 1 || follow == 2 ? follow : 0);
    out << "|B|" << s.GetInt(SIds::PART_NUM)->GetValue();
    out << "|C|" << scaled(s.GetFloat(SIds::NORM_LEN));
    out << "|D|" << b.GetInt(BIds::STEP)->GetValue();
    out << "|E|" << scaled(s.GetFloat(SIds::VEL_INF));
    out << "|F|" << scaled(s.GetFloat(SIds::SLOW_1));
    out << "|G|" << scaled(s.GetFloat(SIds::MASS_1));
    out << "|H|" << scaled(s.GetFloat(SIds::MASS_2));
    out << "|I|" << scaled(s.GetFloat(SIds::DIST_Z));
    out << "|J|" << scaled(s.GetFloat(SIds::RANDD));
    out << "|K|" << b.GetInt(BIds::DETAIL)->GetValue();
    // Fade on 0..10 is written reversed: 3 becomes 8, 10 becomes 1, and anything below 1 becomes
    // 0. The reader turns 8 back into 11 − 8 = 3.
    out << "|L|" << (fadeT >= 1 ? 11 - fadeT : 0);
    out << "|M|" << (b.GetBool(BIds::DO_FILL)->GetValue() ? 1 : 0);
    out << "|N|" << (b.GetBool(BIds::USE_SPLINES)->GetValue() ? 1 : 0);
    out << "|O|" << (b.GetBool(BIds::USE_ANTI_ALIASING)->GetValue() ? 1 : 0);
}

bool ReadStrandBrushParameters(QStringList const& tokens, int& index, BrushVelk* brush)
{
    auto& s = brush->mStrings.mParameters;
    auto& b = brush->mParameters;
    // Anti-aliasing is switched off first, so a text without an "O" key leaves it off instead of
    // keeping the brush's earlier setting.
    set_bool(b.GetBool(BIds::USE_ANTI_ALIASING), false);
    while (index < tokens.size()) {
        const QString key = tokens[index++];
        // These markers carry no value and are skipped. "END" is the last token of a written text,
        // so the loop ends right after it.
        if (key == QLatin1String("BRU") || key == QLatin1String("END"))
            continue;
        // A key with no value after it ends the read successfully.
        if (index >= tokens.size())
            return true;
        const quint64 raw = unsigned_value(tokens[index++]);
        // Values beyond int are clamped by the setters like any other out-of-range value.
        const int value = raw > quint64(INT_MAX) ? INT_MAX : int(raw);
        auto scaled = [&](SIds::Enum id) { s.GetFloat(id)->SetValueInScaled(float(raw), 0.0f, 100000.0f); };
        // Only single letters are keys. A longer or empty key fails the whole read, and so does an
        // unknown letter below.
        if (key.size() != 1)
            return false;
        switch (key[0].toLatin1()) {
        case 'A': s.GetEnum(SIds::MOUSE_FOLLOW_MODE)->SetValue(value == 1 || value == 2 ? value : 0); break;
        case 'B': s.GetInt(SIds::PART_NUM)->SetValue(value); break;
        case 'C': scaled(SIds::NORM_LEN); break;
        case 'D': b.GetInt(BIds::STEP)->SetValue(value); break;
        case 'E': scaled(SIds::VEL_INF); break;
        case 'F': scaled(SIds::SLOW_1); break;
        case 'G': scaled(SIds::MASS_1); break;
        case 'H': scaled(SIds::MASS_2); break;
        case 'I': scaled(SIds::DIST_Z); break;
        case 'J': scaled(SIds::RANDD); break;
        case 'K': b.GetInt(BIds::DETAIL)->SetValue(value); break;
        case 'L': b.GetFloat(BIds::FADE)->SetValue(value >= 1 ? 11.0f - float(value) : 0.0f); break;
        case 'M': set_bool(b.GetBool(BIds::DO_FILL), value != 0); break;
        case 'N': set_bool(b.GetBool(BIds::USE_SPLINES), value != 0); break;
        case 'O': set_bool(b.GetBool(BIds::USE_ANTI_ALIASING), value != 0); break;
        default: return false;
        }
    }
    return true;
}

void BrushPreset::WriteText(BrushVelk* brush, ColorAuc const& basicColor, Gradient const& gradient,
                            bool useBasicColor)
{
    auto& b = brush->mParameters;
    const long opacity = scaled_code(b.GetFloat(BIds::OPACITY), 1.0f, 100.0f);
    const int mode = b.GetEnum(BIds::BLENDING_MODE)->GetValue();
    // Modes outside 0..3 are written as code 2, which reads back as mode 0.
    const int modeCode = mode >= 0 && mode <= 3 ? kModeCodes[mode] : 2;
    QString text;
    QTextStream out(&text);
    // With a basic colour the text reads "V|150|C|r|g|b|P|opacity|S|mode|BRU|A|..|END". With a
    // gradient it reads "V|150|G|timing|time", then one T or F per stop, r|g|b per stop, then
    // "|||opacity||mode|BRU...|END".
    out << "V|150" << (useBasicColor ? "|C" : "|G");
    if (useBasicColor) {
        out << "|" << int(basicColor.r) << "|" << int(basicColor.g) << "|" << int(basicColor.b);
        out << "|P|" << opacity << "|S|" << modeCode;
    } else {
        // The time value is truncated to a whole number.
        out << "|" << (gradient.mUseTiming ? 1 : 0) << "|" << long(std::trunc(gradient.mTimeValue));
        for (int i = 0; i < Gradient::kStops; ++i)
            out << (gradient.mActive[size_t(i)] ? "|T" : "|F");
        for (int i = 0; i < Gradient::kStops; ++i) {
            const QColor c = gradient.mColors[size_t(i)].toRgb();
            out << "|" << c.red() << "|" << c.green() << "|" << c.blue();
        }
        out << "|||" << opacity << "||" << modeCode;
    }
    out << "|BRU";
    WriteStrandBrushParameters(out, brush);
    out << "|END";
    out.flush();
    mText = text;
}

bool BrushPreset::ReadText(BrushVelk* brush, bool applyBlendingMode, ColorAuc* basicColor, Gradient* gradient,
                           bool* usesBasicColor) const
{
    if (mText.isEmpty())
        return false;
    // Empty parts are kept so that the gradient layout's empty fields count as tokens and the
    // positions stay aligned.
    const QStringList t = mText.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (t.size() < 2)
        return false;
    bool ok = false;
    const int version = t[1].toInt(&ok);
    // t[0] is not checked; the version must be exactly 150 or at least 2000.
    if (!ok || (version != 150 && version < 2000))
        return false;
    int i = 2;
    auto next = [&](QString* out) {
        if (i >= t.size())
            return false;
        *out = t[i++];
        return true;
    };
    QString token;
    if (!next(&token))
        return false;
    // Any type token other than "C" is read as a gradient.
    const bool colour = token == QLatin1String("C");
    *usesBasicColor = colour;
    QString opacityToken;
    QString modeToken;
    if (colour) {
        unsigned char rgb[3];
        for (int c = 0; c < 3; ++c) {
            if (!next(&token))
                return false;
            // Colour channels keep only their low eight bits, so 300 gives 44, while the gradient
            // channels below are clamped at 255.
            rgb[c] = static_cast<unsigned char>(unsigned_value(token) & 0xFF);
            if (c == 0)
                basicColor->r = rgb[0];
            else if (c == 1)
                basicColor->g = rgb[1];
            else
                basicColor->b = rgb[2];
            basicColor->a = 255;
        }
        // Skips "P", takes the opacity, skips "S", then takes the mode code.
        if (!next(&token) || !next(&opacityToken) || !next(&token) || !next(&modeToken))
            return false;
    } else {
        if (!next(&token))
            return false;
        gradient->mUseTiming = unsigned_value(token) != 0;
        if (!next(&token))
            return false;
        gradient->mTimeValue = float(unsigned_value(token));
        // mApplyTiming is set whenever a gradient is read.
        gradient->mApplyTiming = true;
        for (int s = 0; s < Gradient::kStops; ++s) {
            if (!next(&token))
                return false;
            gradient->SetColorActive(s, token == QLatin1String("T"));
        }
        for (int s = 0; s < Gradient::kStops; ++s) {
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                if (!next(&token))
                    return false;
                rgb[c] = int(std::min<quint64>(unsigned_value(token), 255));
            }
            gradient->SetColor(s, QColor(rgb[0], rgb[1], rgb[2], 255));
        }
        // Skips the two empty fields, takes the opacity, skips one more empty field, then takes
        // the mode code.
        if (!next(&token) || !next(&token) || !next(&opacityToken) || !next(&token) || !next(&modeToken))
            return false;
    }
    const quint64 code = unsigned_value(modeToken);
    // A code above 3 gives mode 0, while a field that is not a plain number counts as code 0.
    const int mode = code <= 3 ? kModeCodes[code] : 0;
    if (!next(&token)) // "BRU", whatever it says
        return false;
    // Opacity and blending are applied only after the strand section has been read without error.
    if (!ReadStrandBrushParameters(t, i, brush))
        return false;
    brush->mParameters.GetFloat(BIds::OPACITY)
        ->SetValueInScaled(float(std::min<quint64>(unsigned_value(opacityToken), 1000000)), 1.0f, 100.0f);
    // When applyBlendingMode is false, the brush keeps its current blending mode.
    if (applyBlendingMode) {
        ParameterEnum* blending = brush->mParameters.GetEnum(BIds::BLENDING_MODE);
        blending->SetValue(mode);
        blending->NotifyChanged();
    }
    return true;
}
