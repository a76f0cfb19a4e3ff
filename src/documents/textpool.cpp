/*
 * Shares short strings through a hash table with linear probing: text packs the bytes into two
 * words, slotFor finds their slot, and a free slot keeps the new string until limit is reached.
 */
#include "documents/textpool.h"

#include <utility>

namespace {

quint64 mix(quint64 head, quint64 tail, int size)
{
    quint64 h = (head ^ (tail * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL + quint64(size);
    return h ^ (h >> 31);
}

} // namespace

TextPool::TextPool(int maxTexts)
    : limit(maxTexts), table(64)
{
}

QString TextPool::text(const char *utf8, std::size_t size)
{
    if (size > kLongestPooled)
        return QString::fromUtf8(utf8, int(size));
    // The text's bytes, zero-padded, are its key: two words to hash and compare.
    quint64 head = 0;
    quint64 tail = 0;
    for (std::size_t i = 0; i < size && i < 8; ++i)
        head |= quint64(uchar(utf8[i])) << (8 * i);
    for (std::size_t i = 8; i < size; ++i)
        tail |= quint64(uchar(utf8[i])) << (8 * (i - 8));
    Slot &slot = slotFor(head, tail, int(size));
    if (slot.size >= 0)
        return slot.text;
    const QString converted = QString::fromUtf8(utf8, int(size));
    if (used < limit) {
        slot = Slot{head, tail, int(size), converted};
        // Staying at most half full guarantees slotFor a free slot to stop at; the 33rd text
        // doubles the first 64 slots.
        if (++used * 2 > int(table.size()))
            grow();
    }
    // Not slot.text: grow may have replaced the table that slot refers to.
    return converted;
}

// The slot holding this text, or the free slot where it belongs.
TextPool::Slot &TextPool::slotFor(quint64 head, quint64 tail, int size)
{
    const int mask = int(table.size()) - 1;
    for (int i = int(mix(head, tail, size) & quint64(mask));; i = (i + 1) & mask) {
        Slot &slot = table[i];
        if (slot.size < 0 || (slot.size == size && slot.head == head && slot.tail == tail))
            return slot;
    }
}

void TextPool::grow()
{
    std::vector<Slot> old(table.size() * 2);
    old.swap(table);
    for (Slot &slot : old) {
        if (slot.size >= 0)
            slotFor(slot.head, slot.tail, slot.size) = std::move(slot);
    }
}
