#include "documents/testtexts.h"

#include <QStringList>

QString endCodeText(quint16 endCode)
{
    static const QStringList texts = {
        QStringLiteral("Успех"),
        QStringLiteral("Неизвестно"),
        QStringLiteral("Прерван пользователем"),
        QStringLiteral("Малый разрядный ток"),
        QStringLiteral("АБ перешла в заряд"),
        QStringLiteral("АБ отключена"),
        QStringLiteral("Таймаут"),
        QStringLiteral("Ошибка измерения напряжения / тока АБ"),
        QStringLiteral("Перегрев"),
    };
    return endCode < texts.size() ? texts.at(endCode) : QString();
}
