#include "update/dialogupdatecontrol.h"

#include "link/workserial.h"
#include "link/firmwarefile.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

namespace {

const QString kChooseText = QStringLiteral("Выберите файл прошивки.");
const QString kWaitingText = QStringLiteral("Ждём ответа контроллера.");
const QString kResultTitle = QStringLiteral("Обновление");
const QString kGoodText = QStringLiteral("Обновление контроллера удачно запущено.\n"
                                         "Ждите перезагрузки контроллера, примерно 5-10 минут.");
const QString kFailText = QStringLiteral("Обновление не удачно");
const QString kLateGoodText = QStringLiteral("Контроллер подтвердил обновление после истечения времени ожидания.");
constexpr int kProgressSteps = 1000;
constexpr qint64 kKilobyte = 1024;

QString sentText(qint64 sent, qint64 total)
{
    // The total is rounded up and the sent part down, so the two match only at the end: of 1500
    // bytes, 1499 sent shows 1 of 2, and 1500 shows 2 of 2.
    const qint64 totalKb = (total + kKilobyte - 1) / kKilobyte;
    const qint64 sentKb = sent >= total ? totalKb : sent / kKilobyte;
    return QStringLiteral("Отправлено %1 из %2 КБ").arg(sentKb).arg(totalKb);
}

QString chooseWithQtDialog(QWidget *parent, const QString &caption, const QString &directory)
{
    return QFileDialog::getOpenFileName(parent, caption, directory);
}

template<typename Widget>
Widget *named(Widget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

DialogUpdateControl::DialogUpdateControl(QWidget *parent)
    : QDialog(parent), chooseFile(chooseWithQtDialog)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QStringLiteral("Обновление контроллера"));

    waitTimer = named(new QTimer(this), "waitTimer");
    waitTimer->setSingleShot(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(createFileGroup());
    layout->addLayout(createButtonRow());
    // Room for a usual path; the layout widens the dialog for a longer one, never cuts it.
    resize(480, sizeHint().height());

    // The buttons exist only after createFileGroup() and createButtonRow() have run, so the
    // connections come after them.
    connect(browseButton, &QPushButton::clicked, this, &DialogUpdateControl::slotSelectUpdateFile);
    connect(updateButton, &QPushButton::clicked, this, &DialogUpdateControl::slotUpdateGo);
    connect(cancelButton, &QPushButton::clicked, this, &DialogUpdateControl::reject);
    connect(waitTimer, &QTimer::timeout, this, &DialogUpdateControl::slotUpdateFail);
}

QWidget *DialogUpdateControl::createFileGroup()
{
    auto *group = named(new QGroupBox, "fileGroup");
    statusLabel = named(new QLabel(kChooseText), "statusLabel");
    pathLabel = named(new QLabel(filePath), "pathLabel");
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    browseButton = named(new QPushButton(QStringLiteral("...")), "browseButton");

    // The bar shows only while an upload is followed; the dialog keeps its size meanwhile.
    progressBar = named(new QProgressBar, "progressBar");
    progressBar->setRange(0, kProgressSteps);
    QSizePolicy keepPlace = progressBar->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progressBar->setSizePolicy(keepPlace);
    progressBar->hide();

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(pathLabel, 1);
    pathRow->addWidget(browseButton);
    auto *layout = new QVBoxLayout(group);
    layout->addWidget(statusLabel);
    layout->addLayout(pathRow);
    layout->addWidget(progressBar);
    return group;
}

QLayout *DialogUpdateControl::createButtonRow()
{
    cancelButton = named(new QPushButton(QStringLiteral("Отмена")), "cancelButton");
    updateButton = named(new QPushButton(QStringLiteral("Обновить")), "updateButton");
    // Stays disabled until a file is chosen, since filePath starts as a directory.
    updateButton->setEnabled(false);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancelButton);
    row->addWidget(updateButton);
    return row;
}

void DialogUpdateControl::setFileChooser(FileChooser chooser)
{
    // An empty chooser restores Qt's dialog, so chooseFile can be called without a check.
    chooseFile = chooser ? std::move(chooser) : FileChooser(chooseWithQtDialog);
}

int DialogUpdateControl::waitLimitMs(qint64 imageBytes) const
{
    if (waitLimitOverrideMs > 0)
        return waitLimitOverrideMs;
    // QTimer takes an int, so a longer wait is cut to the largest int instead of wrapping round.
    return int(qMin<qint64>(WorkSerial::firmwareUploadWorstCaseMs(imageBytes), std::numeric_limits<int>::max()));
}

void DialogUpdateControl::slotSelectUpdateFile()
{
    // The last path is also the starting point of the next choice. Cancelling returns an empty
    // string and leaves the path and the button as they were.
    const QString chosen = chooseFile(this, tr("Open File"), filePath);
    if (chosen.isEmpty())
        return;
    filePath = chosen;
    pathLabel->setText(filePath);
    // One image at a time: a controller taking an image is not sent another.
    updateButton->setEnabled(awaitedUpload == 0);
}

void DialogUpdateControl::slotUpdateGo()
{
    QByteArray image;
    QString reason;
    // Nothing has changed yet at this point, so after a failed read the operator can try again or
    // choose another file.
    if (!FirmwareFile::read(filePath, &image, &reason)) {
        QMessageBox::about(nullptr, QStringLiteral("Ошибка Открытия файла"), reason);
        return;
    }
    // Numbered before the signal goes out, so the counters already include this upload when a
    // receiver acts on it. The first number is 1, which leaves 0 to mean none.
    awaitedUpload = ++uploadsHandedOver;
    emit sigUpdateGO(image);
    updateButton->setEnabled(false);
    // Only the button is blocked: Esc still closes the dialog, and closing does not clear
    // awaitedUpload.
    cancelButton->setEnabled(false);
    statusLabel->setText(kWaitingText);
    progressBar->setValue(0);
    progressBar->show();
    waitTimer->start(waitLimitMs(image.size()));
}

void DialogUpdateControl::slotUpdateGood()
{
    switch (takeAnswer()) {
    case Answer::ToAwaitedUpload:
        // The wait ends before the message box opens, because the box runs an event loop in which
        // the timer could still fire.
        endAwaitedUpload();
        tellOperator(QMessageBox::Information, kGoodText);
        // Closing comes after the message, since tellOperator() chooses the message box or the
        // signal by whether the dialog is visible.
        resetAndClose();
        break;
    case Answer::ToGivenUpUpload:
        // The operator was told the update failed while the controller is now flashing
        // the image: say so, and leave any newer upload waiting.
        tellOperator(QMessageBox::Information, kLateGoodText);
        break;
    case Answer::ToNoUpload:
        break;
    }
}

void DialogUpdateControl::slotUpdateFail()
{
    // The dialog's own time limit gives the upload up: a failure the link reports for it
    // later is not told again.
    if (sender() == waitTimer) {
        // Recorded before endAwaitedUpload() clears the number. answersReceived is left alone,
        // because the link's own answer is still to come.
        givenUpUploads.insert(awaitedUpload);
    } else if (takeAnswer() != Answer::ToAwaitedUpload) {
        return;
    }
    endAwaitedUpload();
    tellOperator(QMessageBox::Critical, kFailText);
    resetAndClose();
}

// The link is working on upload answersReceived + 1. If upload 1 was given up and 2 is awaited,
// progress is ignored until the answer to 1 arrives.
void DialogUpdateControl::slotUploadProgress(qint64 sent, qint64 total)
{
    // Older uploads still in the link go first; their bytes are not this upload's.
    if (awaitedUpload == 0 || answersReceived + 1 != awaitedUpload)
        return;
    // Scaled to the bar's steps: 300 of 1200 bytes gives 250 of 1000. A zero total shows a full
    // bar and avoids dividing by zero.
    progressBar->setValue(total > 0 ? int(sent * kProgressSteps / total) : kProgressSteps);
    statusLabel->setText(sent < total ? sentText(sent, total) : kWaitingText);
}

// Counts every answer the link gives to an upload and tells which upload it answers.
DialogUpdateControl::Answer DialogUpdateControl::takeAnswer()
{
    // An answer with no upload outstanding is not counted, as it would shift the numbering of
    // later ones.
    if (answersReceived == uploadsHandedOver)
        return Answer::ToNoUpload;
    ++answersReceived;
    // With upload 1 given up and 2 awaited, the first answer makes the count 1 and is matched in
    // givenUpUploads; the second makes it 2 and ends the wait.
    if (awaitedUpload != 0 && answersReceived == awaitedUpload)
        return Answer::ToAwaitedUpload;
    if (givenUpUploads.remove(answersReceived))
        return Answer::ToGivenUpUpload;
    return Answer::ToNoUpload;
}

void DialogUpdateControl::endAwaitedUpload()
{
    awaitedUpload = 0;
    waitTimer->stop();
}

// While the dialog is closed its results go to the main window.
void DialogUpdateControl::tellOperator(QMessageBox::Icon icon, const QString &text)
{
    if (!isVisible()) {
        emit sigTextToMWindow(kResultTitle, text);
        return;
    }
    if (icon == QMessageBox::Critical)
        QMessageBox::critical(this, kResultTitle, text, QMessageBox::Ok);
    else
        QMessageBox::information(this, kResultTitle, text, QMessageBox::Ok);
}

void DialogUpdateControl::resetAndClose()
{
    // The update button stays disabled, so a file must be chosen again before the next upload.
    statusLabel->setText(kChooseText);
    cancelButton->setEnabled(true);
    progressBar->hide();
    reject();
}
