#pragma once

#include <QString>

#include <cstddef>
#include <string>
#include <unordered_map>

// Hands out one shared QString per distinct short text while a document is
// read: an archive repeats the same few hundred block readings ("13.52",
// "24.3") hundreds of thousands of times, and sharing them keeps the archive in
// memory a fraction of the size of its text. Long texts, and new texts once the
// pool is full, are converted on their own, so a document of all-different
// values costs no more than without the pool.
class TextPool
{
public:
    explicit TextPool(std::size_t limit = 8192);

    // The UTF-8 text of `size` bytes as a QString, shared with earlier equal ones.
    QString text(const char *utf8, std::size_t size);

    std::size_t size() const { return pool.size(); }

private:
    // Texts that fit std::string's own buffer need no allocation for the look-up.
    static constexpr std::size_t kLongestPooled = 15;

    std::size_t maxTexts;
    std::unordered_map<std::string, QString> pool;
};
