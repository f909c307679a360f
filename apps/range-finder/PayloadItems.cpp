/*
 * Appends one outgoing item, high header byte first: id 3 with two data bytes starts 00 62.
 */
#include "PayloadItems.h"

bool appendItem(unsigned id, const uint8_t* data, uint8_t length, std::vector<uint8_t>& out)
{
    if (length > payloaditems::maxItemData)
        return false;
    const unsigned header = (id << 5 | length) & 0xFFFF;
    out.push_back(uint8_t(header >> 8));
    out.push_back(uint8_t(header & 0xFF));
    out.insert(out.end(), data, data + length);
    return true;
}
