#pragma once

// One value out of a constant table of (raw value, text key) entries. Shared memory holds the
// raw value; the engine sees the entry's position (index) through EnumVariable. Limits count in
// indexes; availability bit i belongs to index i.

#include "varbridge/Availability.h"
#include "varbridge/Flag.h"
#include "varbridge/Limits.h"

#include "widget-engine/TextId.h"
#include "widget-engine/Variables.h"

namespace Backend::Variable {

template <typename T>
class VARBRIDGE_API IEnumType {
public:
    virtual ~IEnumType();
    virtual int size() const = 0;
    // The first entry whose value matches, -1 when none does.
    virtual int getIndex(T value) const = 0;
    // An index outside the table gives 0 rather than reading past it.
    virtual T getValue(int index) const = 0;
    virtual int getTextKey(int index) const = 0;
    // The first entry with textKey; index is untouched when there is none.
    virtual bool getValueFromText(int textKey, int& index) const = 0;
    // The same with the key passed in and the index passed back in one argument.
    virtual bool getValueFromText(int& inOut) const = 0;
};

template <typename T, OpMode Mode>
class EnumType;

template <typename T>
class VARBRIDGE_API EnumType<T, OpMode::Deployment> : public IEnumType<T> {
public:
    struct EnumValue {
        T value;
        int32_t textKey;
    };

    // The table is not copied; its order is index order.
    EnumType(const EnumValue* table, unsigned int count);
    ~EnumType() override;

    int size() const override;
    // Floats match within a relative tolerance of one float epsilon, so 0 matches only 0.
    int getIndex(T value) const override;
    T getValue(int index) const override;
    int getTextKey(int index) const override;
    bool getValueFromText(int textKey, int& index) const override;
    bool getValueFromText(int& inOut) const override;
    const EnumValue* getArray(unsigned int& count) const;

private:
    bool contains(int index) const { return index >= 0 && unsigned(index) < m_count; }

    const EnumValue* m_table;
    uint32_t m_count;
};

template <typename T>
class VARBRIDGE_API Enum : public Access<T>, public LimitConfig<int>, public Engine::EnumVariable {
public:
    // Built by the program that creates enumeration variables: raw value 0, no limits, empty
    // availability. The type is shared and not copied. Not exported: the program compiles it.
    VARBRIDGE_INLINE explicit Enum(const IEnumType<T>* type)
        : m_enumType(type)
    {
    }
    ~Enum() override;

    using Access<T>::getValue;
    // The index of the current value, -1 when the raw value is not in the table. In Enum<int>
    // this is the read slot, so the variable provides its index to whoever reads it.
    bool getValue(int& index) const;
    unsigned size() const override;

    bool getTargetValue(T& raw) const;
    // A raw value that is not in the table is refused.
    bool setTargetValue(T raw);

    // Refuses an index outside the table or the limits; availability is not consulted.
    bool setValue(int index) override;
    // Walks one index at a time counting only entries that may be chosen (see Enum.cpp).
    bool increment(int step, bool wrap) override;
    const char* name() const override;
    int value() const override;
    int flags() const override;
    int properties(int index) const override;
    int textKey(int index) const override;

    // The configured limits, else the whole table.
    int min() const;
    int max() const;
    // The text key of the current value; 0 when it cannot be read.
    int textKey() const;
    bool setTextKey(Engine::TextId key);
    bool getValueFromText(int textKey, int& index) const;
    bool getValueFromText(int& inOut);

    template <OpMode Mode>
    int getTextKeyDeployment() const;
    template <OpMode Mode>
    const EnumType<T, Mode>* getEnumType() const;

    bool getAvailableFlag(unsigned char kind, int index, bool& out) const;
    bool isNotSetable(int index) const;
    AvailableFlag& availability() { return m_availability; }
    // Notifies when forced or when any availability byte changed since the last sync; the
    // value itself is not touched.
    bool syncData(bool force);

private:
    bool readIndex(int& index) const;

    const IEnumType<T>* m_enumType;
    AvailableFlag m_availability;
};

template <>
template <>
VARBRIDGE_API int Enum<int>::getTextKeyDeployment<OpMode::Deployment>() const;
template <>
template <>
VARBRIDGE_API int Enum<float>::getTextKeyDeployment<OpMode::Deployment>() const;
template <>
template <>
VARBRIDGE_API const EnumType<int, OpMode::Deployment>* Enum<int>::getEnumType<OpMode::Deployment>() const;
template <>
template <>
VARBRIDGE_API const EnumType<float, OpMode::Deployment>* Enum<float>::getEnumType<OpMode::Deployment>() const;

extern template class IEnumType<int>;
extern template class IEnumType<float>;
extern template class EnumType<int, OpMode::Deployment>;
extern template class EnumType<float, OpMode::Deployment>;
// No explicit instantiation declaration for Enum<T>: its constructor is compiled by the
// program, which takes every other member from the library.

} // namespace Backend::Variable
