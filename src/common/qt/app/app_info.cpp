/*
 * The name and, built from it, the title with the build's major version.
 */
#include "common/qt/app/app_info.h"

QString app_name()
{
    return QStringLiteral("Halvane");
}

QString app_title()
{
    return app_name() + QLatin1Char(' ') + QString::number(HALVANE_VERSION_MAJOR);
}
