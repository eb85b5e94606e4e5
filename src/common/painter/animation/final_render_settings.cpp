#include "common/painter/animation/final_render_settings.h"

#include <QRegularExpression>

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
    if (key == QLatin1String("filename"))
        return IsSafeFileName(value);
    if (key == QLatin1String("fps"))
        return IsFrameRate(value);
    QStringList const allowed = AllowedValues(key);
    return allowed.isEmpty() || allowed.contains(value);
}

bool FinalRenderSettings::IsSafeFileName(QString const& name)
{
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
    static const QRegularExpression kPattern(QStringLiteral("\\A[0-9]{1,3}(\\.[0-9]{1,2})?\\z"));
    if (!kPattern.match(text).hasMatch())
        return false;
    double const fps = text.toDouble();
    return fps >= 1.0 && fps <= 240.0;
}
