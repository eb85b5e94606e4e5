/*
 * Brings the user data folder up to date at start. first_start_setup reads and clears a
 * first-start flag kept per version in the settings, and on that first start copies the shipped
 * folders over the user's. It copies the presets again when the paper presets file is empty. On
 * every start it then copies without overwriting, makes Data, moves the old data file into it and
 * removes the Splash folder. The helpers do the copying, the removal and the move inside
 * data_location().
 */
#include "common/qt/app/first_start_setup.h"

#include "common/painter/app/app_info.h"
#include "common/painter/app/data_locations.h"
#include "common/painter/app/settings.h"
#include "common/qt/widgets/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

void copy_default_folder(QString const& applicationDir, QString const& name, bool overwrite)
{
    const QString source = applicationDir + "/" + name;
    if (QFileInfo(source).isDir())
        copy_folder_recursive(source, data_location() + "/" + name, overwrite);
}

bool remove_folder_recursive(QString const& path)
{
    const QFileInfo info(path);
    // A link is an entry of its own: removing it must leave what it points to alone.
    if (info.isSymLink())
        return QFile::remove(path);
    QDir dir(path);
    if (!dir.exists())
        return false;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::NoDotAndDotDot | QDir::System | QDir::Hidden | QDir::AllDirs | QDir::Files, QDir::DirsFirst);
    for (QFileInfo const& entry : entries) {
        // A link to a folder is removed as a file, so the walk never goes into what it points to.
        const bool ok = entry.isDir() && !entry.isSymLink() ? remove_folder_recursive(entry.absoluteFilePath())
                                                            : QFile::remove(entry.absoluteFilePath());
        if (!ok)
            return false;
    }
    // The first entry that fails stops the walk and leaves the folder and the remaining entries in
    // place.
    return QDir().rmdir(path);
}

void move_data_file(QString const& oldPath, QString const& newPath)
{
    const QString from = data_location() + "/" + oldPath;
    const QString to = data_location() + "/" + newPath;
    // QFile::copy refuses an existing target, so when the new file already exists the old one
    // stays as well.
    if (QFileInfo::exists(from) && QFile::copy(from, to))
        QFile::remove(from);
}

void first_start_setup()
{
    first_start_setup(application_dir_path());
}

void first_start_setup(QString const& applicationDir)
{
    bool firstStart = true;
    {
        Settings settings;
        settings.beginGroup("first_start");
        const QString key = "first_start_v" + app_version();
        firstStart = settings.value(key, true).toBool();
        // Written false before any copy, so the overwriting copy runs only on the first start of a
        // version.
        settings.setValue(key, false);
        settings.endGroup();
    }
    if (firstStart)
        for (char const* name : {"Gradients", "Brushes", "Papers"})
            copy_default_folder(applicationDir, name, true);
    const QFileInfo presets(data_location() + "/Presets/paper.presets");
    if (presets.exists() && presets.size() == 0)
        copy_default_folder(applicationDir, "Presets", true);
    for (char const* name : {"Colors", "Gradients", "Brushes", "Papers", "Presets"})
        copy_default_folder(applicationDir, name, false);
    QDir().mkpath(data_location() + "/Data");
    move_data_file("data.ufj", "Data/data.vkg");
    remove_folder_recursive(data_location() + "/Splash");
}
