/*
 * Keeps the list under one settings key. remember() reloads it through load(), edits it and writes
 * it back whole, so entries that load() refuses vanish at the next write.
 */
#include "shell/recentaddresses.h"

#include "link/networkaddress.h"
#include "shell/programsettings.h"

namespace {

const QString kKey = QStringLiteral("network/addresses");

} // namespace

QStringList RecentAddresses::load()
{
    QStringList addresses;
    // A hand-edited settings file may hold anything: only sound addresses are offered.
    const std::unique_ptr<QSettings> settings = openProgramSettings();
    for (const QString &text : settings->value(kKey).toStringList()) {
        const NetworkAddress address = NetworkAddress::parse(text);
        if (address.isValid() && !addresses.contains(address.toString()) && addresses.size() < kMaxAddresses)
            addresses.append(address.toString());
    }
    return addresses;
}

void RecentAddresses::remember(const QString &address)
{
    QStringList addresses = load();
    // This matches exact text, and load() returns the toString() form, so an old entry moves up
    // only if the address comes in that form.
    addresses.removeAll(address);
    addresses.prepend(address);
    while (addresses.size() > kMaxAddresses)
        addresses.removeLast();
    openProgramSettings()->setValue(kKey, addresses);
}
