#pragma once

// What every GUI variable shares: the value kept inside the object, the read interface through
// which values, limits and availability bits are fetched, and the change notification (engine
// observers in table order, then one write-back callback). The library throws nothing,
// allocates nothing and reports problems by false results and backendErrorMessage.

#include <cstdint>

#define VARBRIDGE_API __attribute__((visibility("default")))
// Compiled into each user from the header, never taken from the library.
#define VARBRIDGE_INLINE __attribute__((visibility("hidden")))

namespace Engine {
class Observer;
}

// printf-style text on standard output, as given: no newline, no program name.
VARBRIDGE_API void backendErrorMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace Backend::Variable {

class VARBRIDGE_API Subject {
public:
    Subject();

    // The table stays the caller's and must outlive every notification.
    void attach(Engine::Observer* const* table, unsigned int count);
    void setCallback(void (*callback)());
    // Forgets the observers; the table pointer and the callback stay.
    void reset();
    bool empty() const;
    // Every observer in table order, then the callback. An observer may change the table or
    // the callback while it runs; the loop reads both afresh.
    void notify();

private:
    Engine::Observer* const* m_observers { nullptr };
    uint32_t m_count { 0 };
    void (*m_callback)() { nullptr };
};

// Variables give fixed names; the hooks exist for the callers that pass them anyway.
class VARBRIDGE_API NameProvider {
public:
    void setName(const char* name);
    void setLocal(bool local);
};

template <typename T>
class VARBRIDGE_API IReadAccess {
public:
    virtual ~IReadAccess();
    // True when out was written.
    virtual bool getValue(T& out) const = 0;
    // The stored value before any translation; only enumerations differ from getValue.
    virtual bool getRawValue(T& out) const;
    // A read straight from the provider's source; nothing in this library has one.
    virtual bool getDirectValue(T& out) const;
    // 0 for variables, 1 for constants, the byte count for byte and text providers.
    virtual unsigned size() const = 0;
};

// Only named as a parameter type: values always live in the variable itself.
template <typename T>
class IWriteAccess;

template <typename T>
class Access;

namespace internal {

template <typename T, typename Holder>
class VARBRIDGE_API Base {
public:
    bool copyValue(T& destination, T source);
    bool isEqualValue(T a, T b) const;
};

// Texts live in a buffer of the creator; the holder's value is the buffer's address.
template <>
class VARBRIDGE_API Base<const char*, Access<const char*>> {
public:
    // The buffer is neither copied nor cleared: its contents are the value from now on.
    // capacity counts the terminating zero.
    void configStorage(const char* buffer, unsigned int capacity);
    // Refuses a null text, a missing buffer and a text of capacity characters or more.
    bool copyValue(const char*& destination, const char* source);
    bool isEqualValue(const char* a, const char* b) const;

protected:
    uint32_t m_capacity { 0 };
};

} // namespace internal

template <typename T>
class VARBRIDGE_API Access : public internal::Base<T, Access<T>>, public IReadAccess<T>, public Subject, public NameProvider {
public:
    Access();
    ~Access() override;

    bool getValueAccess(T& out) const;
    bool getValue(T& out) const override;
    bool getRawValue(T& out) const override;
    bool getDirectValue(T& out) const override;
    unsigned size() const override;

    // The one place a value changes: stores only a different value, then notifies.
    bool setValueAccess(T value);
    // Force notifies without touching the value.
    bool syncData(bool force);
    // The value always lives in the object; both are accepted and ignored.
    void configAccess(const IReadAccess<T>* read, IWriteAccess<T>* write);
    bool isReadOnly() const;
    bool isLocal() const;

protected:
    friend class internal::Base<T, Access<T>>;
    T m_value {};
};

template <typename T>
class VARBRIDGE_API StaticValue : public IReadAccess<T> {
public:
    explicit StaticValue(const T& value);
    ~StaticValue() override;
    bool getValue(T& out) const override;
    bool getRawValue(T& out) const override;
    unsigned size() const override;

private:
    T m_value;
};

template <>
class VARBRIDGE_API StaticValue<const char*> : public IReadAccess<const char*> {
public:
    // The text is not owned.
    StaticValue(const char* text, unsigned int size);
    ~StaticValue() override;
    bool getValue(const char*& out) const override;
    bool getRawValue(const char*& out) const override;
    unsigned size() const override;

private:
    const char* m_text;
    uint32_t m_size;
};

template <typename T>
class HostValue;

// Reads another text provider into a buffer of the caller.
template <>
class VARBRIDGE_API HostValue<const char*> : public IReadAccess<const char*> {
public:
    HostValue(const IReadAccess<const char*>* source, const char* buffer, unsigned int size);
    ~HostValue() override;
    // out becomes the buffer when the source filled it; untouched otherwise.
    bool getValue(const char*& out) const override;
    bool getRawValue(const char*& out) const override;
    unsigned size() const override;

private:
    const IReadAccess<const char*>* m_source;
    const char* m_buffer;
    uint32_t m_size;
};

extern template class IReadAccess<bool>;
extern template class IReadAccess<int>;
extern template class IReadAccess<long long>;
extern template class IReadAccess<float>;
extern template class IReadAccess<double>;
extern template class IReadAccess<const char*>;
extern template class IReadAccess<unsigned int>;
extern template class IReadAccess<unsigned char*>;

extern template class internal::Base<bool, Access<bool>>;
extern template class internal::Base<int, Access<int>>;
extern template class internal::Base<long long, Access<long long>>;
extern template class internal::Base<float, Access<float>>;
extern template class internal::Base<double, Access<double>>;

extern template class Access<bool>;
extern template class Access<int>;
extern template class Access<long long>;
extern template class Access<float>;
extern template class Access<double>;
extern template class Access<const char*>;

extern template class StaticValue<bool>;
extern template class StaticValue<int>;
extern template class StaticValue<long long>;
extern template class StaticValue<float>;
extern template class StaticValue<double>;

} // namespace Backend::Variable
