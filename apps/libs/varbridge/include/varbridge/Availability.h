#pragma once

// Availability bits published by other programs (one bit per value, entry or row), read through
// providers, optionally renumbered, cached to see changes, and condensed into the property bits
// the engine asks for: 1 shown, 2 selectable, 4 the third kind (array rows only).

#include "varbridge/Access.h"

namespace Backend::Variable {

// Property bits of a value, an entry or a row.
enum Property : int {
    Shown = 0x1,
    Selectable = 0x2,
    ThirdKind = 0x4,
};

class VARBRIDGE_API AlternativeFlagOrder {
public:
    AlternativeFlagOrder();
    // With a table, availability index i reads bit table[i]; the table is not owned.
    void configBitOffsets(const unsigned int* table);
    unsigned int bitOf(unsigned int index) const;

private:
    const unsigned int* m_table { nullptr };
};

template <typename T>
class ReadAttributeType;

// One bit array: the provider fills data on every read; cache keeps the bytes of the last sync.
template <>
class VARBRIDGE_API ReadAttributeType<unsigned char*> {
public:
    ReadAttributeType();

    // The current bytes of one read, for testing many bits.
    struct Bits {
        const unsigned char* bytes { nullptr };
        unsigned int size { 0 };
    };

    // False when the slot has no provider or buffer, the read fails, or the bit lies beyond the
    // provider's bytes.
    bool testBit(unsigned int index, bool& out) const;
    // The same over bytes read once; false when there were none.
    bool read(Bits& out) const;
    bool testBit(const Bits& bits, unsigned int index, bool& out) const;
    // True without a provider; otherwise whether the current bytes equal the cache.
    bool isSync() const;
    void sync() const;

    void configProvider(const IReadAccess<unsigned char*>* provider);
    void configBuffers(unsigned char* data, unsigned char* cache);
    void configBitOffsets(const unsigned int* table);

private:
    // The current bytes, or null when there are none to read.
    const unsigned char* read() const;

    AlternativeFlagOrder m_order;
    unsigned char* m_data { nullptr };
    unsigned char* m_cache { nullptr };
    const IReadAccess<unsigned char*>* m_provider { nullptr };
};

// One 32-bit number, such as a table's row count, with its value as of the last sync.
template <>
class VARBRIDGE_API ReadAttributeType<unsigned int> {
public:
    ReadAttributeType();

    void configProvider(const IReadAccess<unsigned int>* provider);
    bool hasProvider() const;
    // False without a provider or when the read fails.
    bool read(unsigned int& out) const;
    // Out of sync only when the provider reads a value other than the last one.
    bool isSync() const;
    // A failing read keeps the last value.
    void sync();
    unsigned int lastValue() const;

private:
    const IReadAccess<unsigned int>* m_provider { nullptr };
    uint32_t m_last { 0 };
};

// Count slots side by side; in sync when every one is.
template <typename Slot, unsigned int Count>
class ReadAttributeTypeArray {
public:
    Slot& operator[](unsigned int i) { return m_slots[i]; }
    const Slot& operator[](unsigned int i) const { return m_slots[i]; }

    bool isSync() const
    {
        for (const Slot& slot : m_slots)
            if (!slot.isSync())
                return false;
        return true;
    }
    void sync()
    {
        for (Slot& slot : m_slots)
            slot.sync();
    }

private:
    Slot m_slots[Count];
};

// Two kinds (0 shown, 1 selectable) in two flag types; a type 0 slot decides before the type 1
// slot of the same kind is read.
class VARBRIDGE_API AvailableFlag {
public:
    enum FlagType : int {
        // A set bit means available.
        SetIsAvailable = 0,
        // A set bit means unavailable.
        SetIsUnavailable = 1,
        // A masked comparison; only array columns have it.
        ValueMask = 2,
    };
    static constexpr unsigned int kinds = 2;

    AvailableFlag();

    void configAvailableVariables(const IReadAccess<unsigned char*>* provider, unsigned char kind, FlagType type);
    void configAvailableVariableCaches(unsigned char* data, unsigned char* cache, unsigned char kind, FlagType type);
    void configAvailableBitOffsets(const unsigned int* table, unsigned char kind, FlagType type);

    // Whether the kind's availability of bit index is readable, and if so, in out, whether it
    // is available.
    bool read(unsigned int kind, unsigned int index, bool& out) const;
    bool isSync() const;
    void sync();

private:
    // The slot of (type, kind), or null (with a message for ValueMask) when there is none.
    ReadAttributeType<unsigned char*>* slot(unsigned int kind, FlagType type);

    ReadAttributeTypeArray<ReadAttributeType<unsigned char*>, kinds> m_slots[2];
};

} // namespace Backend::Variable
