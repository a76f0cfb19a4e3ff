#pragma once

#include <QMetaType>
#include <QString>

// Result of one exchange with the controller; 15 is the only good outcome.
enum StatusSendCommand : quint16 {
    NoPortFound = 0,
    PortNotChecked = 1,
    PortOpenError = 2,
    SentDataInvalid = 3,
    AnswerNotRecognised = 4,
    AnswerTimeout = 5,
    AnswerCrcError = 6,
    UnknownCommand = 7,
    DataLengthTooLarge = 8,
    SentUnknownCommand = 9,
    SentUnknownParameter = 10,
    ImportError = 12,
    ImportXmlError = 13,
    ExportError = 14,
    LinkOk = 15
};

// The operator's text for a status; 11 and anything above 15 are "unknown".
QString statusText(StatusSendCommand status);

// The operator's line for a failed exchange: the status's text and, on the next line,
// what the line itself reported ("Сетевой порт tcp://...: в соединении отказано (...)."),
// when it reported anything. The window, zarionctl and the agent all say this.
QString statusTextWithCause(StatusSendCommand status, const QString &linkFailure);

// The controller answered and refused the request (an error answer): trying again
// will not change its mind.
bool isControllerRefusal(StatusSendCommand status);

// Maps the result byte of an error answer to its status; LinkOk means "not an error answer".
StatusSendCommand statusFromResultByte(quint8 result);

Q_DECLARE_METATYPE(StatusSendCommand)
