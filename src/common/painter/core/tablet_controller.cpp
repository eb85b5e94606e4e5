/*
 * Holds the one process-wide tablet controller factory. Setting it and copying it both take the
 * lock, and the copy is called after the lock is released. With no factory set, the result is
 * null.
 */
#include "common/painter/core/tablet_controller.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
// Function-local, so a registration made while static objects are built finds them ready.
QMutex& factory_mutex()
{
    static QMutex mutex;
    return mutex;
}

TabletControllerFactory& the_factory()
{
    static TabletControllerFactory factory;
    return factory;
}
} // namespace

void set_tablet_controller_factory(TabletControllerFactory factory)
{
    QMutexLocker lock(&factory_mutex());
    the_factory() = std::move(factory);
}

std::unique_ptr<TabletController> make_tablet_controller(PainterQtInterface* painter)
{
    TabletControllerFactory factory;
    {
        QMutexLocker lock(&factory_mutex());
        // Copying the factory means the lock is not held while the factory runs, so a factory may
        // take this lock itself.
        factory = the_factory();
    }
    return factory ? factory(painter) : nullptr;
}
