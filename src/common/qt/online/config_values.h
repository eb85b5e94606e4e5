#pragma once

#include <QString>
#include <QStringList>

// Readers of the services' "key = value" texts: one entry a line, the key, at most one blank,
// "=", at most one blank and the value to the end of the line; a list entry is "key[] = value",
// one line per element. A key matches only at the start of a line and is taken literally, so
// "version" never reads "data_version". Every reader answers the caller's default when the key is
// absent or its value does not fit the type.

// The trimmed first capture of valuePattern after "key ?= ?" on a line of its own; null when absent.
QString config_value_raw(QString const& text, QString const& key, QString const& valuePattern);
// Digits with an optional fraction; no sign, no exponent.
float config_value_float(QString const& text, QString const& key, float defaultValue);
// An optional sign and digits; the digits stop at the first other character ("12.9" reads 12).
int config_value_int(QString const& text, QString const& key, int defaultValue);
// The rest of the line, trimmed, one leading and one trailing quote removed; empty reads the default.
QString config_value_string(QString const& text, QString const& key, QString const& defaultValue);
// "1", "true", "t" true; "0", "false", "f" false (any letter case); anything else the default.
bool config_value_bool(QString const& text, QString const& key, bool defaultValue);
// The values of every line "key[] = value", in order.
QStringList config_value_list(QString const& text, QString const& key);

// The whole file as text; throws std::runtime_error "Can not open file '<path>'" when it cannot be opened.
QString read_text_file(QString const& path);
