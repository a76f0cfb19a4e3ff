#pragma once

#include <QProcess>

// A child program in a process group of its own, so that whatever it starts in turn
// can be ended with it: a notify command's own children would otherwise live on as
// orphans past its time limit and past the agent's stop.
class GroupedProcess : public QProcess
{
    Q_OBJECT

public:
    explicit GroupedProcess(QObject *parent = nullptr);
    ~GroupedProcess() override;

    // Kills every process still in the group, the program itself and what it started.
    void endGroup();

protected:
    void setupChildProcess() override;

private:
    qint64 m_group = 0;
};
