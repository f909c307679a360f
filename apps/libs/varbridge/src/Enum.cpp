/*
 * Implements variables that store a raw int or float but are read and written as an index into a
 * table of values and text keys. Reading looks the raw value up in the table; writing checks the
 * index against table and limits, then stores that entry's raw value through setValueAccess, which
 * notifies. Stepping also skips entries whose availability bits forbid them. A stored value
 * missing from the table reads as index -1, so a successful read does not promise a usable index.
 */
#include "varbridge/Enum.h"

#include "Properties.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace Backend::Variable {
namespace {

bool matches(int entry, int value) { return entry == value; }

// Relative tolerance of one float epsilon, so 0 matches only 0 and NaN matches nothing.
bool matches(float entry, float value)
{
    return std::fabs(value - entry) <= std::max(std::fabs(value), std::fabs(entry)) * FLT_EPSILON;
}

} // namespace

template <typename T>
IEnumType<T>::~IEnumType() = default;

// The table is not copied and must outlive this object. A null table forces the count to 0, so the
// search loops never touch it.
template <typename T>
EnumType<T, OpMode::Deployment>::EnumType(const EnumValue* table, unsigned int count)
    : m_table(table)
    , m_count(table ? count : 0)
{
}

template <typename T>
EnumType<T, OpMode::Deployment>::~EnumType() = default;

template <typename T>
int EnumType<T, OpMode::Deployment>::size() const
{
    return int(m_count);
}

// The first match wins. With the values 10, 20, 20 a lookup of 20 gives 1, so choosing index 2
// stores 20 and reads back as 1.
template <typename T>
int EnumType<T, OpMode::Deployment>::getIndex(T value) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (matches(m_table[i].value, value))
            return int(i);
    return -1;
}

// An index outside gives 0, which can also be a real entry's value, so callers must check the
// range themselves.
template <typename T>
T EnumType<T, OpMode::Deployment>::getValue(int index) const
{
    return contains(index) ? m_table[index].value : T {};
}

template <typename T>
int EnumType<T, OpMode::Deployment>::getTextKey(int index) const
{
    return contains(index) ? m_table[index].textKey : 0;
}

template <typename T>
bool EnumType<T, OpMode::Deployment>::getValueFromText(int textKey, int& index) const
{
    for (uint32_t i = 0; i < m_count; ++i) {
        if (m_table[i].textKey == textKey) {
            index = int(i);
            return true;
        }
    }
    return false;
}

template <typename T>
bool EnumType<T, OpMode::Deployment>::getValueFromText(int& inOut) const
{
    // The result goes to a separate variable so that inOut keeps the text key when no entry has
    // it.
    int index = 0;
    if (!getValueFromText(inOut, index))
        return false;
    inOut = index;
    return true;
}

template <typename T>
auto EnumType<T, OpMode::Deployment>::getArray(unsigned int& count) const -> const EnumValue*
{
    count = m_count;
    return m_table;
}

template <typename T>
Enum<T>::~Enum() = default;

// Returns false only when the raw value cannot be read. A value outside the table, or a missing
// type, succeeds with -1.
template <typename T>
bool Enum<T>::readIndex(int& index) const
{
    T raw {};
    if (!this->getValueAccess(raw))
        return false;
    index = m_enumType ? m_enumType->getIndex(raw) : -1;
    return true;
}

template <typename T>
bool Enum<T>::getValue(int& index) const
{
    return readIndex(index);
}

template <typename T>
unsigned Enum<T>::size() const
{
    return m_enumType ? unsigned(std::max(m_enumType->size(), 0)) : 0;
}

template <typename T>
bool Enum<T>::getTargetValue(T& raw) const
{
    return this->getValueAccess(raw);
}

// A raw value without an entry becomes -1, which setValue refuses. For floats a near match stores
// the table's own number, not the one passed in.
template <typename T>
bool Enum<T>::setTargetValue(T raw)
{
    return setValue(m_enumType ? m_enumType->getIndex(raw) : -1);
}

// Table and limits are checked, availability is not: an entry that increment() would skip can
// still be set directly.
template <typename T>
bool Enum<T>::setValue(int index)
{
    // This test also covers a missing type, because size() is then 0 and every index is refused;
    // the m_enumType access below relies on it.
    if (index < 0 || unsigned(index) >= size())
        return false;
    if (isMin() && index < LimitConfig<int>::min())
        return false;
    if (isMax() && index > LimitConfig<int>::max())
        return false;
    return this->setValueAccess(m_enumType->getValue(index));
}

// Counts only entries that may be chosen; a walk that comes back to where it started, or that
// has seen every index of the range once, has found too few and gives false.
template <typename T>
bool Enum<T>::increment(int step, bool wrap)
{
    // Limits that reach beyond the table are narrowed to it: no index outside is ever read.
    const int lo = std::max(min(), 0);
    const int hi = std::min(max(), int(size()) - 1);
    // Empty when the limits exclude each other or lie outside the table, and also without entries,
    // where hi is -1.
    if (lo > hi)
        return false;
    int start = -1;
    if (!readIndex(start))
        return false;
    const long long span = (long long)hi - lo + 1;
    // The step is widened first, because the absolute value of the lowest int does not fit an int.
    long long remaining = std::llabs((long long)step);
    const int direction = step > 0 ? 1 : -1;
    int i = start;
    long long visited = 0;
    do {
        i += direction;
        // A value outside the range (or outside the table) enters it at the near end.
        if (direction > 0 && i < lo)
            i = lo;
        else if (direction < 0 && i > hi)
            i = hi;
        else if (i > hi || i < lo) {
            const int limit = direction > 0 ? hi : lo;
            // Without wrap the walk stops on the limit however many steps are left: from 3 a step
            // of 5 ends on 4 when that is the last index. A value already there gives false.
            if (!wrap) {
                if (start == limit)
                    return false;
                i = limit;
                break;
            }
            i = direction > 0 ? lo : hi;
        }
        // The comparison with start ends a full round. When the start lies outside the range it is
        // never met again, so the visit count has to end the loop.
        if (i == start || ++visited > span)
            return false;
        if (!isNotSetable(i))
            --remaining;
    } while (remaining > 0);
    // Needed for the stop at a limit, which leaves the loop before that entry was tested. No
    // nearer entry is tried, and the value stays as it was.
    if (isNotSetable(i))
        return false;
    return this->setValueAccess(m_enumType->getValue(i));
}

template <typename T>
const char* Enum<T>::name() const
{
    return "Enum<T>::?";
}

// The engine needs a number even when the read fails, so it gets index 0 and a message is printed.
// A raw value outside the table still comes through as -1.
template <typename T>
int Enum<T>::value() const
{
    int index = 0;
    if (!getValue(index)) {
        backendErrorMessage("Could not get enum value for engine ('%s').", name());
        return 0;
    }
    return index;
}

template <typename T>
int Enum<T>::flags() const
{
    return 1;
}

template <typename T>
int Enum<T>::properties(int index) const
{
    return detail::propertiesOf(*this, index, AvailableFlag::kinds);
}

template <typename T>
int Enum<T>::textKey(int index) const
{
    // The -1 of a raw value outside the table has no entry: its key is the empty text.
    if (!m_enumType || index < 0 || unsigned(index) >= size())
        return 0;
    return m_enumType->getTextKey(index);
}

// A configured limit is returned as it is, even beyond the table; increment() does the narrowing.
// Without limits the range is 0 to size() - 1, which makes max() -1 for an empty table.
template <typename T>
int Enum<T>::min() const
{
    return isMin() ? LimitConfig<int>::min() : 0;
}

template <typename T>
int Enum<T>::max() const
{
    return isMax() ? LimitConfig<int>::max() : int(size()) - 1;
}

template <typename T>
int Enum<T>::textKey() const
{
    int index = 0;
    if (!getValue(index))
        return 0;
    return textKey(index);
}

// Goes through setValue, so a known text whose index lies outside the limits is refused as well.
template <typename T>
bool Enum<T>::setTextKey(Engine::TextId key)
{
    int index = 0;
    if (!getValueFromText(key, index))
        return false;
    return setValue(index);
}

template <typename T>
bool Enum<T>::getValueFromText(int textKey, int& index) const
{
    return m_enumType && m_enumType->getValueFromText(textKey, index);
}

template <typename T>
bool Enum<T>::getValueFromText(int& inOut)
{
    return m_enumType && m_enumType->getValueFromText(inOut);
}

template <typename T>
bool Enum<T>::getAvailableFlag(unsigned char kind, int index, bool& out) const
{
    // An index outside the table has to stop here, because the bit source may hold spare bits in
    // its last byte that belong to no entry.
    if (index < 0 || unsigned(index) >= size())
        return false;
    return m_availability.read(kind, unsigned(index), out);
}

template <typename T>
bool Enum<T>::isNotSetable(int index) const
{
    return !detail::isChoosable(properties(index));
}

// Changed availability counts as a reason to notify even without force. The cache is updated
// before the observers run, so a nested call to syncData does not see the same change and notify
// again.
template <typename T>
bool Enum<T>::syncData(bool force)
{
    if (force || !m_availability.isSync()) {
        m_availability.sync();
        this->notify();
    }
    return true;
}

// A failed read falls back to the first entry's text, whereas textKey() gives key 0 in that case.
// The index is set again because the failed read may have altered it.
template <>
template <>
int Enum<int>::getTextKeyDeployment<OpMode::Deployment>() const
{
    int index = 0;
    if (!getValue(index))
        index = 0;
    return textKey(index);
}

template <>
template <>
int Enum<float>::getTextKeyDeployment<OpMode::Deployment>() const
{
    int index = 0;
    if (!readIndex(index))
        index = 0;
    return textKey(index);
}

// Gives null when no type is set or when it is of another kind, so the result must be checked
// before use.
template <>
template <>
const EnumType<int, OpMode::Deployment>* Enum<int>::getEnumType<OpMode::Deployment>() const
{
    return dynamic_cast<const EnumType<int, OpMode::Deployment>*>(m_enumType);
}

template <>
template <>
const EnumType<float, OpMode::Deployment>* Enum<float>::getEnumType<OpMode::Deployment>() const
{
    return dynamic_cast<const EnumType<float, OpMode::Deployment>*>(m_enumType);
}

template class IEnumType<int>;
template class IEnumType<float>;
template class EnumType<int, OpMode::Deployment>;
template class EnumType<float, OpMode::Deployment>;
template class Enum<int>;
template class Enum<float>;

} // namespace Backend::Variable
