/*
 * Two snapshots of a block become the list of byte ranges that differ, printable in a failed
 * check, and a text becomes the fixed-size bytes of an entry.
 */
#include "AccessWorld.h"

#include <algorithm>

namespace accesstest {

std::ostream& operator<<(std::ostream& out, const ByteRange& range)
{
    return out << "[" << range.begin << ", " << range.end << ")";
}

std::vector<ByteRange> changedRanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::vector<ByteRange> ranges;
    const size_t size = std::min(before.size(), after.size());
    for (size_t i = 0; i < size; ++i) {
        if (before[i] == after[i])
            continue;
        // With bytes 3, 4 and 7 different the result is [3, 5) and [7, 8).
        if (!ranges.empty() && ranges.back().end == i)
            ranges.back().end = i + 1;
        else
            ranges.push_back({ i, i + 1 });
    }
    return ranges;
}

std::vector<uint8_t> padded(const std::string& text, size_t capacity)
{
    std::vector<uint8_t> bytes(capacity, 0);
    // A longer text is cut, and one that fills the capacity has no zero byte after it.
    std::copy_n(text.begin(), std::min(text.size(), capacity), bytes.begin());
    return bytes;
}

} // namespace accesstest
