#include "persistentinfo.h"

#include "Log.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PersistentInfo {
namespace {

constexpr uint32_t headerSize = 12;

constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> table {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();

unsigned bytePosition(unsigned bitOffset) { return (bitOffset + 7) / 8; }

// The word of a Bits field is one aligned 32-bit access: behind /dev/mem it is a register.
volatile uint32_t* wordAt(uint8_t* words, unsigned byteOffset)
{
    return reinterpret_cast<volatile uint32_t*>(words + byteOffset);
}

// Int and Bits fields carry a number; Strings do not.
bool readNumber(const Base& field, const uint8_t* data, unsigned bitOffset, uint32_t& value)
{
    switch (field.kind()) {
    case IntKind:
        static_cast<const Int&>(field).get(data, bitOffset, value);
        return true;
    case BitsKind:
        static_cast<const Bits&>(field).get(data, bitOffset, value);
        return true;
    default:
        return false;
    }
}

bool writeNumber(const Base& field, uint8_t* data, unsigned bitOffset, uint32_t value)
{
    switch (field.kind()) {
    case IntKind:
        return static_cast<const Int&>(field).set(data, bitOffset, value);
    case BitsKind:
        return static_cast<const Bits&>(field).set(data, bitOffset, value);
    default:
        return false;
    }
}

template <class Number>
std::string numberText(const Number& field, const uint8_t* data, unsigned bitOffset)
{
    uint32_t value;
    field.get(data, bitOffset, value);
    return std::to_string(value);
}

} // namespace

uint32_t parseNumber(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size() || text[i] < '0' || text[i] > '9')
        throw std::invalid_argument("stoul");
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(text[i] - '0');
        if (value > 0xFFFFFFFFu)
            throw std::out_of_range("stoul");
    }
    return negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
}

void Int::get(const uint8_t* data, unsigned bitOffset, uint32_t& value) const
{
    std::memcpy(&value, data + bytePosition(bitOffset), sizeof value);
}

bool Int::set(uint8_t* data, unsigned bitOffset, uint32_t value) const
{
    std::memcpy(data + bytePosition(bitOffset), &value, sizeof value);
    return true;
}

void Int::toString(const uint8_t* data, unsigned bitOffset, std::string& out) const
{
    out = numberText(*this, data, bitOffset);
}

bool Int::fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const
{
    return set(data, bitOffset, parseNumber(text));
}

void String::toString(const uint8_t* data, unsigned bitOffset, std::string& out) const
{
    const char* text = reinterpret_cast<const char*>(data + bytePosition(bitOffset));
    // A field damaged outside this program may lack its NUL: the text ends with the field.
    out.assign(text, strnlen(text, m_size));
}

bool String::fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const
{
    const size_t length = strnlen(text.c_str(), text.size());
    if (length + 2 > m_size)
        RAISE_ERROR("String too long");
    char* field = reinterpret_cast<char*>(data + bytePosition(bitOffset));
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
    return true;
}

unsigned Bits::locate(unsigned bitOffset, uint32_t& mask, unsigned& shift) const
{
    shift = 32 - bitOffset % 32 - m_width;
    mask = uint32_t(((uint64_t(1) << m_width) - 1) << shift);
    return bitOffset / 32 * 4;
}

void Bits::get(const uint8_t* words, unsigned bitOffset, uint32_t& value) const
{
    uint32_t mask;
    unsigned shift;
    const unsigned byteOffset = locate(bitOffset, mask, shift);
    value = (*wordAt(const_cast<uint8_t*>(words), byteOffset) & mask) >> shift;
}

bool Bits::set(uint8_t* words, unsigned bitOffset, uint32_t value) const
{
    uint32_t mask;
    unsigned shift;
    volatile uint32_t* word = wordAt(words, locate(bitOffset, mask, shift));
    *word = (*word & ~mask) | ((value << shift) & mask);
    return true;
}

void Bits::toString(const uint8_t* data, unsigned bitOffset, std::string& out) const
{
    out = numberText(*this, data, bitOffset);
}

bool Bits::fromString(uint8_t* data, unsigned bitOffset, const std::string& text) const
{
    return set(data, bitOffset, parseNumber(text));
}

Storage::Storage(std::string path, uint32_t offset, uint32_t length)
    : m_path(std::move(path))
    , m_offset(offset)
    , m_length(length)
{
    open();
}

Storage::~Storage()
{
    if (m_address)
        ::munmap(m_address, m_mappingLength);
    if (m_fd >= 0)
        ::close(m_fd);
}

void Storage::open()
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0)
        THROW_SYSTEM_ERROR("open");
    // Under a test root the device is a regular file; touching a mapped page beyond its end
    // would kill the program with SIGBUS, so a file too short for the region is refused here.
    struct stat status {};
    if (::fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode)
        && uint64_t(status.st_size) < uint64_t(m_offset) + m_length) {
        ::close(m_fd);
        m_fd = -1;
        RAISE_ERROR("%s is too short for the region at 0x%x of 0x%x bytes", m_path.c_str(), m_offset, m_length);
    }
    const uint32_t pageSize = uint32_t(::sysconf(_SC_PAGESIZE));
    m_subPageOffset = m_offset & (pageSize - 1);
    m_mappingLength = m_length + m_subPageOffset;
    void* address = ::mmap(nullptr, m_mappingLength, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd,
                           off_t(m_offset - m_subPageOffset));
    if (address == MAP_FAILED) {
        const int error = errno;
        ::close(m_fd);
        m_fd = -1;
        errno = error;
        THROW_SYSTEM_ERROR("mmap");
    }
    m_address = static_cast<uint8_t*>(address);
}

void Storage::addField(std::unique_ptr<Base> field)
{
    const unsigned used = bitCount();
    const unsigned bitOffset = 8 * m_subPageOffset + used;
    const bool crossesWord = field->kind() == BitsKind
        && (field->bitSize() == 0 || bitOffset % 32 + field->bitSize() > 32);
    if (crossesWord || uint64_t(used) + field->bitSize() > 8ull * m_length)
        RAISE_ERROR("Field %s does not fit into %s", field->name().c_str(), m_path.c_str());
    m_fields.push_back(std::move(field));
}

Storage::Located Storage::find(std::string_view name) const
{
    unsigned bitOffset = 8 * m_subPageOffset;
    for (const auto& field : m_fields) {
        if (field->name() == name)
            return { field.get(), bitOffset };
        bitOffset += field->bitSize();
    }
    return {};
}

void Storage::requireWritable(const Base& field, bool allowPrivate) const
{
    if (field.isPrivate() && !allowPrivate)
        RAISE_ERROR("%s is private.", field.name().c_str());
}

bool Storage::getInt(std::string_view name, uint32_t& value) const
{
    const Located at = find(name);
    return at.field && readNumber(*at.field, m_address, at.bitOffset, value);
}

bool Storage::setInt(std::string_view name, uint32_t value, bool allowPrivate)
{
    const Located at = find(name);
    if (!at.field)
        return false;
    requireWritable(*at.field, allowPrivate);
    return writeNumber(*at.field, m_address, at.bitOffset, value);
}

bool Storage::getString(std::string_view name, std::string& out) const
{
    const Located at = find(name);
    if (!at.field)
        return false;
    at.field->toString(m_address, at.bitOffset, out);
    return true;
}

bool Storage::setFromString(std::string_view name, const std::string& text, bool allowPrivate)
{
    const Located at = find(name);
    if (!at.field)
        return false;
    requireWritable(*at.field, allowPrivate);
    return at.field->fromString(m_address, at.bitOffset, text);
}

unsigned Storage::bitCount() const
{
    unsigned bits = 0;
    for (const auto& field : m_fields)
        bits += field->bitSize();
    return bits;
}

unsigned Storage::size() const { return (bitCount() + 7) / 8; }

void Storage::clear()
{
    unsigned bitOffset = 8 * m_subPageOffset;
    for (const auto& field : m_fields) {
        if (!writeNumber(*field, m_address, bitOffset, 0))
            field->fromString(m_address, bitOffset, std::string());
        bitOffset += field->bitSize();
    }
}

void Storage::zeroFill(uint32_t from, uint32_t to)
{
    if (to > m_length)
        to = m_length;
    if (from < to)
        std::memset(data() + from, 0, to - from);
}

uint32_t Storage::checksum(uint32_t length) const
{
    // A stored length is outside input: it must never take the loop beyond the mapped window.
    if (length > m_length)
        length = m_length;
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* bytes = data();
    for (uint32_t i = headerSize; i < length; ++i)
        crc = crcTable[bytes[i] ^ (crc >> 24)] ^ (crc << 8);
    return crc;
}

void Storage::print() const
{
    unsigned bitOffset = 8 * m_subPageOffset;
    for (const auto& field : m_fields) {
        if (!field->isHidden()) {
            const char* name = field->name().c_str();
            uint32_t value = 0;
            if (readNumber(*field, m_address, bitOffset, value)) {
                std::printf("%25s: %9u (0x%08x)\n", name, value, value);
            } else {
                std::string text;
                field->toString(m_address, bitOffset, text);
                std::printf("%25s: %s\n", name, text.c_str());
            }
        }
        bitOffset += field->bitSize();
    }
}

void Storage::printNames(std::ostream& out) const
{
    const char* separator = "";
    for (const auto& field : m_fields) {
        if (field->flags() == 0) {
            out << separator << field->name();
            separator = " ";
        }
    }
}

StorageLock::StorageLock(const Storage& storage, Mode mode)
    : m_fd(storage.descriptor())
{
    const int operation = mode == Mode::Shared ? LOCK_SH : LOCK_EX;
    while (::flock(m_fd, operation) < 0) {
        if (errno != EINTR)
            THROW_SYSTEM_ERROR("flock");
    }
}

StorageLock::~StorageLock() { ::flock(m_fd, LOCK_UN); }

} // namespace PersistentInfo
