/*
 * Turns what the operator typed into an index in the list of archived tests: byNumber() uses the
 * number itself, while parseStart() yields the time that byStart() looks up.
 */
#include "ctl/testchoice.h"

namespace TestChoice {

QDateTime parseStart(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The first format that fits wins; the last puts the day first, so 1/3/2024 is 1 March.
    for (const QString &format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
                                  QStringLiteral("d/M/yyyy H:m:s")}) {
        QDateTime start = QDateTime::fromString(trimmed, format);
        if (start.isValid()) {
            start.setTimeSpec(Qt::LocalTime);
            return start;
        }
    }
    return QDateTime();
}

int byNumber(const QVector<TestData> &tests, const QString &number)
{
    bool ok = false;
    const int value = number.toInt(&ok, 10);
    // "1" gives index 0; "0", a non-number or a number above the list's size gives -1.
    return ok && value >= 1 && value <= tests.size() ? value - 1 : -1;
}

int byStart(const QVector<TestData> &tests, const QDateTime &start)
{
    // Whole seconds are compared, so milliseconds cannot prevent a match.
    for (int i = 0; i < tests.size(); ++i)
        if (tests.at(i).begin_datetime.toSecsSinceEpoch() == start.toSecsSinceEpoch())
            return i;
    return -1;
}

} // namespace TestChoice
