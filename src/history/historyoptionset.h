#pragma once

#include "history/historyrecorderoptions.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// The history's options, the same on every program: --history-dir, --no-history,
// --keep-records, --keep-events and (for the program and the agent) --on-event.
class HistoryOptionSet
{
public:
    explicit HistoryOptionSet(bool withOnEvent = true);

    QList<QCommandLineOption> options() const;
    // Reads what the parser found; false with the operator's text in *error.
    bool read(const QCommandLineParser &parser, HistoryRecorderOptions *options, QStringList *onEvent,
              QString *error) const;
    // The options' lines for --help.
    QString helpText() const;

private:
    bool m_withOnEvent;
    QCommandLineOption m_dir;
    QCommandLineOption m_off;
    QCommandLineOption m_keepRecords;
    QCommandLineOption m_keepEvents;
    QCommandLineOption m_onEvent;
};
