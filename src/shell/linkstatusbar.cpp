#include "shell/linkstatusbar.h"

#include "shell/elidedlabel.h"

#include <QTime>

namespace {

// A simulator's port reads best by its published name, a real one by its device path.
QString shownName(const PortInfo &info)
{
    return info.description() == PortInfo::simulatorDescription() ? info.portName() : info.systemLocation();
}

// The controller gave no answer that could be used.
bool isSilence(StatusSendCommand status)
{
    return status == AnswerTimeout || status == AnswerNotRecognised || status == AnswerCrcError;
}

QLabel *addLabel(QStatusBar *bar, const char *name, bool permanent)
{
    // A long text is cut on the line rather than pushing the window past the screen.
    auto *label = new ElidedLabel(bar);
    label->setObjectName(QLatin1String(name));
    // Each part in a frame of its own, so that the line reads as fields at a glance.
    label->setFrameShape(QFrame::StyledPanel);
    label->setContentsMargins(4, 0, 4, 0);
    if (permanent)
        bar->addPermanentWidget(label);
    else
        bar->addWidget(label);
    return label;
}

} // namespace

LinkStatusBar::LinkStatusBar(QWidget *parent)
    : QStatusBar(parent),
      portLabel(addLabel(this, "statusPort", false)),
      linkLabel(addLabel(this, "statusLink", false)),
      errorLabel(addLabel(this, "statusError", false)),
      failuresLabel(addLabel(this, "statusFailures", true)),
      archiveLabel(addLabel(this, "statusArchive", false))
{
    setObjectName(QStringLiteral("linkStatusBar"));
    setSizeGripEnabled(false);
    portLabel->setText(QStringLiteral("Порт не выбран."));
    // Until something has gone wrong the error has no place on the line, not even an empty frame.
    errorLabel->hide();
    archiveLabel->hide();
    showLink();
    showFailures();
}

void LinkStatusBar::slotPortChosen(PortInfo info)
{
    portName = shownName(info);
    portLabel->setText(QStringLiteral("Порт: %1").arg(portName));
    secondsToRetry = -1;
    setLink(Link::Idle);
}

void LinkStatusBar::slotCheckingLink()
{
    secondsToRetry = -1;
    setLink(Link::Checking);
}

void LinkStatusBar::slotLinkChecked(StatusSendCommand status)
{
    if (status == LinkOk) {
        if (link != Link::Polling)
            setLink(Link::Good);
        return;
    }
    setLastError(statusText(status));
    if (status == PortOpenError)
        setLink(Link::PortShut);
    else if (isSilence(status))
        setLink(Link::NoAnswer);
    else
        setLink(Link::Stopped);
}

void LinkStatusBar::slotPollingStarted()
{
    secondsToRetry = -1;
    setLink(Link::Polling);
}

void LinkStatusBar::slotPollingStopped()
{
    slotArchiveReadEnded();
    if (link == Link::Polling)
        setLink(Link::Stopped);
}

void LinkStatusBar::slotCountFromNow()
{
    failures = 0;
    showFailures();
    // An error of an earlier check or polling says nothing of the polling begun now.
    errorLabel->hide();
    errorLabel->clear();
    errorLabel->setToolTip(QString());
}

void LinkStatusBar::slotExchangeFailed(StatusSendCommand status)
{
    ++failures;
    showFailures();
    setLastError(statusText(status));
}

void LinkStatusBar::slotPortProblem(QString text)
{
    setLastError(text);
}

void LinkStatusBar::slotPortMissing(QString name)
{
    portName = name;
    portLabel->setText(QStringLiteral("Порт: %1").arg(portName));
    setLastError(QStringLiteral("Порт %1 не найден.").arg(portName));
    setLink(Link::PortMissing);
}

void LinkStatusBar::slotRetryCountdown(int seconds)
{
    secondsToRetry = seconds;
    showLink();
}

void LinkStatusBar::slotRetriesEnded()
{
    secondsToRetry = -1;
    showLink();
}

// While the archive holds the line the live view stands still; the line says why, and
// how long it will go on at this line's pace.
void LinkStatusBar::slotArchiveProgress(qint64 received, qint64 total)
{
    archiveRead.note(received, total);
    archiveLabel->setText(archiveRead.text());
    archiveLabel->show();
}

void LinkStatusBar::slotArchiveReadEnded()
{
    archiveRead.end();
    archiveLabel->hide();
    archiveLabel->clear();
}

void LinkStatusBar::setLink(Link state)
{
    link = state;
    showLink();
}

// The box and the dialog carry the whole text; the line shows it on one row, with
// the time it happened, so that an old error is not taken for a fresh one.
void LinkStatusBar::setLastError(const QString &text)
{
    errorLabel->setText(QStringLiteral("Последняя ошибка (%1): %2")
                            .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                 QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    errorLabel->setToolTip(text);
    errorLabel->show();
}

void LinkStatusBar::showLink()
{
    QString text = linkText();
    if (secondsToRetry >= 0)
        text += QStringLiteral(" Повторная попытка через %1 с.").arg(secondsToRetry);
    linkLabel->setText(text);
}

QString LinkStatusBar::linkText() const
{
    switch (link) {
    case Link::NoPort: return QStringLiteral("Опрос не идёт.");
    case Link::Idle: return QStringLiteral("Опрос не идёт.");
    case Link::Checking: return QStringLiteral("Проверка связи с контроллером...");
    case Link::Good: return statusText(LinkOk) + QLatin1Char('.');
    case Link::Polling: return QStringLiteral("Идёт опрос.");
    case Link::Stopped: return QStringLiteral("Опрос остановлен.");
    case Link::NoAnswer: return QStringLiteral("Нет ответа от контроллера на порту %1.").arg(portName);
    case Link::PortShut: return QStringLiteral("Порт %1 не открывается.").arg(portName);
    case Link::PortMissing: return QStringLiteral("Порт %1 не найден.").arg(portName);
    }
    return QString();
}

void LinkStatusBar::showFailures()
{
    failuresLabel->setText(QStringLiteral("Ошибок обмена с начала опроса: %1").arg(failures));
}
