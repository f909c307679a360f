/*
 * Reads availability bits from providers and remembers their last synchronised state. A provider
 * fills a data buffer, an optional table maps a value's index to its bit, and testBit extracts it;
 * sync() copies the bytes to a cache that isSync() later compares with. AvailableFlag keeps one
 * such source per kind for "available" and one for "unavailable", and hands both to readKind for
 * an answer.
 */
#include "varbridge/Availability.h"

#include "Properties.h"

#include <cstring>

namespace Backend::Variable {

AlternativeFlagOrder::AlternativeFlagOrder() = default;

void AlternativeFlagOrder::configBitOffsets(const unsigned int* table) { m_table = table; }

// The table has no length here, so it must have an entry for every index that is asked for. With
// the table {3, 0}, index 0 reads bit 3 and index 1 reads bit 0; without a table the index is the
// bit.
unsigned int AlternativeFlagOrder::bitOf(unsigned int index) const { return m_table ? m_table[index] : index; }

ReadAttributeType<unsigned char*>::ReadAttributeType() = default;

void ReadAttributeType<unsigned char*>::configProvider(const IReadAccess<unsigned char*>* provider)
{
    m_provider = provider;
}

void ReadAttributeType<unsigned char*>::configBuffers(unsigned char* data, unsigned char* cache)
{
    m_data = data;
    m_cache = cache;
}

void ReadAttributeType<unsigned char*>::configBitOffsets(const unsigned int* table) { m_order.configBitOffsets(table); }

const unsigned char* ReadAttributeType<unsigned char*>::read() const
{
    // Without a data buffer the provider would have nowhere to put the bytes.
    if (!m_provider || !m_data)
        return nullptr;
    // The pointer goes in as the place to fill and may come back changed; the returned one is
    // used, so the bytes need not lie in m_data.
    unsigned char* bytes = m_data;
    if (!m_provider->getValue(bytes))
        return nullptr;
    return bytes;
}

bool ReadAttributeType<unsigned char*>::read(Bits& out) const
{
    out.bytes = read();
    // The provider is asked for its size only after a successful read, which also proves that it
    // is not null.
    out.size = out.bytes ? m_provider->size() : 0;
    return out.bytes != nullptr;
}

bool ReadAttributeType<unsigned char*>::testBit(const Bits& bits, unsigned int index, bool& out) const
{
    if (!bits.bytes)
        return false;
    // The bit number splits into byte and position: bit 10 is bit 2 of byte 1. With a size of 2
    // the bits 0 to 15 exist; bit 16 would be in byte 2 and gives false, leaving out alone.
    const unsigned int bit = m_order.bitOf(index);
    if (bit / 8 >= bits.size)
        return false;
    out = (bits.bytes[bit / 8] >> (bit % 8)) & 1;
    return true;
}

bool ReadAttributeType<unsigned char*>::testBit(unsigned int index, bool& out) const
{
    Bits bits;
    return read(bits) && testBit(bits, index, out);
}

// Reads the provider afresh and compares all its bytes with the cache, so the cache must be as
// large as the provider's size(). Without readable bytes or a cache there is nothing to compare,
// and that counts as in sync.
bool ReadAttributeType<unsigned char*>::isSync() const
{
    const unsigned char* bytes = read();
    if (!bytes || !m_cache)
        return true;
    return std::memcmp(m_cache, bytes, m_provider->size()) == 0;
}

void ReadAttributeType<unsigned char*>::sync() const
{
    const unsigned char* bytes = read();
    // Data and cache may be the same buffer, and memcpy must not be given overlapping ranges.
    if (bytes && m_cache && bytes != m_cache)
        std::memcpy(m_cache, bytes, m_provider->size());
}

ReadAttributeType<unsigned int>::ReadAttributeType() = default;

void ReadAttributeType<unsigned int>::configProvider(const IReadAccess<unsigned int>* provider)
{
    m_provider = provider;
}

bool ReadAttributeType<unsigned int>::hasProvider() const { return m_provider != nullptr; }

bool ReadAttributeType<unsigned int>::read(unsigned int& out) const { return m_provider && m_provider->getValue(out); }

// A value that cannot be read counts as unchanged, so a failing provider does not trigger updates.
bool ReadAttributeType<unsigned int>::isSync() const
{
    unsigned int value = 0;
    return !read(value) || value == m_last;
}

void ReadAttributeType<unsigned int>::sync()
{
    unsigned int value = 0;
    if (read(value))
        m_last = value;
}

// This is the value of the last successful sync(), not what the provider holds now.
unsigned int ReadAttributeType<unsigned int>::lastValue() const { return m_last; }

AvailableFlag::AvailableFlag() = default;

ReadAttributeType<unsigned char*>* AvailableFlag::slot(unsigned int kind, FlagType type)
{
    if (type == ValueMask) {
        backendErrorMessage("no implementation for VALUEMASK!");
        return nullptr;
    }
    // The type indexes m_slots, so an integer cast to FlagType with some other value has to be
    // refused before the access.
    if (type != SetIsAvailable && type != SetIsUnavailable)
        return nullptr;
    if (kind >= kinds) {
        backendErrorMessage("Availability kind %u does not exist for flags and enumerations.", kind);
        return nullptr;
    }
    return &m_slots[type][kind];
}

void AvailableFlag::configAvailableVariables(const IReadAccess<unsigned char*>* provider, unsigned char kind, FlagType type)
{
    if (ReadAttributeType<unsigned char*>* s = slot(kind, type))
        s->configProvider(provider);
}

void AvailableFlag::configAvailableVariableCaches(unsigned char* data, unsigned char* cache, unsigned char kind,
                                                  FlagType type)
{
    if (ReadAttributeType<unsigned char*>* s = slot(kind, type))
        s->configBuffers(data, cache);
}

void AvailableFlag::configAvailableBitOffsets(const unsigned int* table, unsigned char kind, FlagType type)
{
    if (ReadAttributeType<unsigned char*>* s = slot(kind, type))
        s->configBitOffsets(table);
}

// Only the kind is checked here. The number of values is not known to this class, so callers such
// as Enum check the index against their own size.
bool AvailableFlag::read(unsigned int kind, unsigned int index, bool& out) const
{
    if (kind >= kinds)
        return false;
    return detail::readKind(m_slots[SetIsAvailable][kind], m_slots[SetIsUnavailable][kind], index, out);
}

bool AvailableFlag::isSync() const { return m_slots[0].isSync() && m_slots[1].isSync(); }

void AvailableFlag::sync()
{
    m_slots[0].sync();
    m_slots[1].sync();
}

} // namespace Backend::Variable
