/*
 * Extends QSettings with one table of built-in defaults and with readers that clamp integers and
 * reals to a range. value() looks up "group/key" in the table, built once on first use, and lets a
 * non-empty table text replace the caller's default. On INI-style stores the "general" group is
 * the root, so beginGroup maps the name down and DefaultsGroupName maps the root back up for table
 * lookups. ReadInt goes through a saturating 64-bit conversion before clamping; ReadReal turns NaN
 * and non-numbers into the fallback.
 */
#include "common/painter/app/settings.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"

#include <QByteArray>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The built-in default of every key that has one: full key ("group/key", UTF-8) to text.
using SettingsDefaults = QHash<QByteArray, QString>;

SettingsDefaults build_defaults()
{
    SettingsDefaults table;
    // insert overwrites, so a key added twice keeps its last text.
    auto add = [&table](char const* key, QString const& text) { table.insert(QByteArray(key), text); };

    add("general/dpi_multiplier", "1");
    add("general/zoom_at_cursor", "0");
    add("general/show_new_artwork", "1");
    add("general/jpeg_quality", "99");
    add("new/canvas_width", QString::number(default_canvas_size().width()));
    add("new/canvas_height", QString::number(default_canvas_size().height()));
    add("new/dpi", "72");
    add("new/units", "0");
    add("new/custom_bg_color", "#ff9900");
    add("new/background_index", "0");
    add("tools/automatic_brush_selection", "1");
    add("palette/tracing_size", "1");
    add("palette/mixmode_sensitivity", QString::number(31));
    add("palette/button_color_order", "1");
    add("palette/switch_color_selector", "0");
    add("palette/button_rgb_hsl", "0");
    add("palette/radio_button_mode", "2");
    add("palette/splitter_size_0", "0");
    add("palette/splitter_size_1", "0");
    add("palette/splitter_panels_size_0", "0");
    add("palette/splitter_panels_size_1", "0");
    add("palette/splitter_frames_size_0", "0");
    add("palette/splitter_frames_size_1", "0");
    add("safe_boundary/size_percent", "10");
    add("safe_boundary/visible", "1");
    add("safe_boundary/color", "#666666");
    add("safe_boundary/opacity", "20");
    add("leap/enabled", "1");
    add("leap/mouse_press", "0");
    add("wacom/use_pressure", "1");

    // Pen pressure per brush parameter: "checked_" (on) just before "val_" (its amount).
    static char const* const pressure[][2] = {
        {"BrushVelkParameterIds::OPACITY", "100"},
        {"StringsParameterIds::PART_NUM", "0"},
        {"StringsParameterIds::VEL_INF", "0"},
        {"StringsParameterIds::SLOW_1", "0"},
        {"StringsParameterIds::MASS_1", "70"},
        {"StringsParameterIds::MASS_2", "70"},
        {"StringsParameterIds::DIST_Z", "100"},
        {"StringsParameterIds::RANDD", "100"},
        {"BrushSimpleParameterIds::OPACITY", "0"},
        {"BrushSimpleParameterIds::SIZE", "100"},
        {"BrushSimpleParameterIds::HARDNESS", "0"},
        {"BrushSimpleParameterIds::STEP", "0"},
        {"BrushEraserParameterIds::OPACITY", "0"},
        {"BrushEraserParameterIds::SIZE", "100"},
        {"BrushEraserParameterIds::HARDNESS", "0"},
        {"BrushEraserParameterIds::STEP", "0"},
        {"BrushOsmelPaintParameterIds::PRESSURE", "100"},
        {"BrushOsmelEraserParameterIds::PRESSURE", "100"},
        {"BrushOsmelSmudgeParameterIds::PRESSURE", "100"},
        {"BrushOsmelBlendParameterIds::PRESSURE", "100"},
    };
    // Each row gives two keys, e.g. "wacom/checked_StringsParameterIds::MASS_1" = "1" and
    // "wacom/val_StringsParameterIds::MASS_1" = "70"; the 20 rows give 40 keys.
    for (auto const& entry : pressure) {
        table.insert(QByteArray("wacom/checked_") + entry[0], "1");
        table.insert(QByteArray("wacom/val_") + entry[0], entry[1]);
    }

    add("dialog_info/show_dialog_id_0", "1");
    add("shortcut/filename", "active");
    // An empty default text is treated by value() as no default, so the caller's default applies
    // to this key.
    add("fluid/bg_paper_filename", "");
    add("fluid/bg_paper_color", "#FFFFFF");
    add("fluid/bg_paper_texture_strength", "100");
    add("animation/memory", "104857600");
    add("guidelines/horizontal", "3");
    add("guidelines/vertical", "3");
    add("final_render/ext", "name.#.format");
    add("final_render/filename", "anim");
    add("final_render/format", "png");
    add("final_render/iterations", "5000");
    add("final_render/padding", "5");
    // The pictures folder is read once, when the table is first built, and stays fixed for the
    // run.
    add("final_render/path", pictures_location() + "/anim");
    add("final_render/tmp_dir", "temp-halvane-c86f16ad3");
    // Closes the list; every looked-up key holds a "/", so it matches none.
    add("END", "");
    return table;
}

SettingsDefaults const& defaults()
{
    // A function-local static is initialised once, even with several threads calling at first use.
    static const SettingsDefaults table = build_defaults();
    return table;
}

template <typename T>
T clamped(T value, T minimum, T maximum)
{
    // With minimum above maximum the result is maximum.
    return std::min(std::max(value, minimum), maximum);
}

// A stored value as a whole number of 64 bits, saturating at its ends; false when it is none.
// Qt's own conversions to int keep only the low 32 bits, and round a double no integer holds
// into undefined behaviour.
bool to_integer(QVariant const& value, qint64* out)
{
    bool ok = false;
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN is no integer; the caller then tries the table's default.
        if (std::isnan(d))
            return false;
        // 2^63 is the first double beyond qint64.
        constexpr double kLimit = 9223372036854775808.0;
        *out = d >= kLimit ? std::numeric_limits<qint64>::max()
                           : d <= -kLimit ? std::numeric_limits<qint64>::min() : qint64(std::llround(d));
        return true;
    }
    // Values above the qint64 maximum saturate instead of wrapping negative.
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        *out = u > qulonglong(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
        return true;
    }
    default:
        *out = value.toLongLong(&ok);
        return ok;
    }
}
} // namespace

Settings::Settings() = default;

Settings::~Settings() = default;

bool Settings::IsIniStyle() const
{
    // A Linux build counts as INI-style whatever format() reports.
    return os_type() == 2 || format() == QSettings::IniFormat;
}

void Settings::beginGroup(QString const& group)
{
    QSettings::beginGroup(StoredGroupName(group));
}

QString Settings::StoredGroupName(QString const& group) const
{
    // On Linux beginGroup("General") opens the root group; on the native store of other systems
    // the name stays.
    if (IsIniStyle() && group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return QString();
    return group;
}

QString Settings::DefaultsGroupName() const
{
    const QString current = group();
    // Nested groups come back as "a/b", which matches no two-part key of the table.
    if (IsIniStyle() && current.isEmpty())
        return QStringLiteral("general");
    return current;
}

QString Settings::DefaultText(QString const& group, QString const& key)
{
    return defaults().value((group + "/" + key).toUtf8());
}

QVariant Settings::value(QString const& key, QVariant const& defaultValue) const
{
    const QString text = DefaultText(DefaultsGroupName(), key);
    // The table wins over the caller: value("format", "jpg") in "final_render" yields the table
    // text "png" when nothing is stored. Table defaults come back as text, so callers convert
    // them.
    return QSettings::value(key, text.isEmpty() ? defaultValue : QVariant(text));
}

int Settings::ReadInt(QString const& key, int minimum, int maximum, int fallback) const
{
    qint64 number = 0;
    // Order: the stored value (or, via value, the table text, else fallback), then the table text
    // directly when the stored value is no integer, then fallback; stored "abc" under new/dpi
    // reads as 72.
    if (!to_integer(value(key, fallback), &number) && !to_integer(DefaultText(DefaultsGroupName(), key), &number))
        number = fallback;
    // Clamping in 64 bits before narrowing makes 5000000000 read as maximum rather than a wrapped
    // int.
    return int(clamped<qint64>(number, minimum, maximum));
}

double Settings::ReadReal(QString const& key, double minimum, double maximum, double fallback) const
{
    bool ok = false;
    const double number = value(key, fallback).toDouble(&ok);
    // A number too large for a double reads as an infinity that is not ok: it is still a number.
    if (std::isnan(number) || (!ok && !std::isinf(number)))
        return clamped(fallback, minimum, maximum);
    // Infinities clamp to the nearer bound: +inf reads as maximum.
    return clamped(number, minimum, maximum);
}
