#pragma once

#include "common/painter/app/app_info.h"
#include "common/painter/app/settings.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QString>

// Points the program's settings at folder, so no test reads or writes the user's own; true when the
// store the program opens lies inside it.
inline bool use_private_settings(QString const& folder)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QCoreApplication::setOrganizationName("Brastwick");
    QCoreApplication::setApplicationName(app_title());
    return Settings().fileName().startsWith(folder);
}
