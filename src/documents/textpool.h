#pragma once

#include <QString>
#include <vector>

#include <cstddef>

// Hands out one shared QString per distinct short text while a document is
// read: an archive repeats the same few hundred block readings ("13.52",
// "24.3") hundreds of thousands of times, and sharing them keeps the archive in
// memory a fraction of the size of its text. Long texts, and new texts once the
// pool is full, are converted on their own, so a document of all-different
// values costs no more than without the pool.
class TextPool
{
public:
    explicit TextPool(int maxTexts = 8192);

    // The UTF-8 text of `size` bytes as a QString, shared with earlier equal ones.
    QString text(const char *utf8, std::size_t size);

    int size() const { return used; }

private:
    // Texts up to this many bytes are pooled; they are kept in the slot itself.
    static constexpr std::size_t kLongestPooled = 16;

    struct Slot
    {
        quint64 head = 0;
        quint64 tail = 0;
        int size = -1;  // -1: free
        QString text;
    };

    Slot &slotFor(quint64 head, quint64 tail, int size);
    void grow();

    int limit;
    int used = 0;
    std::vector<Slot> table;  // open addressing, a power of two in size
};
