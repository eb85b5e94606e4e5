#include "common/painter/core/tablet_controller.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex gFactoryMutex;
TabletControllerFactory gFactory;
} // namespace

void set_tablet_controller_factory(TabletControllerFactory factory)
{
    QMutexLocker lock(&gFactoryMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<TabletController> make_tablet_controller(PainterQtInterface* painter)
{
    TabletControllerFactory factory;
    {
        QMutexLocker lock(&gFactoryMutex);
        factory = gFactory;
    }
    return factory ? factory(painter) : nullptr;
}
