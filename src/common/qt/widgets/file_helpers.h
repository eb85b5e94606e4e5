#pragma once

#include <QFileInfoList>
#include <QString>
#include <QStringList>

class QWidget;

// The path itself when it fits the widget's width in its font, else shortened with "..." parts in
// the middle. Never fewer than one part.
QString elide_path(QWidget const* widget, QString const& path);
// Copies every file and folder of source into destination (made when missing). Existing files are
// kept unless overwrite is set. True when every copy succeeded.
bool copy_folder_recursive(QString const& source, QString const& destination, bool overwrite);
// A file name (without folder) that no entry has: the base name with the pattern's extension, or
// the base name followed by the pattern (holding %1 for the number) with the first free number
// from 2 upwards, padded to fieldWidth digits. Pattern example: " %1.png".
QString unique_file_name(QString const& baseName, QString const& pattern, QFileInfoList const& entries,
                         int fieldWidth);
// The numbered step of unique_file_name over the entries' file names.
QString next_free_numbered_name(QString const& baseName, QString const& pattern, QStringList const& names,
                                int fieldWidth);
// Writes the text (truncating the file); false when the file cannot be opened.
bool write_text_file(QString const& text, QString const& path);
// The whole file, or empty when it cannot be opened.
QString read_text_file_or_empty(QString const& path);
