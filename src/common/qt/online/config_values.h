#pragma once

#include <QString>
#include <QStringList>

// Readers of the services' "key = value" texts. A key matches only at the start of a line
// ("version" never reads "data_version"); the value is the rest of the line after the key, an
// optional blank, "=" and an optional blank.
QString config_value_string(QString const& text, QString const& key, QString const& defaultValue);
// A number at the value's place, else the default.
float config_value_float(QString const& text, QString const& key, float defaultValue);
// The values of every line "key[] = value", in order.
QStringList config_value_list(QString const& text, QString const& key);
