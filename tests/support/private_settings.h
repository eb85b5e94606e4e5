#pragma once

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Points the program's settings at folder, so no test reads or writes the user's own; true when the
// store the program opens lies inside it. The program's data (auto-save copy, shortcut sets,
// presets, gradients) go under folder too: test mode keeps them below HOME, and tests running side
// by side must not see each other's files.
inline bool use_private_settings(QString const& folder)
{
    qputenv("HOME", QFile::encodeName(folder));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName("Brastwick");
    QCoreApplication::setApplicationName(app_title());
    return Settings().fileName().startsWith(folder);
}

// Private settings (as above), emptied, of a user who has seen the tutorial and does not want the
// new-artwork dialog at start: the window comes up with nothing in the way.
inline bool use_private_new_user_settings(QString const& folder)
{
    if (!use_private_settings(folder))
        return false;
    Settings().clear();
    Settings settings;
    settings.setValue("tutorial/shown_v" + app_version(), true);
    settings.setValue("show_new_artwork", false);
    return true;
}
