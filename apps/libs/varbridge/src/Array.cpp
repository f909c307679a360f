/*
 * Presents a table of rows as variables. Cells are found through the lookup functions of an
 * ArrayType, while the table's bytes come from address() and width(), which a derived class
 * supplies. Availability per row is taken from a masked word inside the row if a column is
 * configured, else from separate bit arrays. A caller detects changes with isSync() and then calls
 * syncData(), which takes the present state as the new reference; the two must look at the same
 * sources.
 */
#include "varbridge/Array.h"

#include "varbridge/Scalar.h"

#include "Properties.h"

#include <algorithm>
#include <cstring>

namespace Backend::Variable {
namespace {

// Maps a cell type to the ArrayType member holding its lookup function, so that getVariable can be
// written once. A type without an entry here does not compile.
template <typename T>
struct CellEntry;
template <>
struct CellEntry<bool> {
    static constexpr auto lookup = &Array::ArrayType::boolCell;
};
template <>
struct CellEntry<int> {
    static constexpr auto lookup = &Array::ArrayType::intCell;
};
template <>
struct CellEntry<long long> {
    static constexpr auto lookup = &Array::ArrayType::longLongCell;
};
template <>
struct CellEntry<GuiType::CEnum<int>> {
    static constexpr auto lookup = &Array::ArrayType::intEnumCell;
};
template <>
struct CellEntry<GuiType::CEnum<float>> {
    static constexpr auto lookup = &Array::ArrayType::floatEnumCell;
};
template <>
struct CellEntry<float> {
    static constexpr auto lookup = &Array::ArrayType::floatCell;
};
template <>
struct CellEntry<double> {
    static constexpr auto lookup = &Array::ArrayType::doubleCell;
};
template <>
struct CellEntry<const char*> {
    static constexpr auto lookup = &Array::ArrayType::stringCell;
};

// A Var<T> is its library class at offset 0 and nothing more (see Array.h); this library never
// sees Var<T> defined, so it cannot convert the pointer the ordinary way.
template <typename Library, typename Cell>
Library* libraryClassOf(Cell* cell)
{
    return reinterpret_cast<Library*>(cell);
}

} // namespace

Array::Cache::Cache() = default;

void Array::Cache::enable(unsigned char volatile* buffer) { m_buffer = buffer; }

// A missing table or buffer counts as in sync, so an array without a cache never reports a change
// from it. The buffer is volatile, which rules out memcmp and memcpy; hence the byte loops here
// and in sync().
bool Array::Cache::isSync(const unsigned char* data, unsigned int length) const
{
    if (!data || !m_buffer)
        return true;
    for (unsigned int i = 0; i < length; ++i)
        if (m_buffer[i] != data[i])
            return false;
    return true;
}

void Array::Cache::sync(const unsigned char* data, unsigned int length)
{
    if (!data || !m_buffer)
        return;
    for (unsigned int i = 0; i < length; ++i)
        m_buffer[i] = data[i];
}

Array::Availability::ColumnConfigHolder::ColumnConfigHolder()
    : configs { nullptr, nullptr, nullptr }
{
}

// Finds the bit source for a kind and type, or null when there is none, which makes the callers'
// configuration a no-op. The type is used as an array index, so values other than the two accepted
// ones must be turned away first.
ReadAttributeType<unsigned char*>* Array::Availability::slot(unsigned int kind, AvailableFlag::FlagType type)
{
    if (type == AvailableFlag::ValueMask) {
        backendErrorMessage("no implementation for VALUEMASK!");
        return nullptr;
    }
    if (type != AvailableFlag::SetIsAvailable && type != AvailableFlag::SetIsUnavailable)
        return nullptr;
    if (kind >= kinds) {
        backendErrorMessage("Availability kind %u does not exist for arrays.", kind);
        return nullptr;
    }
    return &m_slots[type][kind];
}

void Array::Availability::configAvailableVariables(const IReadAccess<unsigned char*>* provider, unsigned int kind,
                                                   AvailableFlag::FlagType type)
{
    if (ReadAttributeType<unsigned char*>* s = slot(kind, type))
        s->configProvider(provider);
}

void Array::Availability::configAvailableVariableCaches(unsigned char* data, unsigned char* cache, unsigned int kind,
                                                        AvailableFlag::FlagType type)
{
    if (ReadAttributeType<unsigned char*>* s = slot(kind, type))
        s->configBuffers(data, cache);
}

// Unlike slot(), this accepts ValueMask: its mask holds the value that columnTest expects after
// masking. A null config removes the column again and lets the bit sources take over.
void Array::Availability::configAvailableColumns(const AvailableColumnConfig* config, unsigned int kind,
                                                 AvailableFlag::FlagType type)
{
    if (kind >= kinds) {
        backendErrorMessage("Availability kind %u does not exist for arrays.", kind);
        return;
    }
    switch (type) {
    case AvailableFlag::SetIsAvailable:
        m_setIsAvailable.configs[kind] = config;
        break;
    case AvailableFlag::SetIsUnavailable:
        m_setIsUnavailable.configs[kind] = config;
        break;
    case AvailableFlag::ValueMask:
        m_valueMask.configs[kind] = config;
        break;
    }
}

// Only the address of type is kept, so it must outlive the array; a temporary would leave a
// dangling pointer.
Array::Array(unsigned int columns, unsigned int rows, const ArrayType& type)
    : m_columns(columns)
    , m_rows(rows)
    , m_type(&type)
{
}

Array::~Array() = default;

const char* Array::name() const { return "Array::?"; }

// The defaults describe a table without memory: the cache comparison covers nothing and columnTest
// works on a word of 0.
uint8_t* Array::address() const { return nullptr; }

unsigned Array::width() const { return 0; }

unsigned Array::rowSize() const
{
    unsigned int counted = 0;
    // The counter wins only when it can be read and lies below m_rows. With m_rows 10, a counter
    // of 4 gives 4 rows; a counter of 12 is ignored, and the config's rowCount or else 10 is used.
    if (m_rowCounter.read(counted) && counted < m_rows)
        return counted;
    if (m_config)
        return m_config->rowCount;
    return m_rows;
}

unsigned Array::columnSize() const { return m_columns; }

unsigned int Array::rowDimension() const { return m_rows; }

bool Array::isLocal() const { return true; }

int Array::properties(unsigned row) const
{
    // A row beyond what an int can name cannot be read, which leaves every bit set.
    const int index = row <= unsigned(INT32_MAX) ? int(row) : -1;
    return detail::propertiesOf(*this, index, kinds);
}

// The bulk form of properties(): each provider is read once per kind instead of once per row. The
// caller's array must have room for count entries, since all of them are written even when fewer
// rows exist.
void Array::rowProperties(unsigned count, int* out) const
{
    // As properties(): a bit stays set unless its kind can be read and says unavailable, and
    // rows beyond the count keep every bit.
    const unsigned int rows = std::min(count, rowSize());
    std::fill(out, out + count, (1 << kinds) - 1);
    for (unsigned int kind = 0; kind < kinds; ++kind) {
        const AvailableColumnConfig* expected = m_availability.m_valueMask.configs[kind];
        const AvailableColumnConfig* setIsAvailable = m_availability.m_setIsAvailable.configs[kind];
        const AvailableColumnConfig* setIsUnavailable = m_availability.m_setIsUnavailable.configs[kind];
        const ReadAttributeType<unsigned char*>& available = m_availability.m_slots[AvailableFlag::SetIsAvailable][kind];
        const ReadAttributeType<unsigned char*>& unavailable = m_availability.m_slots[AvailableFlag::SetIsUnavailable][kind];
        ReadAttributeType<unsigned char*>::Bits availableBits, unavailableBits;
        if (!setIsAvailable && !setIsUnavailable) {
            const bool readable = available.read(availableBits);
            // The unavailable bits are read in the left operand so that the short circuit cannot
            // skip them. They are needed even when the available bytes were readable, because
            // those may be too short for some rows.
            if (!unavailable.read(unavailableBits) && !readable)
                continue;
        }
        for (unsigned int row = 0; row < rows; ++row) {
            bool shown = true;
            // The order of sources must match getAvailableFlag: the available column, the
            // unavailable column, the available bits, then the unavailable bits inverted. A row
            // that none of them covers keeps its bit.
            if (setIsAvailable) {
                shown = columnTest(setIsAvailable, expected, row);
            } else if (setIsUnavailable) {
                shown = !columnTest(setIsUnavailable, expected, row);
            } else if (!available.testBit(availableBits, row, shown)) {
                bool hidden = false;
                if (!unavailable.testBit(unavailableBits, row, hidden))
                    continue;
                shown = !hidden;
            }
            if (!shown)
                out[row] &= ~(1 << kind);
        }
    }
}

template <typename T>
Var<T>* Array::getVariable(unsigned int column, unsigned int row) const
{
    // The bound is the full dimension, not rowSize(), so cells past the current row count stay
    // reachable.
    if (column >= m_columns || row >= m_rows)
        return nullptr;
    // The member pointer picks the function for this cell type out of m_type. An ArrayType may
    // leave it null, and the cell is then reported as missing.
    const auto lookup = m_type->*CellEntry<T>::lookup;
    return lookup ? lookup(this, column, row) : nullptr;
}

Engine::ScalarVariable<int>* Array::getIntVariable(unsigned column, unsigned row) const
{
    Var<int>* cell = getVariable<int>(column, row);
    // The engine interface is not the first base of Scalar<int>, so the pointer has to become a
    // Scalar<int> first; the implicit conversion on return then adjusts the address. A direct
    // reinterpret_cast to the engine type would skip that adjustment.
    return cell ? libraryClassOf<Scalar<int>>(cell) : nullptr;
}

Engine::ScalarVariable<float>* Array::getFloatVariable(unsigned column, unsigned row) const
{
    Var<float>* cell = getVariable<float>(column, row);
    return cell ? libraryClassOf<Scalar<float>>(cell) : nullptr;
}

Engine::StringVariable* Array::getStringVariable(unsigned column, unsigned row) const
{
    Var<const char*>* cell = getVariable<const char*>(column, row);
    return cell ? libraryClassOf<String<const char*>>(cell) : nullptr;
}

// Tests a 32-bit word of the row under the column's mask. Without expected all mask bits must be
// set: word 0x6 with mask 0x4 gives true. With expected the masked bits must equal its mask: word
// 0x1F, mask 0x30 and expected 0x10 also give true.
bool Array::columnTest(const AvailableColumnConfig* column, const AvailableColumnConfig* expected, unsigned int row) const
{
    uint32_t word = 0;
    const uint8_t* rows = address();
    const unsigned int rowWidth = width();
    // A word that does not lie inside its row reads as 0, like a table without an address.
    if (rows && uint64_t(column->offset) + sizeof word <= rowWidth)
        std::memcpy(&word, rows + size_t(row) * rowWidth + column->offset, sizeof word);
    const uint32_t masked = word & column->mask;
    return expected ? masked == expected->mask : masked == column->mask;
}

// Returns whether the flag is known at all; the flag itself goes to out. A configured column
// always answers, even when its word reads as 0, so the bit sources are then not consulted.
bool Array::getAvailableFlag(unsigned int kind, int row, bool& out) const
{
    if (kind >= kinds || row < 0 || unsigned(row) >= rowSize())
        return false;
    const AvailableColumnConfig* expected = m_availability.m_valueMask.configs[kind];
    if (const AvailableColumnConfig* column = m_availability.m_setIsAvailable.configs[kind]) {
        out = columnTest(column, expected, unsigned(row));
        return true;
    }
    if (const AvailableColumnConfig* column = m_availability.m_setIsUnavailable.configs[kind]) {
        out = !columnTest(column, expected, unsigned(row));
        return true;
    }
    return detail::readKind(m_availability.m_slots[AvailableFlag::SetIsAvailable][kind],
                            m_availability.m_slots[AvailableFlag::SetIsUnavailable][kind], unsigned(row), out);
}

void Array::configArray(const Config* config) { m_config = config; }

void Array::configCache(unsigned char volatile* buffer) { m_cache.enable(buffer); }

void Array::configDirtyCounter(IReadAccess<int>* counter) { m_dirtyCounter = counter; }

void Array::configCounter(const IReadAccess<unsigned int>* counter) { m_rowCounter.configProvider(counter); }

bool Array::isCounter() const { return m_rowCounter.hasProvider(); }

unsigned int Array::cachedLength() const
{
    // A config may report more rows than the cache was sized for.
    const uint64_t length = uint64_t(std::min(rowSize(), m_rows)) * width();
    return unsigned(std::min<uint64_t>(length, UINT32_MAX));
}

// Records the present state without comparing, so a caller that needs to know about changes must
// ask isSync() first. Observers are told only when force is set.
bool Array::syncData(bool force)
{
    int dirty = 0;
    // The counter is read before the bytes are copied: should the table change during the copy,
    // the counter differs from m_lastDirty and the next isSync() reports it. A failed read keeps
    // the old reference.
    if (m_dirtyCounter && m_dirtyCounter->getValue(dirty))
        m_lastDirty = dirty;
    m_cache.sync(address(), cachedLength());
    m_rowCounter.sync();
    m_availability.m_slots[0].sync();
    m_availability.m_slots[1].sync();
    if (force)
        notify();
    return true;
}

// The dirty counter comes first because it can settle the answer without comparing the table. A
// part that is missing or cannot be read counts as unchanged.
bool Array::isSync() const
{
    int dirty = 0;
    if (m_dirtyCounter && m_dirtyCounter->getValue(dirty) && dirty != m_lastDirty)
        return false;
    if (!m_cache.isSync(address(), cachedLength()))
        return false;
    if (!m_rowCounter.isSync())
        return false;
    return m_availability.m_slots[0].isSync() && m_availability.m_slots[1].isSync();
}

// Makes the notification available to callers without touching the caches or counters.
void Array::notifyObserver() { notify(); }

template Var<bool>* Array::getVariable<bool>(unsigned int, unsigned int) const;
template Var<int>* Array::getVariable<int>(unsigned int, unsigned int) const;
template Var<long long>* Array::getVariable<long long>(unsigned int, unsigned int) const;
template Var<GuiType::CEnum<int>>* Array::getVariable<GuiType::CEnum<int>>(unsigned int, unsigned int) const;
template Var<GuiType::CEnum<float>>* Array::getVariable<GuiType::CEnum<float>>(unsigned int, unsigned int) const;
template Var<float>* Array::getVariable<float>(unsigned int, unsigned int) const;
template Var<double>* Array::getVariable<double>(unsigned int, unsigned int) const;
template Var<const char*>* Array::getVariable<const char*>(unsigned int, unsigned int) const;

} // namespace Backend::Variable
