/*
 * Turns a lens file into a byte stream and hands it out as numbered items, one per nextItem()
 * call. content() builds the bytes, and m_position and m_packetIndex then hold the read state.
 * Every data packet but the last is full, so resumeAt() can work out the position from the index
 * alone. Once m_endSent is set, nothing more comes until restart() or a successful resumeAt().
 */
#include "LensFileContainer.h"

#include "Crc.h"

#include "gen/Blocks.h"

#include <algorithm>
#include <cstring>

std::vector<uint8_t> LensFileContainer::content(std::string_view path, std::span<const uint8_t> file)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::vector<uint8_t> bytes(name.begin(), name.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

std::vector<uint8_t> LensFileContainer::content(const gen::MemLens& lens)
{
    const size_t capacity = sizeof lens.LoadLensFile;
    const size_t size = size_t(std::clamp<int64_t>(lens.LoadLensFileSize, 0, int64_t(capacity)));
    // strnlen() stops at the end of the field, so a name that fills it without a NUL stays within
    // bounds.
    const std::string_view path(lens.LoadLensFileName, strnlen(lens.LoadLensFileName, sizeof lens.LoadLensFileName));
    return content(path, std::span(lens.LoadLensFile, size));
}

uint16_t LensFileContainer::checkValue(std::span<const uint8_t> content)
{
    return uint16_t(~crc16Ccitt(0, content.data(), content.size()));
}

LensFileContainer::LensFileContainer(std::vector<uint8_t> content, size_t packetSize)
    : m_content(std::move(content))
    , m_packetSize(std::max<size_t>(packetSize, 1))
{
}

std::vector<uint8_t> LensFileContainer::startItem() const
{
    const uint16_t check = checkValue(m_content);
    return { 0, lensFileKind, uint8_t(check >> 8), uint8_t(check) };
}

void LensFileContainer::restart()
{
    m_position = 0;
    m_packetIndex = 0;
    m_endSent = false;
}

bool LensFileContainer::nextItem(std::vector<uint8_t>& item)
{
    if (m_endSent)
        return false;
    item.assign(1, numberOf(m_packetIndex));
    ++m_packetIndex;
    const size_t count = std::min(m_packetSize, bytesLeft());
    // 100 bytes in packets of 7 give 14 full packets, one of 2 bytes and an end item numbered 16;
    // empty content gives the end item at once, numbered 1.
    if (count == 0) {
        m_endSent = true;
        return true;
    }
    item.insert(item.end(), m_content.begin() + std::ptrdiff_t(m_position),
                m_content.begin() + std::ptrdiff_t(m_position + count));
    m_position += count;
    return true;
}

bool LensFileContainer::resumeAt(uint8_t packetNumber)
{
    if (packetNumber == 0)
        return false;
    // The latest packet index below the next one whose number is packetNumber.
    const size_t first = size_t(packetNumber - 1);
    if (m_packetIndex <= first)
        return false;
    // Numbers repeat every 255 packets, so whole laps are added to the first index with this
    // number: for number 3 after 600 packets, 2 + 597 / 255 * 255 = 512, and numberOf(512) is 3.
    size_t index = first + (m_packetIndex - 1 - first) / 255 * 255;
    // The end item carries no data: resuming there only repeats it.
    index = std::min(index, (m_content.size() + m_packetSize - 1) / m_packetSize);
    m_packetIndex = index;
    m_position = std::min(index * m_packetSize, m_content.size());
    m_endSent = false;
    return true;
}

int LensFileContainer::progress() const
{
    if (m_content.empty())
        return 1000;
    return int(m_position * 1000 / m_content.size());
}
