/*
 * Supplies the operator's wording for end codes and builds a test's list entry from its local
 * start time and that wording.
 */
#include "documents/testtexts.h"

#include <QDate>
#include <QTime>

QString endCodeText(quint16 endCode)
{
    static const char *const texts[] = {
        "Успех",
        "Неизвестно",
        "Прерван пользователем",
        "Малый разрядный ток",
        "АБ перешла в заряд",
        "АБ отключена",
        "Таймаут",
        "Ошибка измерения напряжения / тока АБ",
        "Перегрев",
    };
    // The bound follows the table, whose index is the code: 0 to 8 have texts, and 9 yields an
    // empty string.
    if (endCode >= sizeof(texts) / sizeof(texts[0]))
        return QString();
    return QString::fromUtf8(texts[endCode]);
}

QString testListText(const TestData &test)
{
    const QDateTime start = test.begin_datetime.toLocalTime();
    const QDate date = start.date();
    const QTime time = start.time();
    return QStringLiteral("%1/%2/%3 %4:%5:%6 ")
               .arg(date.day())
               .arg(date.month())
               .arg(date.year())
               .arg(time.hour())
               .arg(time.minute())
               .arg(time.second())
           + endCodeText(test.end_code);
}
