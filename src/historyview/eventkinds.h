#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The journal's kinds as the operator sees them: a short Russian name for each, and the
// groups the journal window offers as check boxes. Kinds the program does not know
// (written by a newer one) fall into the last group, «Прочие».
namespace EventKinds {

struct Group
{
    QString title;
    QStringList kinds;  // empty for «Прочие»
};

QVector<Group> groups();
// The kinds of every group but «Прочие».
QStringList known();
// The name shown in the journal's «Событие» column; the kind itself when unknown.
QString title(const QString &kind);

}  // namespace EventKinds
