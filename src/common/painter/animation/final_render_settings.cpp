/*
 * Checks final-render choices against fixed lists and patterns, converts between a 1..100 quality
 * and a 16..30 rate factor, builds frame file names, and loads the "final_render" group into
 * FinalRenderValues. Load reads through Settings, whose table default wins over the fallback given
 * here whenever the table has a non-empty one, so the fallbacks below only count for keys the
 * table lacks, such as "codec" or "profile_h264". Load stops at the first value that is not
 * offered and leaves the remaining fields as they were.
 */
#include "common/painter/animation/final_render_settings.h"

#include "common/painter/app/settings.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

QStringList FinalRenderSettings::AllowedValues(QString const& key)
{
    if (key == QLatin1String("format"))
        return {"png", "bmp", "jpg", "tif", "mov", "mkv"};
    if (key == QLatin1String("codec"))
        return {"h264"};
    if (key == QLatin1String("type"))
        return {"image", "video"};
    if (key == QLatin1String("ext"))
        return {"name.#.format", "#.name.format", "name.format.#"};
    if (key == QLatin1String("profile_h264"))
        return {"baseline", "main", "high", "high10", "high422", "high444"};
    if (key == QLatin1String("level_h264"))
        return {"1.0", "1.1", "1.2", "1.3", "2.0", "2.1", "2.2", "3.0",
                "3.1", "3.2", "4.0", "4.1", "4.2", "5.0", "5.1"};
    if (key == QLatin1String("bitrate_type"))
        return {"VBR", "CBR"};
    if (key == QLatin1String("cb_bitrate_string"))
        return {"VBR, 1 pass", "VBR, 2 pass", "CBR, 1 pass", "CBR, 2 pass"};
    return {};
}

bool FinalRenderSettings::IsAllowed(QString const& key, QString const& value)
{
    // These two keys are checked by rule rather than by list.
    if (key == QLatin1String("filename"))
        return IsSafeFileName(value);
    if (key == QLatin1String("fps"))
        return IsFrameRate(value);
    QStringList const allowed = AllowedValues(key);
    // A key with no list accepts any text, so IsAllowed("path", anything) is true.
    return allowed.isEmpty() || allowed.contains(value);
}

bool FinalRenderSettings::IsSafeFileName(QString const& name)
{
    // ".." is refused anywhere in the name, so "a..b" fails too, while a single dot as in
    // "anim.v2" passes.
    if (name.isEmpty() || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.category() == QChar::Other_Control)
            return false;
    return true;
}

bool FinalRenderSettings::IsFrameRate(QString const& text)
{
    // \A and \z anchor the whole text, so a trailing newline or blank fails; "25" and "29.97"
    // match, "1e2" and "25.125" do not. The pattern is compiled once.
    static const QRegularExpression kPattern(QStringLiteral("\\A[0-9]{1,3}(\\.[0-9]{1,2})?\\z"));
    if (!kPattern.match(text).hasMatch())
        return false;
    double const fps = text.toDouble();
    // The range catches what the pattern lets through: "0.5" and "999" match it but are refused
    // here.
    return fps >= 1.0 && fps <= 240.0;
}

float FinalRenderSettings::CrfFromQuality(int quality)
{
    // Quality 1 maps to 30 and 100 to 16; quality 50 gives 30 - 49 * 14 / 99 = 23.07. Out-of-range
    // quality is clamped, so 0 gives 30.
    double const c = 30.0 + double(quality - 1) * (16.0 - 30.0) / (100.0 - 1.0);
    return float(std::min(30.0, std::max(16.0, c)));
}

int FinalRenderSettings::QualityFromCrf(double crf)
{
    if (!std::isfinite(crf))
        crf = 23.0;
    // The inverse line: crf 23 gives 1 + 7 * 99 / 14 = 50.5, which lround takes to 51.
    double q = 1.0 + (crf - 30.0) * (100.0 - 1.0) / (16.0 - 30.0);
    q = std::min(100.0, std::max(1.0, q));
    return int(std::lround(q));
}

QString FinalRenderSettings::FrameFileName(QString const& pattern, QString const& format, int padding,
                                           QString const& name, int frame)
{
    QString number = QString::number(frame);
    // Negative frames are not padded, and a number already as long as padding stays whole: padding
    // 5 turns 42 into "00042" and leaves 123456 as it is.
    if (frame >= 0 && number.size() < padding)
        number = QString(padding - number.size(), QLatin1Char('0')) + number;
    QString result = pattern;
    // Name goes in last, so a name holding "#" or "format" is not rewritten; "name.#.format" with
    // "png", padding 5, "anim" and frame 42 gives "anim.00042.png".
    result.replace(QLatin1String("format"), format);
    result.replace(QLatin1String("#"), number);
    result.replace(QLatin1String("name"), name);
    return result;
}

bool FinalRenderSettings::Load(FinalRenderValues& v, QString* error)
{
    Settings settings;
    settings.beginGroup(QStringLiteral("final_render"));
    auto fail = [error](QString const& text) {
        if (error)
            *error = text;
        return false;
    };
    // The stored text must be one of the key's offered values; an unknown stored text fails rather
    // than falling back.
    auto pick = [&](char const* key, QString const& fallback, QString& out) {
        QString const text = settings.value(QLatin1String(key), fallback).toString();
        if (!AllowedValues(QLatin1String(key)).contains(text))
            return false;
        out = text;
        return true;
    };
    v.mPath = settings.value(QStringLiteral("path")).toString();
    v.mFileName = settings.value(QStringLiteral("filename"), QStringLiteral("anim")).toString();
    // An empty text stored under the key reaches here, since only an absent key gets a default.
    if (v.mFileName.isEmpty())
        v.mFileName = QStringLiteral("anim");
    // A name is one argument of the encoder and one entry of the folder: no option, no folder.
    if (!IsSafeFileName(v.mFileName) || v.mFileName.startsWith(QLatin1Char('-')))
        return fail(QStringLiteral("The file name '%1' cannot be used.").arg(v.mFileName));
    v.mTmpDir = settings.value(QStringLiteral("tmp_dir")).toString();
    if (!pick("format", QStringLiteral("png"), v.mFormat))
        return fail(QStringLiteral("The output format is not one the program offers."));
    // The type is derived from the format, never read, so it cannot disagree with it.
    v.mType = (v.mFormat == QLatin1String("mov") || v.mFormat == QLatin1String("mkv")) ? QStringLiteral("video")
                                                                                     : QStringLiteral("image");
    if (!pick("codec", QStringLiteral("h264"), v.mCodec) || !pick("ext", QStringLiteral("name.#.format"), v.mExt) ||
        !pick("profile_h264", QStringLiteral("high"), v.mProfile) ||
        !pick("level_h264", QStringLiteral("4.2"), v.mLevel))
        return fail(QStringLiteral("The encoder settings are not ones the program offers."));
    v.mPadding = settings.ReadInt(QStringLiteral("padding"), 0, 10, 5);
    v.mBasic = settings.value(QStringLiteral("basic"), true).toBool();
    v.mTwoPass = settings.value(QStringLiteral("two-pass"), false).toBool();
    // Anything but exactly "CBR", an absent value included, means variable bitrate.
    v.mConstantBitrate = settings.value(QStringLiteral("bitrate_type")).toString() == QLatin1String("CBR");
    bool ok = false;
    double const crf = settings.value(QStringLiteral("crf"), 23.0).toDouble(&ok);
    // A text that is no number, or an infinity, gives 23; any other number is clamped to 16..30.
    v.mCrf = ok && std::isfinite(crf) ? std::min(30.0, std::max(16.0, crf)) : 23.0;
    v.mBitrate = settings.ReadInt(QStringLiteral("bitrate"), 1, 60, 8);
    // The lower bound is the bitrate itself, so a stored maximum of 5 with bitrate 10 reads as 10.
    v.mBitrateMax = settings.ReadInt(QStringLiteral("bitrate_max"), v.mBitrate, 60, v.mBitrate);
    if (v.mConstantBitrate)
        v.mBitrateMax = v.mBitrate;
    v.mForceKeyframes = settings.value(QStringLiteral("force_keyframes"), false).toBool();
    v.mKeyframes = settings.ReadInt(QStringLiteral("keyframes"), 0, 300, 0);
    // Blanks around the stored text are trimmed before the check, so " 25 " is accepted; a
    // fraction such as "30000/1001" is refused.
    QString const fps = settings.value(QStringLiteral("fps"), QStringLiteral("25")).toString().trimmed();
    if (!IsFrameRate(fps))
        return fail(QStringLiteral("The frame rate '%1' is not a number from 1 to 240.").arg(fps));
    v.mFps = fps.toDouble();
    return true;
}
