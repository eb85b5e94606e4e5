#include "common/qt/widgets/lambda_connector_helper.h"

#include <QThread>

namespace
{
// A connector belongs to its sender when both live in this thread. One made for a sender of
// another thread cannot be its child; it follows the sender's lifetime through destroyed().
QObject* connector_parent(QObject* sender)
{
    return sender && sender->thread() == QThread::currentThread() ? sender : nullptr;
}

void connect_connector(QObject* sender, char const* signal, QObject* connector, char const* slot)
{
    // A refused connection leaves the connector in place; Qt reports the bad signal text.
    QObject::connect(sender, signal, connector, slot, Qt::AutoConnection);
    if (sender && !connector->parent())
        QObject::connect(sender, &QObject::destroyed, connector, &QObject::deleteLater);
}
} // namespace

LambdaConnectorHelper::LambdaConnectorHelper(QObject* sender, char const* signal,
                                             std::function<void()> function)
    : QObject(connector_parent(sender))
    , mFunction(std::move(function))
{
    connect_connector(sender, signal, this, SLOT(trigger()));
}

void LambdaConnectorHelper::trigger()
{
    mFunction();
}

LambdaConnectorHelperInt::LambdaConnectorHelperInt(QObject* sender, char const* signal,
                                                   std::function<void(int)> function)
    : QObject(connector_parent(sender))
    , mFunction(std::move(function))
{
    connect_connector(sender, signal, this, SLOT(trigger(int)));
}

void LambdaConnectorHelperInt::trigger(int value)
{
    mFunction(value);
}

LambdaConnectorHelperDouble::LambdaConnectorHelperDouble(QObject* sender, char const* signal,
                                                         std::function<void(double)> function)
    : QObject(connector_parent(sender))
    , mFunction(std::move(function))
{
    connect_connector(sender, signal, this, SLOT(trigger(double)));
}

void LambdaConnectorHelperDouble::trigger(double value)
{
    mFunction(value);
}

LambdaConnectorHelperBool::LambdaConnectorHelperBool(QObject* sender, char const* signal,
                                                     std::function<void(bool)> function)
    : QObject(connector_parent(sender))
    , mFunction(std::move(function))
{
    connect_connector(sender, signal, this, SLOT(trigger(bool)));
}

void LambdaConnectorHelperBool::trigger(bool value)
{
    mFunction(value);
}
