#include "common/qt/online/config_values.h"

#include <QRegularExpression>

namespace
{
QRegularExpression line_expression(QString const& key, bool list, QString const& value)
{
    return QRegularExpression("^" + QRegularExpression::escape(key) + (list ? "\\[\\]" : "") + " ?= ?" + value,
                              QRegularExpression::MultilineOption);
}
} // namespace

QString config_value_string(QString const& text, QString const& key, QString const& defaultValue)
{
    const QRegularExpressionMatch match = line_expression(key, false, "([^\\r\\n]*)").match(text);
    return match.hasMatch() ? match.captured(1) : defaultValue;
}

float config_value_float(QString const& text, QString const& key, float defaultValue)
{
    const QRegularExpressionMatch match =
        line_expression(key, false, "([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)").match(text);
    if (!match.hasMatch())
        return defaultValue;
    bool ok = false;
    const float value = match.captured(1).toFloat(&ok);
    return ok ? value : defaultValue;
}

QStringList config_value_list(QString const& text, QString const& key)
{
    QStringList values;
    QRegularExpressionMatchIterator it = line_expression(key, true, "([^\\r\\n]*)").globalMatch(text);
    while (it.hasNext())
        values.append(it.next().captured(1));
    return values;
}
