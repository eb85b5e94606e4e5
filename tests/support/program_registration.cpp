// Linked into every test: the program's parts are registered before any test runs, as the entry
// point does for the application.
#include "halvane/register_program.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxyFactory>

namespace
{
const bool gRegistered = (register_program(), true);

// No test reaches past this machine: a request to any other host goes to a proxy on a closed
// loopback port and fails at once; loopback hosts are reached directly.
class LoopbackOnlyProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(QNetworkProxyQuery const& query) override
    {
        const QString host = query.peerHostName().toLower();
        QHostAddress address;
        if (host == "localhost" || (address.setAddress(host) && address.isLoopback()))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return {QNetworkProxy(QNetworkProxy::HttpProxy, "127.0.0.1", 9)};
    }
};

void keep_tests_on_this_machine()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new LoopbackOnlyProxyFactory);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(keep_tests_on_this_machine)
