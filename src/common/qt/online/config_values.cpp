/*
 * Implements the header's readers on one regular expression that line_expression builds per call.
 * The typed readers take its first capture through config_value_raw and convert it, falling back
 * to the caller's default when the key is absent or the conversion fails, and config_value_list
 * collects every match. read_text_file supplies the text they read.
 */
#include "common/qt/online/config_values.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
QRegularExpression line_expression(QString const& key, bool list, QString const& value)
{
    // Anchored at a line's start and escaped: a key never matches inside a longer key or a value.
    return QRegularExpression("^" + QRegularExpression::escape(key) + (list ? "\\[\\]" : "") + " ?= ?" + value,
                              QRegularExpression::MultilineOption);
}
} // namespace

QString config_value_raw(QString const& text, QString const& key, QString const& valuePattern)
{
    const QRegularExpressionMatch match = line_expression(key, false, valuePattern).match(text);
    if (!match.hasMatch())
        return QString();
    return match.captured(1).trimmed();
}

float config_value_float(QString const& text, QString const& key, float defaultValue)
{
    // The pattern has no end anchor, so the capture stops at the first character that fits neither
    // the digits nor the fraction: "1.5e3" reads 1.5 and "7px" reads 7.
    const QString raw = config_value_raw(text, key, "(\\d+(\\.\\d+)?)");
    if (raw.isNull())
        return defaultValue;
    bool ok = false;
    const float value = raw.toFloat(&ok);
    return ok ? value : defaultValue;
}

int config_value_int(QString const& text, QString const& key, int defaultValue)
{
    const QString raw = config_value_raw(text, key, "([+-]?\\d+)");
    if (raw.isNull())
        return defaultValue;
    bool ok = false;
    // Through single precision, as the services expect; out of the int range reads the default.
    const float value = raw.toFloat(&ok);
    // For example, "16777217" becomes 16777216 as a float and reads that, while "2147483647"
    // rounds up to 2147483648, fails the upper bound and reads the default; the lower bound still
    // admits exactly -2147483648.
    if (!ok || !std::isfinite(value) || value >= 2147483648.0f || value < -2147483648.0f)
        return defaultValue;
    return int(value);
}

QString config_value_string(QString const& text, QString const& key, QString const& defaultValue)
{
    QString value = config_value_raw(text, key, "([^\\n]+)");
    // Quotes need not pair: 'abc" reads abc, and a lone quote strips to empty and so reads the
    // default.
    if (!value.isEmpty() && (value.startsWith('\'') || value.startsWith('"')))
        value.remove(0, 1);
    if (value.endsWith('\'') || value.endsWith('"'))
        value.chop(1);
    return value.isEmpty() ? defaultValue : value;
}

bool config_value_bool(QString const& text, QString const& key, bool defaultValue)
{
    // With a null default, an absent key matches none of the words and falls through to
    // defaultValue; quoted values such as "true" with their quotes also count.
    const QString value = config_value_string(text, key, QString());
    if (value == "1" || value.compare("true", Qt::CaseInsensitive) == 0 || value.compare("t", Qt::CaseInsensitive) == 0)
        return true;
    if (value == "0" || value.compare("false", Qt::CaseInsensitive) == 0 || value.compare("f", Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

QStringList config_value_list(QString const& text, QString const& key)
{
    QStringList values;
    // Only "key[]" lines match, in text order; a plain "key = value" line is not part of the list,
    // and no match gives an empty list.
    QRegularExpressionMatchIterator it = line_expression(key, true, "([^\\n]+)").globalMatch(text);
    while (it.hasNext())
        values.append(it.next().captured(1).trimmed());
    return values;
}

QString read_text_file(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Can not open file '" + path.toUtf8().toStdString() + "'");
    QTextStream stream(&file);
    return stream.readAll();
}
