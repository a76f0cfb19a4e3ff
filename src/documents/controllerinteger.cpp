#include "documents/controllerinteger.h"

#include <QString>

#include <limits>

namespace {

// Reads a text of 1 to maxDigits ASCII digits and nothing else; false for any
// other text, which then takes the slow road through QString.
bool plainDigits(const char *text, int maxDigits, quint64 *value)
{
    quint64 result = 0;
    int count = 0;
    for (; text[count] != '\0'; ++count) {
        const char c = text[count];
        if (c < '0' || c > '9' || count == maxDigits)
            return false;
        result = result * 10 + quint64(c - '0');
    }
    *value = result;
    return count > 0;
}

// At most this many digits cannot overflow 64 bits, signed or not.
constexpr int kSafeDigits = 18;

} // namespace

quint16 controllerUShort(const char *text)
{
    quint64 value = 0;
    if (plainDigits(text, kSafeDigits, &value))
        return value <= std::numeric_limits<quint16>::max() ? quint16(value) : 0;
    return QString::fromUtf8(text).toUShort(nullptr, 10);
}

quint32 controllerUInt(const char *text)
{
    quint64 value = 0;
    if (plainDigits(text, kSafeDigits, &value))
        return value <= std::numeric_limits<quint32>::max() ? quint32(value) : 0;
    return QString::fromUtf8(text).toUInt(nullptr, 10);
}

qint64 controllerLongLong(const char *text)
{
    quint64 value = 0;
    if (plainDigits(text, kSafeDigits, &value))
        return qint64(value);
    return QString::fromUtf8(text).toLongLong(nullptr, 10);
}
