#pragma once

#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

// The plant as people know it, and its figures at the moment, for a message.
struct NotifyPlant
{
    // The section name of an agent of many controllers; otherwise empty.
    QString name;
    QString serial;
    QVector<QPair<QString, QString>> labels;
    // The controller's own texts; empty when not known.
    QString voltage;
    QString current;
    QString capacity;
    std::optional<qint64> backupSeconds;
};
