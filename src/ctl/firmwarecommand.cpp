/*
 * Sends a firmware file to the controller and reports the outcome. The file is read whole before
 * the session is created, so an unreadable one ends the command before the communication thread
 * starts or a port is taken. While uploadFirmware() blocks, the session's progress signal drives
 * the display on standard error; standard output gets only the final result, which keeps --json
 * output clear of progress lines.
 */
#include "ctl/firmwarecommand.h"

#include "ctl/commandline.h"
#include "ctl/consoleoutput.h"
#include "ctl/controllersession.h"
#include "ctl/uploadprogress.h"
#include "link/firmwarefile.h"

#include <QCryptographicHash>
#include <QJsonObject>

#include <unistd.h>

int runFirmwareCommand(const QStringList &arguments)
{
    CommandLine line(QStringLiteral("firmware ФАЙЛ --port ПОРТ [--json]"),
                     QStringLiteral("Обновление прошивки контроллера: файл отправляется без изменений.\n"
                                    "Ход отправки выводится в стандартный поток ошибок: полоса на терминале,\n"
                                    "отдельные строки иначе. После удачного обновления контроллер\n"
                                    "перезагружается, примерно 5-10 минут."));
    line.addPositional(QStringLiteral("ФАЙЛ"), QStringLiteral("файл прошивки"));
    line.addPortOption();
    line.addJsonOption();
    if (!line.parse(arguments, 1, 1))
        return line.exitCode();
    if (line.stopsBeforeWork())
        return ExitDone;
    const QString fileName = line.positional().first();
    QByteArray image;
    QString reason;
    if (!FirmwareFile::read(fileName, &image, &reason)) {
        ConsoleOutput::err(QStringLiteral("Ошибка Открытия файла\n%1: %2").arg(fileName, reason));
        // A bad file counts as wrong usage, since nothing has been sent to the controller at this
        // point.
        return ExitWrongUsage;
    }
    ControllerSession session;
    JobResult result = session.usePort(line.port());
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // Standard error is tested, not standard output, because the progress is written there;
    // redirecting the results does not change its form.
    UploadProgress progress(::isatty(STDERR_FILENO) != 0);
    // The lambda holds progress by reference and runs while uploadFirmware() waits in its event
    // loop, so progress must live until that call returns.
    QObject::connect(&session, &ControllerSession::sigUploadProgress, &session,
                     [&progress](qint64 sent, qint64 total) {
                         progress.show(sent, total);
                         // All bytes are out but the controller has yet to answer; the display is
                         // closed first so that the message does not land in it.
                         if (sent >= total) {
                             progress.finish();
                             ConsoleOutput::err(QStringLiteral("Ждём ответа контроллера."));
                         }
                     });
    result = session.uploadFirmware(image);
    // Closes the display when the upload ended before all bytes were sent. After a full upload
    // this is a second call, which finish() has to tolerate.
    progress.finish();
    if (!result.ok()) {
        ConsoleOutput::err(result.errorText);
        return result.exitCode;
    }
    // Reached only after the controller's positive reply, hence the constant "acknowledged". The
    // size and hash are taken from the bytes in memory that were sent, not from the file read
    // again.
    if (line.json())
        ConsoleOutput::json(QStringLiteral("firmware"), QJsonObject{
            {QStringLiteral("file"), fileName},
            {QStringLiteral("size_bytes"), image.size()},
            {QStringLiteral("sha256"), QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex())},
            {QStringLiteral("acknowledged"), true}});
    else
        ConsoleOutput::out(QStringLiteral("Обновление контроллера удачно запущено.\n"
                                          "Ждите перезагрузки контроллера, примерно 5-10 минут."));
    return ExitDone;
}
