/*
 * Joins a subject, a test's start and the program name into one window title.
 */
#include "archive/testwindowtitle.h"

#include <QDateTime>

QString testWindowTitle(const QString &what, const TestData *test)
{
    QString title = what;
    // A null test or invalid start leaves out the date.
    if (test && test->begin_datetime.isValid())
        title += QLatin1Char(' ') + test->begin_datetime.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    return title + QStringLiteral(" — Зарион-Монитор II");
}
