/*
 * Keeps the file-flow decisions as plain functions of their arguments: whether closing asks,
 * whether Save writes in place, a filter's extension, the name a dialog gives, the next free
 * numbered name, the recent list and whether a file is an artwork. Only next_numbered_file_name
 * asks the file system whether files exist.
 */
#include "common/qt/app/file_flow_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

CloseQuestion::Enum choose_close_question(int layerCount, bool singleLayerIsBitmap, bool saved,
                                          bool savedInOwnFormat)
{
    // A lone bitmap layer is a plain picture, so only the saved flag counts and the own-format
    // flag is not read.
    if (layerCount == 1 && singleLayerIsBitmap)
        return saved ? CloseQuestion::NONE : CloseQuestion::PLAIN;
    if (!saved)
        return CloseQuestion::PLAIN;
    return savedInOwnFormat ? CloseQuestion::NONE : CloseQuestion::WITH_NOTE;
}

SaveChoice::Enum choose_save(QString const& currentFile, int layerCount, QString const& artworkExtension)
{
    if (currentFile.isEmpty())
        return SaveChoice::SAVE_AS;
    // Only the file's suffix is lowered here, so artworkExtension must be in lower case to match.
    if (QFileInfo(currentFile).suffix().toLower() == artworkExtension)
        return SaveChoice::IN_PLACE;
    // A flat picture would lose the layers.
    return layerCount > 1 ? SaveChoice::SAVE_AS : SaveChoice::IN_PLACE;
}

QString extension_from_filter(QString const& filter)
{
    // "PNG Image (*.png)" gives "png", and "All (*.hlv *.png)" gives "hlv", because the capture
    // ends at a space or ')'.
    static QRegularExpression const pattern(QStringLiteral("\\(\\*\\.([^\\s\\)]+)"));
    QRegularExpressionMatch const match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString name_with_filter_suffix(QString const& name, QString const& filter)
{
    if (!QFileInfo(name).suffix().isEmpty())
        return name;
    QString const ext = extension_from_filter(filter);
    return ext.isEmpty() ? name : name + "." + ext;
}

QString next_numbered_file_name(QString const& path)
{
    QFileInfo const info(path);
    if (!info.exists())
        return path;
    QString const folder = info.absolutePath();
    // baseName ends at the first dot and completeSuffix is the rest, so "art_7.tar.gz" gives
    // "art_7" and "tar.gz".
    QString base = info.baseName();
    QString const suffix = info.completeSuffix();
    QStringList parts = base.split('_');
    bool isNumber = false;
    qulonglong number = parts.last().toULongLong(&isNumber);
    // toULongLong takes a sign and spaces; only plain digits count.
    static QRegularExpression const digits(QStringLiteral("^[0-9]+$"));
    if (isNumber && digits.match(parts.last()).hasMatch()) {
        parts.removeLast();
        base = parts.join('_');
        // "art_7.hlv" goes on from art_8.hlv; "art.hlv" and "art_x.hlv" start at _1 and give
        // art_1.hlv and art_x_1.hlv.
        ++number;
    } else {
        number = 1;
    }
    auto candidate = [&] {
        QString name = folder + "/" + base + "_" + QString::number(number);
        if (!suffix.isEmpty())
            name += "." + suffix;
        return name;
    };
    while (QFileInfo::exists(candidate()))
        ++number;
    return candidate();
}

QStringList recent_list_with(QStringList list, QString const& file, int cap)
{
    // Every copy is removed before the prepend, so the file is listed once; a cap of zero or less
    // empties the list.
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > cap)
        list.removeLast();
    return list;
}

bool is_artwork_file(QString const& path, QString const& artworkExtension)
{
    return QFileInfo(path).suffix().toLower() == artworkExtension.toLower();
}
