#pragma once

#include <QList>
#include <QString>
#include <functional>

// Facts about the installation that the service requests carry.
struct NetworkInterfaceFacts
{
    QString hardwareAddress;
    bool loopback = false;
};

// The first interface that is not a loopback one and whose hardware address is neither empty nor
// all zeros and colons; empty when there is none.
QString choose_hardware_address(QList<NetworkInterfaceFacts> const& interfaces);
// The machine's interfaces in the network layer's order (or the test hook's list).
QList<NetworkInterfaceFacts> network_interface_facts();
// Test hook: an empty function restores the machine's own list.
void set_network_interface_facts_provider(std::function<QList<NetworkInterfaceFacts>()> provider);
// choose_hardware_address over network_interface_facts.
QString machine_hardware_address();
// The last component of the writable home location.
QString home_folder_name();
