#pragma once

#include <QStringList>

// Every kind of journal entry this program writes, for the readers that check a kind
// asked for before they read (zarionctl events --kind).
class HistoryEventKinds
{
public:
    static QStringList known();
};
