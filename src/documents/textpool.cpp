#include "documents/textpool.h"

TextPool::TextPool(std::size_t limit)
    : maxTexts(limit)
{
}

QString TextPool::text(const char *utf8, std::size_t size)
{
    if (size > kLongestPooled)
        return QString::fromUtf8(utf8, int(size));
    std::string key(utf8, size);
    const auto found = pool.find(key);
    if (found != pool.end())
        return found->second;
    QString converted = QString::fromUtf8(utf8, int(size));
    if (pool.size() < maxTexts)
        pool.emplace(std::move(key), converted);
    return converted;
}
