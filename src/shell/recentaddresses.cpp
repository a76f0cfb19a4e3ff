#include "shell/recentaddresses.h"

#include "link/networkaddress.h"

#include <QSettings>

namespace {

// ~/.config/zarion/zarion-monitor.ini on Linux.
const QString kOrganization = QStringLiteral("zarion");
const QString kApplication = QStringLiteral("zarion-monitor");

const QString kKey = QStringLiteral("network/addresses");

} // namespace

QStringList RecentAddresses::load()
{
    QStringList addresses;
    // A hand-edited settings file may hold anything: only sound addresses are offered.
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganization, kApplication);
    for (const QString &text : settings.value(kKey).toStringList()) {
        const NetworkAddress address = NetworkAddress::parse(text);
        if (address.isValid() && !addresses.contains(address.toString()) && addresses.size() < kMaxAddresses)
            addresses.append(address.toString());
    }
    return addresses;
}

void RecentAddresses::remember(const QString &address)
{
    QStringList addresses = load();
    addresses.removeAll(address);
    addresses.prepend(address);
    while (addresses.size() > kMaxAddresses)
        addresses.removeLast();
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, kOrganization, kApplication);
    settings.setValue(kKey, addresses);
}
