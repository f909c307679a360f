#pragma once
// The GUI program's variable classes over the bridge kinds, and the readers that hand the bridge
// row counts and availability bits from the program's own memory.
#include "varbridge/Array.h"
#include "varbridge/Enum.h"
#include "varbridge/Flag.h"
#include "varbridge/Scalar.h"

#include <cstdint>
#include <cstring>

namespace GuiType {
// Tags only: they select the bridge class a Var derives from.
template <typename T>
struct CEnum {};
struct Array {};
} // namespace GuiType

namespace Backend {

// Each Var<T> derives from exactly one library class and adds no fields: the library reaches
// the base at offset 0 from a Var<T>* it never sees defined.
template <>
class Var<bool> final : public Variable::Flag<bool> {
public:
    ~Var() override = default;
    bool getDirectValue(bool&) const override { return false; }
};

template <>
class Var<int> final : public Variable::Scalar<int> {
public:
    ~Var() override = default;
    bool getDirectValue(int&) const override { return false; }
};

template <>
class Var<float> final : public Variable::Scalar<float> {
public:
    ~Var() override = default;
    bool getDirectValue(float&) const override { return false; }
};

template <>
class Var<const char*> final : public Variable::String<const char*> {
public:
    ~Var() override = default;
    bool getDirectValue(const char*&) const override { return false; }
};

template <>
class Var<GuiType::CEnum<int>> final : public Variable::Enum<int> {
public:
    explicit Var(const Variable::IEnumType<int>* type)
        : Variable::Enum<int>(type)
    {
    }
    ~Var() override = default;
    bool getDirectValue(int&) const override { return false; }
};

template <>
class Var<GuiType::Array> final : public Variable::Array {
public:
    Var(unsigned int columns, unsigned int rows, const ArrayType& type)
        : Variable::Array(columns, rows, type)
    {
    }
    ~Var() override = default;
};

namespace Variable {

// What a reader gives: T itself, except that the Array tag reads a run of bytes at P.
template <typename P, typename T>
struct ReadValueOf {
    using type = T;
};
template <typename P>
struct ReadValueOf<P, GuiType::Array> {
    using type = P;
};

// A reader of a value at a location of pointer type P; readValue does the reading.
template <typename P, typename T>
class ReadAccess : public IReadAccess<typename ReadValueOf<P, T>::type> {
public:
    using Value = typename ReadValueOf<P, T>::type;
    bool getValue(Value& out) const override { return readValue(out); }
    virtual bool readValue(Value& out) const = 0;
};

template <typename P, typename T>
class MemoryMappedRead;

// A bit field of a 32-bit word: the row counters of the arrays.
template <>
class MemoryMappedRead<unsigned int*, unsigned int> final : public ReadAccess<unsigned int*, unsigned int> {
public:
    MemoryMappedRead(uint32_t mask, uint8_t shift, bool bcd)
        : m_mask(mask)
        , m_shift(shift)
        , m_bcd(bcd)
    {
    }
    bool getRawValue(unsigned int&) const override { return false; }
    bool getDirectValue(unsigned int& out) const override { return getValue(out); }
    unsigned size() const override { return 1; }
    bool readValue(unsigned int& out) const override
    {
        // Not configured yet: nothing to read.
        if (!m_address)
            return false;
        uint32_t v = *m_address & m_mask;
        v = m_shift >= 32 ? 0 : v >> m_shift;
        if (m_bcd) {
            uint32_t decimal = 0;
            for (int byte = 3; byte >= 0; --byte) {
                uint32_t b = (v >> (8 * byte)) & 0xFF;
                decimal = decimal * 100 + 10 * (b >> 4) + (b & 0xF);
            }
            v = decimal;
        }
        out = v;
        return true;
    }
    virtual const volatile uint32_t* mappedAddress() const { return m_address; }
    void setAddress(const volatile uint32_t* address) { m_address = address; }
    void setBcd(bool bcd) { m_bcd = bcd; }

private:
    uint32_t m_mask;
    uint8_t m_shift;
    bool m_bcd;
    // Volatile: the word is read anew every time.
    const volatile uint32_t* m_address { nullptr };
};

// A run of bytes: the availability bits of enumerations and arrays.
template <>
class MemoryMappedRead<unsigned char*, GuiType::Array> final : public ReadAccess<unsigned char*, GuiType::Array> {
public:
    explicit MemoryMappedRead(uint32_t length)
        : m_length(length)
    {
    }
    bool getRawValue(unsigned char*&) const override { return false; }
    bool getDirectValue(unsigned char*&) const override { return false; }
    unsigned size() const override { return m_length; }
    void setAddress(const unsigned char* address) { m_address = address; }
    // The caller's buffer receives the bytes; the pointer itself stays as it is.
    bool readValue(unsigned char*& buffer) const override
    {
        if (!m_address || !buffer)
            return false;
        std::memcpy(buffer, m_address, m_length);
        return true;
    }

private:
    uint32_t m_length;
    const unsigned char* m_address { nullptr };
};

} // namespace Variable
} // namespace Backend
