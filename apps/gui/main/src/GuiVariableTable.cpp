// One creation loop over the generated list: plain entries in name order, then the arrays; one
// configuration pass in the same order; the same walk for synchronisation. A cell is made at its
// first use: the arrays' rows past what their lists hold (most of 16,000 cells) cost no object.
#include "guivars/GuiVariableTable.h"

#include <array>
#include <cstring>
#include <iterator>
#include <optional>

namespace GuiVariables {
namespace {

using namespace Backend::Variable;
using gen::gui::Kind;
using EnumTypeInt = EnumType<int, OpMode::Deployment>;
using Tables = gen::gui::EnumTables<EnumTypeInt::EnumValue>;
using Counter = MemoryMappedRead<unsigned int*, unsigned int>;
using FlagReader = MemoryMappedRead<unsigned char*, GuiType::Array>;

constexpr unsigned availabilityCount = gen::gui::availabilityCount;
constexpr unsigned maxFlagBytes = 64;

constexpr bool flagBytesFit()
{
    for (const auto& a : gen::gui::availabilities)
        if (a.bytes == 0 || a.bytes > maxFlagBytes)
            return false;
    return true;
}
static_assert(flagBytesFit(), "availability bytes must fit the static buffers");

constexpr unsigned stringBytes()
{
    unsigned total = 0;
    for (const auto& p : gen::gui::plainEntries)
        total += p.capacity;
    for (const auto& a : gen::gui::arrays)
        for (unsigned c = 0; c < a.columns; ++c)
            total += a.cells[c].width * a.rows;
    return total;
}

// Where each array's cells start in the one cell slot table; column c starts rows * c later.
constexpr auto cellStarts()
{
    std::array<unsigned, gen::gui::arrayCount + 1> starts {};
    for (unsigned i = 0; i < gen::gui::arrayCount; ++i)
        starts[i + 1] = starts[i] + gen::gui::arrays[i].columns * gen::gui::arrays[i].rows;
    return starts;
}
constexpr auto cellStart = cellStarts();
static_assert(cellStart[gen::gui::arrayCount] == gen::gui::cellCount);

template <typename T>
constexpr Kind kindOf();
template <>
constexpr Kind kindOf<bool>() { return Kind::Flag; }
template <>
constexpr Kind kindOf<int>() { return Kind::Int; }
template <>
constexpr Kind kindOf<float>() { return Kind::Float; }
template <>
constexpr Kind kindOf<const char*>() { return Kind::String; }
template <>
constexpr Kind kindOf<GuiType::CEnum<int>>() { return Kind::Enum; }

// Static storage, null and zero until creation.
void* gPlain[gen::gui::plainCount];
Backend::Var<GuiType::Array>* gArrays[gen::gui::arrayCount];
void* gCells[gen::gui::cellCount];
// Where each array's text cells keep their texts, and whether its cells can be made yet.
char* gArrayStrings[gen::gui::arrayCount];
bool gArrayReady[gen::gui::arrayCount];
Counter* gCounters[gen::gui::arrayCount];
FlagReader* gFlagReaders[availabilityCount];
uint32_t gCounterWords[gen::gui::arrayCount];
// Set by every hand-out of flag bytes or a counter word, cleared by the sync that follows; with
// which availabilities and row counts were handed out, so that the sync looks at those alone.
bool gMaybeUnsynced = true;
bool gAvailabilityHandedOut[availabilityCount];
bool gCounterHandedOut[gen::gui::arrayCount];

void handedOutAll(bool value)
{
    gMaybeUnsynced = value;
    std::memset(gAvailabilityHandedOut, value, sizeof gAvailabilityHandedOut);
    std::memset(gCounterHandedOut, value, sizeof gCounterHandedOut);
}

bool availabilityHandedOut(int availability) { return availability >= 0 && gAvailabilityHandedOut[availability]; }
// Per availability: the flag bytes the backend handler fills, the data and the cache buffer.
unsigned char gFlagBuffers[availabilityCount][3][maxFlagBytes];
char gStrings[stringBytes()];

// The enumeration types, in list order, built before main.
struct EnumTypes {
    std::optional<EnumTypeInt> types[gen::gui::enumTypeCount];
    EnumTypes()
    {
        for (unsigned i = 0; i < gen::gui::enumTypeCount; ++i)
            types[i].emplace(Tables::all[i].values, Tables::all[i].count);
    }
} gEnumTypes;

// One provider pair per limited scalar, in list order, minimum first. A maximum that is
// another variable has no provider of its own.
struct LimitProviders {
    std::optional<StaticValue<int>> intLimits[gen::gui::plainCount][2];
    std::optional<StaticValue<float>> floatLimits[gen::gui::plainCount][2];
    LimitProviders()
    {
        for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
            const auto& p = gen::gui::plainEntries[i];
            if (!p.limited)
                continue;
            if (p.kind == Kind::Int) {
                intLimits[i][0].emplace(static_cast<int>(p.min));
                if (p.maxVariable < 0)
                    intLimits[i][1].emplace(static_cast<int>(p.max));
            } else {
                floatLimits[i][0].emplace(static_cast<float>(p.min));
                floatLimits[i][1].emplace(static_cast<float>(p.max));
            }
        }
    }
} gLimits;

template <typename T>
Backend::Var<T>* as(void* slot)
{
    return static_cast<Backend::Var<T>*>(slot);
}

void* createPlain(Kind kind, int enumType)
{
    switch (kind) {
    case Kind::Flag:
        return new Backend::Var<bool>();
    case Kind::Int:
        return new Backend::Var<int>();
    case Kind::Float:
        return new Backend::Var<float>();
    case Kind::String:
        return new Backend::Var<const char*>();
    case Kind::Enum:
        return new Backend::Var<GuiType::CEnum<int>>(&*gEnumTypes.types[enumType]);
    }
    return nullptr;
}

void syncPlain(Kind kind, void* slot, bool force)
{
    switch (kind) {
    case Kind::Flag:
        as<bool>(slot)->Access<bool>::syncData(force);
        break;
    case Kind::Int:
        as<int>(slot)->Access<int>::syncData(force);
        break;
    case Kind::Float:
        as<float>(slot)->Access<float>::syncData(force);
        break;
    case Kind::String:
        as<const char*>(slot)->Access<const char*>::syncData(force);
        break;
    case Kind::Enum:
        as<GuiType::CEnum<int>>(slot)->Enum<int>::syncData(force);
        break;
    }
}

void deletePlain(Kind kind, void* slot)
{
    switch (kind) {
    case Kind::Flag:
        delete as<bool>(slot);
        break;
    case Kind::Int:
        delete as<int>(slot);
        break;
    case Kind::Float:
        delete as<float>(slot);
        break;
    case Kind::String:
        delete as<const char*>(slot);
        break;
    case Kind::Enum:
        delete as<GuiType::CEnum<int>>(slot);
        break;
    }
}

// A scale or a list reads many cells of one array in a row: the array found last is tried first.
int arrayIndex(const Array* array)
{
    static unsigned last = 0;
    if (array && gArrays[last] == array)
        return int(last);
    for (unsigned i = 0; i < gen::gui::arrayCount; ++i)
        if (array && gArrays[i] == array) {
            last = i;
            return int(i);
        }
    return -1;
}

void*& cellSlot(unsigned index, unsigned column, unsigned row)
{
    return gCells[cellStart[index] + column * gen::gui::arrays[index].rows + row];
}

// A text cell's storage: the array's texts column by column, each column row by row.
char* cellText(unsigned index, unsigned column, unsigned row)
{
    const auto& shape = gen::gui::arrays[index];
    char* text = gArrayStrings[index];
    for (unsigned c = 0; c < column; ++c)
        if (shape.cells[c].kind == Kind::String)
            text += shape.cells[c].width * shape.rows;
    return text + shape.cells[column].width * row;
}

// The cell, made at the first call once its array is configured; the caller checked the shape.
void* madeCell(unsigned index, unsigned column, unsigned row)
{
    void*& slot = cellSlot(index, column, row);
    if (slot || !gArrayReady[index])
        return slot;
    const auto& c = gen::gui::arrays[index].cells[column];
    slot = createPlain(c.kind, c.enumType);
    if (c.kind == Kind::String)
        as<const char*>(slot)->configStorage(cellText(index, column, row), c.width);
    return slot;
}

// The bridge's cell lookup for element type T: null for a foreign array, a column of another
// kind, a row at or beyond the row dimension and an array not configured yet.
template <typename T>
Backend::Var<T>* lookupCell(const Array* array, unsigned int column, unsigned int row)
{
    int index = arrayIndex(array);
    if (index < 0)
        return nullptr;
    const auto& shape = gen::gui::arrays[index];
    // The array checked its own dimensions already; the slots are laid out by the model's rows.
    if (column >= shape.columns || shape.cells[column].kind != kindOf<T>() || row >= shape.rows)
        return nullptr;
    // A scale or a list reads the cells it shows at every draw: a made cell is returned at once.
    if (void* slot = gCells[cellStart[unsigned(index)] + column * shape.rows + row])
        return as<T>(slot);
    return as<T>(madeCell(unsigned(index), column, row));
}

template <typename T>
T* noCell(const Array*, unsigned int, unsigned int)
{
    return nullptr;
}

const Array::ArrayType gArrayType {
    lookupCell<bool>,
    lookupCell<int>,
    noCell<Backend::Var<long long>>,
    lookupCell<GuiType::CEnum<int>>,
    noCell<Backend::Var<GuiType::CEnum<float>>>,
    lookupCell<float>,
    noCell<Backend::Var<double>>,
    lookupCell<const char*>,
};

void configureLimits(unsigned i)
{
    const auto& p = gen::gui::plainEntries[i];
    if (p.kind == Kind::Int) {
        const IReadAccess<int>* maximum = p.maxVariable >= 0
            ? static_cast<const IReadAccess<int>*>(as<int>(gPlain[p.maxVariable]))
            : &*gLimits.intLimits[i][1];
        as<int>(gPlain[i])->LimitConfig<int>::configLimits(&*gLimits.intLimits[i][0], maximum);
    } else {
        as<float>(gPlain[i])->LimitConfig<float>::configLimits(&*gLimits.floatLimits[i][0],
                                                                &*gLimits.floatLimits[i][1]);
    }
}

void configureEnumAvailability(unsigned i)
{
    int a = gen::gui::plainEntries[i].availability;
    gFlagReaders[a]->setAddress(gFlagBuffers[a][0]);
    AvailableFlag& flags = as<GuiType::CEnum<int>>(gPlain[i])->availability();
    flags.configAvailableVariables(gFlagReaders[a], 0, AvailableFlag::SetIsAvailable);
    flags.configAvailableVariableCaches(gFlagBuffers[a][1], gFlagBuffers[a][2], 0, AvailableFlag::SetIsAvailable);
}

void configureArray(unsigned index, char*& strings)
{
    const auto& shape = gen::gui::arrays[index];
    gArrayStrings[index] = strings;
    for (unsigned c = 0; c < shape.columns; ++c)
        if (shape.cells[c].kind == Kind::String)
            strings += shape.cells[c].width * shape.rows;
    gArrayReady[index] = true;
    Array* array = gArrays[index];
    if (shape.availability >= 0) {
        int a = shape.availability;
        unsigned kind = gen::gui::availabilities[a].kind;
        gFlagReaders[a]->setAddress(gFlagBuffers[a][0]);
        array->availability().configAvailableVariables(gFlagReaders[a], kind, AvailableFlag::SetIsAvailable);
        array->availability().configAvailableVariableCaches(gFlagBuffers[a][1], gFlagBuffers[a][2], kind,
                                                            AvailableFlag::SetIsAvailable);
    }
    if (shape.counted) {
        gCounters[index]->setAddress(&gCounterWords[index]);
        gCounters[index]->setBcd(false);
        array->configCounter(gCounters[index]);
    }
}

// Entry order: named plain entries and arrays merged in byte-wise order of their names, then
// the page-private entries.
template <typename OnPlain, typename OnArray>
void inEntryOrder(OnPlain onPlain, OnArray onArray)
{
    unsigned p = 0;
    unsigned a = 0;
    while (p < gen::gui::plainCount || a < gen::gui::arrayCount) {
        bool arrayNext = a < gen::gui::arrayCount
            && (p >= gen::gui::namedCount || std::strcmp(gen::gui::arrays[a].name, gen::gui::plainEntries[p].name) < 0);
        if (arrayNext)
            onArray(a++);
        else
            onPlain(p++);
    }
}

void createEntry(unsigned i)
{
    const auto& p = gen::gui::plainEntries[i];
    gPlain[i] = createPlain(p.kind, p.enumType);
    if (p.availability >= 0)
        gFlagReaders[p.availability] = new FlagReader(gen::gui::availabilities[p.availability].bytes);
}

// The array, its availability reader and its row counter; its cells come with their first use.
void createArray(unsigned i)
{
    const auto& shape = gen::gui::arrays[i];
    gArrays[i] = new Backend::Var<GuiType::Array>(shape.columns, shape.rows, gArrayType);
    if (shape.availability >= 0)
        gFlagReaders[shape.availability] = new FlagReader(gen::gui::availabilities[shape.availability].bytes);
    if (shape.counted)
        gCounters[i] = new Counter(0xFFFFFFFFu, 0, false);
}

void configureEntry(unsigned i, char*& strings)
{
    const auto& p = gen::gui::plainEntries[i];
    if (p.kind == Kind::String) {
        as<const char*>(gPlain[i])->configStorage(strings, p.capacity);
        strings += p.capacity;
    }
    if (p.limited)
        configureLimits(i);
    if (p.availability >= 0)
        configureEnumAvailability(i);
}

} // namespace

bool createBackendVariables()
{
    inEntryOrder(createEntry, createArray);
    char* strings = gStrings;
    inEntryOrder([&](unsigned i) { configureEntry(i, strings); }, [&](unsigned i) { configureArray(i, strings); });
    handedOutAll(true);
    return true;
}

void deleteBackendVariables()
{
    for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
        if (!gPlain[i])
            continue;
        deletePlain(gen::gui::plainEntries[i].kind, gPlain[i]);
        // Null rather than dangling: a late reader finds no variable instead of freed memory.
        gPlain[i] = nullptr;
    }
}

void syncAllVariables(bool force)
{
    // Unforced, only availabilities and row counts can be out of step, and they change only
    // through flagBytes and counterWord: without a call to them there is nothing to look at.
    if (!force && !gMaybeUnsynced)
        return;
    // Of the plain kinds only an enumeration's availability can be out of step; the others
    // notify only when forced. Unforced, what was not handed out is in step.
    for (unsigned i = 0; i < gen::gui::plainCount; ++i)
        if (force || (gen::gui::plainEntries[i].kind == Kind::Enum && availabilityHandedOut(gen::gui::plainEntries[i].availability)))
            syncPlain(gen::gui::plainEntries[i].kind, gPlain[i], force);
    for (unsigned i = 0; i < gen::gui::arrayCount; ++i) {
        if (!force && !gCounterHandedOut[i] && !availabilityHandedOut(gen::gui::arrays[i].availability))
            continue;
        Array* array = gArrays[i];
        bool inSync = array->isSync();
        if (!force && inSync)
            continue;
        array->syncData(false);
        const auto& shape = gen::gui::arrays[i];
        // A cell not made yet has no observer and the value a new cell holds: nothing to tell.
        for (unsigned c = 0; c < shape.columns; ++c)
            for (unsigned r = 0; r < shape.rows; ++r)
                if (void* slot = cellSlot(i, c, r))
                    syncPlain(shape.cells[c].kind, slot, force);
        array->notifyObserver();
    }
    handedOutAll(false);
}

void syncVariables()
{
    syncAllVariables(false);
}

template <typename T>
Backend::Var<T>* variable(Var id)
{
    unsigned i = unsigned(id);
    if (i >= gen::gui::plainCount || gen::gui::plainEntries[i].kind != kindOf<T>())
        return nullptr;
    return as<T>(gPlain[i]);
}

Backend::Var<GuiType::Array>* array(ArrayId id)
{
    return unsigned(id) < gen::gui::arrayCount ? gArrays[unsigned(id)] : nullptr;
}

template <typename T>
Backend::Var<T>* cell(ArrayId id, unsigned column, unsigned row)
{
    Backend::Var<GuiType::Array>* a = array(id);
    return a ? a->getVariable<T>(column, row) : nullptr;
}

template <typename T>
Backend::Var<T>* cellAt(ArrayId id, unsigned column, unsigned row)
{
    const unsigned index = unsigned(id);
    if (index >= gen::gui::arrayCount)
        return nullptr;
    const auto& shape = gen::gui::arrays[index];
    if (column >= shape.columns || row >= shape.rows || shape.cells[column].kind != kindOf<T>())
        return nullptr;
    return as<T>(madeCell(index, column, row));
}

bool cellMade(ArrayId id, unsigned column, unsigned row)
{
    const unsigned index = unsigned(id);
    if (index >= gen::gui::arrayCount)
        return false;
    const auto& shape = gen::gui::arrays[index];
    return column < shape.columns && row < shape.rows && cellSlot(index, column, row);
}

uint32_t& counterWord(ArrayId id)
{
    gMaybeUnsynced = true;
    gCounterHandedOut[unsigned(id)] = true;
    return gCounterWords[unsigned(id)];
}

unsigned char* flagBytes(Var id)
{
    int a = gen::gui::plainEntries[unsigned(id)].availability;
    if (a < 0)
        return nullptr;
    gMaybeUnsynced = true;
    gAvailabilityHandedOut[a] = true;
    return gFlagBuffers[a][0];
}

unsigned char* flagBytes(ArrayId id)
{
    int a = gen::gui::arrays[unsigned(id)].availability;
    if (a < 0)
        return nullptr;
    gMaybeUnsynced = true;
    gAvailabilityHandedOut[a] = true;
    return gFlagBuffers[a][0];
}

const EnumTypeInt& enumType(unsigned index)
{
    return *gEnumTypes.types[index];
}

const Array::ArrayType& arrayType()
{
    return gArrayType;
}

template Backend::Var<bool>* variable<bool>(Var);
template Backend::Var<int>* variable<int>(Var);
template Backend::Var<float>* variable<float>(Var);
template Backend::Var<const char*>* variable<const char*>(Var);
template Backend::Var<GuiType::CEnum<int>>* variable<GuiType::CEnum<int>>(Var);
template Backend::Var<bool>* cell<bool>(ArrayId, unsigned, unsigned);
template Backend::Var<int>* cell<int>(ArrayId, unsigned, unsigned);
template Backend::Var<float>* cell<float>(ArrayId, unsigned, unsigned);
template Backend::Var<const char*>* cell<const char*>(ArrayId, unsigned, unsigned);
template Backend::Var<GuiType::CEnum<int>>* cell<GuiType::CEnum<int>>(ArrayId, unsigned, unsigned);
template Backend::Var<bool>* cellAt<bool>(ArrayId, unsigned, unsigned);
template Backend::Var<int>* cellAt<int>(ArrayId, unsigned, unsigned);
template Backend::Var<float>* cellAt<float>(ArrayId, unsigned, unsigned);
template Backend::Var<const char*>* cellAt<const char*>(ArrayId, unsigned, unsigned);
template Backend::Var<GuiType::CEnum<int>>* cellAt<GuiType::CEnum<int>>(ArrayId, unsigned, unsigned);

} // namespace GuiVariables
