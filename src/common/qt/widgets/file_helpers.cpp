/*
 * Helpers for shortening a path to fit a widget, copying folder trees, choosing a free numbered
 * file name and reading or writing whole text files. unique_file_name first offers the plain base
 * name with the pattern's extension. It calls next_free_numbered_name only when an entry already
 * begins with that base name.
 */
#include "common/qt/widgets/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>
#include <QWidget>

QString elide_path(QWidget const* widget, QString const& path)
{
    const QFontMetrics metrics(widget->font());
    const int width = widget->width();
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    // Each round puts "..." in the middle part. If a "..." is already there, it and one more
    // middle part are dropped first. For a/b/c/d/e, the first round gives a/b/.../d/e and the
    // second gives a/.../e.
    QStringList parts = path.split('/');
    QString text = path;
    while (metrics.horizontalAdvance(text) > width) {
        // Fewer than three parts leave nothing between the ends to elide, so the text is returned
        // even if it still overflows.
        if (parts.size() < 3)
            break;
        if (parts.contains("...")) {
            parts.removeAll("...");
            // A path made only of "..." parts leaves nothing: keep one part to write into.
            if (parts.isEmpty())
                parts.append(QString());
            parts.removeAt(parts.size() / 2);
            if (parts.isEmpty())
                parts.append(QString());
        }
        parts[parts.size() / 2] = "...";
        text = parts.join('/');
    }
    return text;
}

bool copy_folder_recursive(QString const& source, QString const& destination, bool overwrite)
{
    const QString target = QDir(destination).absolutePath();
    QDir targetDir(target);
    // mkpath creates every missing level; if that fails, nothing is copied.
    if (!targetDir.exists() && !QDir().mkpath(target))
        return false;
    bool ok = true;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (QFileInfo const& entry : entries) {
        const QString from = source + "/" + entry.fileName();
        const QString to = target + "/" + entry.fileName();
        if (entry.isDir()) {
            // A failed sub-folder or file only marks the result false; the remaining entries are
            // still copied.
            if (!copy_folder_recursive(from, to, overwrite))
                ok = false;
        } else if (entry.isFile()) {
            if (QFileInfo::exists(to)) {
                if (!overwrite)
                    continue;
                // QFile::copy does not replace an existing target, so the old file is removed
                // first.
                QFile::remove(to);
            }
            if (!QFile::copy(from, to))
                ok = false;
        }
    }
    return ok;
}

QString next_free_numbered_name(QString const& baseName, QString const& pattern, QStringList const& names,
                                int fieldWidth)
{
    // The base name is the user's text: a "+" or "(" in it must match itself.
    QString expression = QRegularExpression::escape(baseName);
    // Each %1 becomes a digit group. For base "Shot" and pattern " %1.png", this matches "Shot
    // 07.png" and captures 07.
    const QStringList pieces = pattern.split("%1");
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            expression += "(\\d+)";
        expression += QRegularExpression::escape(pieces[i]);
    }
    // The expression is not anchored, so a match anywhere inside a name counts.
    const QRegularExpression re(expression);
    QSet<QString> existing;
    QSet<unsigned> taken;
    for (QString const& name : names) {
        existing.insert(name);
        const QRegularExpressionMatch match = re.match(name);
        if (match.hasMatch()) {
            bool ok = false;
            const unsigned n = match.captured(1).toUInt(&ok, 10);
            if (ok)
                taken.insert(n);
        }
    }
    const QString numbered = baseName + pattern;
    // Numbers start at 2. A number is free when no matched name used it and its formatted name is
    // not in the list. With 2 and 3 taken and fieldWidth 2, the result is "Shot 04.png". If 2 to
    // 999 are all taken, the loop ends at 1000.
    unsigned n = 2;
    for (; n < 1000; ++n)
        if (!taken.contains(n) && !existing.contains(numbered.arg(n, fieldWidth, 10, QLatin1Char('0'))))
            break;
    return numbered.arg(n, fieldWidth, 10, QLatin1Char('0'));
}

QString unique_file_name(QString const& baseName, QString const& pattern, QFileInfoList const& entries,
                         int fieldWidth)
{
    QStringList names;
    bool baseTaken = false;
    for (QFileInfo const& entry : entries) {
        names.append(entry.fileName());
        // This is the text before the first dot, so "Shot.v2.png" counts as the base name "Shot".
        if (entry.fileName().section('.', 0, 0) == baseName)
            baseTaken = true;
    }
    if (!baseTaken) {
        QString extension = pattern;
        // The match is greedy and removes everything up to the last dot, so " %1.png" leaves
        // "png".
        extension.remove(QRegularExpression("^.*\\."));
        return baseName + "." + extension;
    }
    return next_free_numbered_name(baseName, pattern, names, fieldWidth);
}

bool write_text_file(QString const& text, QString const& path)
{
    QFile file(path);
    // In text mode, "\n" is written as the platform's line ending.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream << text;
    return true;
}

QString read_text_file_or_empty(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream stream(&file);
    return stream.readAll();
}
