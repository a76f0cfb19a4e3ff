#pragma once

#include "notify/notifymessage.h"
#include "notify/notifyplant.h"

#include <QJsonObject>
#include <QString>

// The Russian texts of a message: a subject line, a body for a mail, and the JSON of a
// webhook (with the same text under "text", which messenger bots take as it is).
class NotifyText
{
public:
    // «north-1: Авария сети», «north-1: Сеть восстановлена через 42 мин».
    static QString subject(const NotifyMessage &message, const NotifyPlant &plant);
    static QString body(const NotifyMessage &message, const NotifyPlant &plant);
    static QJsonObject json(const NotifyMessage &message, const NotifyPlant &plant);

    // «45 с», «42 мин», «1 ч 5 мин», «2 сут 3 ч».
    static QString duration(qint64 ms);
    // The plant's name for people: its section name or «контроллер N», with its labels.
    static QString plantName(const NotifyPlant &plant);

private:
    static QString headline(const NotifyMessage &message);
};
