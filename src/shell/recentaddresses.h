#pragma once

#include <QStringList>

// The network addresses the operator has used, newest first, kept in the program's
// settings so that «Выбор...» offers them again after a restart.
class RecentAddresses
{
public:
    static constexpr int kMaxAddresses = 10;

    static QStringList load();
    // Puts the address first; an address already kept moves up, the oldest beyond the limit goes.
    static void remember(const QString &address);
};
