#include "common/qt/app/first_start_setup.h"

#include "common/painter/app/data_locations.h"

#include <QDir>

void first_start_setup()
{
    QDir().mkpath(data_location() + "/Data");
}
