#include "documents/documenterror.h"

QString parseErrorText(const QString &leadingSentence, const DocumentError &error)
{
    return leadingSentence + QStringLiteral("\nТип ошибки = ") + error.message
           + QStringLiteral("\nстрока ошибки = ") + QString::number(error.line)
           + QStringLiteral("\nстолбец ошибки = ") + QString::number(error.column);
}
