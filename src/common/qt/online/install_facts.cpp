/*
 * Gathers the machine facts sent with service requests: a hardware address picked from the network
 * interfaces, and the home folder's name. A replaceable provider lets tests supply the interface
 * list.
 */
#include "common/qt/online/install_facts.h"

#include "common/painter/app/data_locations.h"

#include <QDir>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace
{
std::function<QList<NetworkInterfaceFacts>()>& provider()
{
    static std::function<QList<NetworkInterfaceFacts>()> p;
    return p;
}
} // namespace

QString choose_hardware_address(QList<NetworkInterfaceFacts> const& interfaces)
{
    static const QRegularExpression zeros("^[0:]*$");
    for (NetworkInterfaceFacts const& facts : interfaces) {
        if (facts.loopback)
            continue;
        // Placeholders such as "00:00:00:00:00:00" are skipped, and the first interface left in
        // list order wins.
        if (facts.hardwareAddress.isEmpty() || zeros.match(facts.hardwareAddress).hasMatch())
            continue;
        return facts.hardwareAddress;
    }
    return QString();
}

QList<NetworkInterfaceFacts> network_interface_facts()
{
    // A provider that is set replaces the real query entirely.
    if (provider())
        return provider()();
    QList<NetworkInterfaceFacts> list;
    for (QNetworkInterface const& i : QNetworkInterface::allInterfaces())
        list.append({i.hardwareAddress(), bool(i.flags() & QNetworkInterface::IsLoopBack)});
    return list;
}

void set_network_interface_facts_provider(std::function<QList<NetworkInterfaceFacts>()> p)
{
    provider() = std::move(p);
}

QString machine_hardware_address()
{
    return choose_hardware_address(network_interface_facts());
}

QString home_folder_name()
{
    return QDir(home_location()).dirName();
}
