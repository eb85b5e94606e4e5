/*
 * Returns the program's standard folders as Qt reports them, with trailing slashes removed so
 * callers can append "/name". The dialog folder falls back to the home folder when the pictures
 * folder does not exist.
 */
#include "common/painter/app/data_locations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace
{
QString without_trailing_slash(QString path)
{
    // The size check keeps the root "/" whole, and "/home/u//" becomes "/home/u"; an empty path
    // stays empty.
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}
} // namespace

QString data_location()
{
    return without_trailing_slash(QStandardPaths::writableLocation(QStandardPaths::DataLocation));
}

QString home_location()
{
    return without_trailing_slash(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QString temp_location()
{
    return without_trailing_slash(QStandardPaths::writableLocation(QStandardPaths::TempLocation));
}

QString pictures_location()
{
    return without_trailing_slash(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}

QString dialogs_location()
{
    // A dialog pointed at a folder that is not there offers the folder's name as the file name.
    QString const pictures = pictures_location();
    // Checked on each call, so once the pictures folder appears the dialogs start there.
    return QFileInfo(pictures).isDir() ? pictures : home_location();
}

QString application_dir_path()
{
    return without_trailing_slash(QCoreApplication::applicationDirPath());
}
