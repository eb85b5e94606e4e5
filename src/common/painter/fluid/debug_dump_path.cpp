/*
 * Sanitises dump names and prepares the dump folder, returning its cleaned path, or an empty
 * string when the folder is empty or cannot be made.
 */
#include "common/painter/fluid/debug_dump_path.h"

#include <QDir>

QString safe_dump_name(QString const& name)
{
    QString out;
    for (QChar c : name) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_';
        out += ok ? c : QChar('_');
    }
    // Example: "../x y" becomes "___x_y"; longer results keep their first 64 characters.
    return out.left(64);
}

QString debug_dump_folder(QString const& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return QDir::cleanPath(folder);
}
