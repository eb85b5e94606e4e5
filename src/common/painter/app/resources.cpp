#include "common/painter/app/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function outside any namespace. One line per file of resources/: a file
// missing here is missing from the program (the resource test reads every file of every .qrc).
static void register_resource_files()
{
    Q_INIT_RESOURCE(buttons);
    Q_INIT_RESOURCE(configs);
    Q_INIT_RESOURCE(cursors);
    Q_INIT_RESOURCE(dialogs);
    Q_INIT_RESOURCE(fluid);
    Q_INIT_RESOURCE(layers);
    Q_INIT_RESOURCE(online);
    Q_INIT_RESOURCE(palette);
    Q_INIT_RESOURCE(preferences);
    Q_INIT_RESOURCE(stylesheets);
    Q_INIT_RESOURCE(timeline);
    Q_INIT_RESOURCE(wetbrush);
}

void init_resources()
{
    static const bool registered = (register_resource_files(), true);
    (void)registered;
}
