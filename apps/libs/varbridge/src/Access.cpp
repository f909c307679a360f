/*
 * Holds the storage and notification core of a variable. A write ends in setValueAccess, which
 * compares the new value with the stored one, copies it and only then notifies the observers;
 * reads go straight to the stored value. For texts the stored value is a pointer to a buffer
 * handed over through configStorage, so no text can be written before that call. StaticValue and
 * HostValue offer the same reading interface without a setter: one returns a constant, the other
 * lets a source fill its buffer on each read.
 */
#include "varbridge/Access.h"

#include "widget-engine/Object.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

void backendErrorMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // The messages carry no newline; without a flush they would sit in the buffer of a
    // program whose output is a pipe or a file.
    std::fflush(stdout);
}

namespace Backend::Variable {

Subject::Subject() = default;

// The table is kept by pointer, so it must outlive its use here and hold at least count entries.
// Null entries are allowed, because notify() skips them.
void Subject::attach(Engine::Observer* const* table, unsigned int count)
{
    m_observers = table;
    m_count = count;
}

void Subject::setCallback(void (*callback)()) { m_callback = callback; }

// Only the count is cleared: a callback set earlier still runs on the next notify(), and empty()
// says nothing about it.
void Subject::reset() { m_count = 0; }

bool Subject::empty() const { return m_count == 0; }

void Subject::notify()
{
    // The count and the table are read again on every turn: an observer may reset or attach.
    for (uint32_t i = 0; i < m_count;) {
        // The index moves on before update() runs. If the observer calls reset(), the loop
        // condition then fails; if it attaches another table, the walk goes on at the next
        // position of the new table, not at its start.
        Engine::Observer* observer = m_observers[i++];
        if (observer)
            observer->update();
    }
    if (m_callback)
        m_callback();
}

void NameProvider::setName(const char*) {}

void NameProvider::setLocal(bool) {}

template <typename T>
IReadAccess<T>::~IReadAccess() = default;

template <typename T>
bool IReadAccess<T>::getRawValue(T&) const
{
    return false;
}

template <typename T>
bool IReadAccess<T>::getDirectValue(T&) const
{
    return false;
}

namespace internal {

template <typename T, typename Holder>
bool Base<T, Holder>::copyValue(T& destination, T source)
{
    destination = source;
    return true;
}

// Decides whether a write is a change at all. Without the NaN case, storing NaN over NaN would
// notify the observers on every write. Writing -0.0 over +0.0 counts as no change, so the stored
// sign stays.
template <typename T, typename Holder>
bool Base<T, Holder>::isEqualValue(T a, T b) const
{
    if constexpr (std::is_floating_point_v<T>) {
        // Two NaNs are the same value; +0.0 and -0.0 compare equal as numbers.
        if (std::isnan(a) && std::isnan(b))
            return true;
    }
    return a == b;
}

// Nothing is copied, cleared or notified here. The buffer must already hold a terminated text,
// because the next write compares against it with strcmp.
void Base<const char*, Access<const char*>>::configStorage(const char* buffer, unsigned int capacity)
{
    static_cast<Access<const char*>*>(this)->m_value = buffer;
    m_capacity = capacity;
}

bool Base<const char*, Access<const char*>>::copyValue(const char*& destination, const char* source)
{
    if (!source || !destination)
        return false;
    const size_t length = std::strlen(source);
    // The terminator needs a byte too: a capacity of 8 takes a text of 7 characters and refuses
    // one of 8. A refused text leaves the buffer as it was.
    if (length >= m_capacity)
        return false;
    // The buffer is the creator's writable storage, handed over as a text pointer.
    // memmove: the source may be a part of the buffer itself.
    std::memmove(const_cast<char*>(destination), source, length + 1);
    return true;
}

// A null never equals anything, so setValueAccess passes it on to copyValue, which refuses it.
bool Base<const char*, Access<const char*>>::isEqualValue(const char* a, const char* b) const
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace internal

template <typename T>
Access<T>::Access() = default;

template <typename T>
Access<T>::~Access() = default;

template <typename T>
bool Access<T>::getValueAccess(T& out) const
{
    out = m_value;
    return true;
}

template <typename T>
bool Access<T>::getValue(T& out) const
{
    return getValueAccess(out);
}

template <typename T>
bool Access<T>::getRawValue(T& out) const
{
    return getValueAccess(out);
}

template <typename T>
bool Access<T>::getDirectValue(T&) const
{
    return false;
}

template <typename T>
unsigned Access<T>::size() const
{
    return 0;
}

// An equal value is a success without a notification, which also ends the chain when an observer
// writes the same value back. A value that cannot be copied gives false and notifies nobody.
// Observers run after the copy, so they read the new value.
template <typename T>
bool Access<T>::setValueAccess(T value)
{
    if (this->isEqualValue(value, m_value))
        return true;
    if (!this->copyValue(m_value, value))
        return false;
    notify();
    return true;
}

template <typename T>
bool Access<T>::syncData(bool force)
{
    if (force)
        notify();
    return true;
}

template <typename T>
void Access<T>::configAccess(const IReadAccess<T>*, IWriteAccess<T>*)
{
}

template <typename T>
bool Access<T>::isReadOnly() const
{
    return false;
}

template <typename T>
bool Access<T>::isLocal() const
{
    return true;
}

template <typename T>
StaticValue<T>::StaticValue(const T& value)
    : m_value(value)
{
}

template <typename T>
StaticValue<T>::~StaticValue() = default;

template <typename T>
bool StaticValue<T>::getValue(T& out) const
{
    out = m_value;
    return true;
}

template <typename T>
bool StaticValue<T>::getRawValue(T& out) const
{
    return getValue(out);
}

template <typename T>
unsigned StaticValue<T>::size() const
{
    return 1;
}

StaticValue<const char*>::StaticValue(const char* text, unsigned int size)
    : m_text(text)
    , m_size(size)
{
}

StaticValue<const char*>::~StaticValue() = default;

bool StaticValue<const char*>::getValue(const char*& out) const
{
    out = m_text;
    return true;
}

bool StaticValue<const char*>::getRawValue(const char*& out) const { return getValue(out); }

unsigned StaticValue<const char*>::size() const { return m_size; }

HostValue<const char*>::HostValue(const IReadAccess<const char*>* source, const char* buffer, unsigned int size)
    : m_source(source)
    , m_buffer(buffer)
    , m_size(size)
{
}

HostValue<const char*>::~HostValue() = default;

bool HostValue<const char*>::getValue(const char*& out) const
{
    // The source fills the buffer; whatever it does with the pointer, the text is the buffer.
    const char* target = m_buffer;
    // On failure out keeps what the caller had in it, although the source may already have written
    // to the buffer.
    if (!m_source || !m_source->getValue(target))
        return false;
    out = m_buffer;
    return true;
}

bool HostValue<const char*>::getRawValue(const char*& out) const { return getValue(out); }

unsigned HostValue<const char*>::size() const { return m_size; }

// The member definitions are in this source file, so a type has to be listed here before other
// code can link against it.
template class IReadAccess<bool>;
template class IReadAccess<int>;
template class IReadAccess<long long>;
template class IReadAccess<float>;
template class IReadAccess<double>;
template class IReadAccess<const char*>;
template class IReadAccess<unsigned int>;
template class IReadAccess<unsigned char*>;

template class internal::Base<bool, Access<bool>>;
template class internal::Base<int, Access<int>>;
template class internal::Base<long long, Access<long long>>;
template class internal::Base<float, Access<float>>;
template class internal::Base<double, Access<double>>;

template class Access<bool>;
template class Access<int>;
template class Access<long long>;
template class Access<float>;
template class Access<double>;
template class Access<const char*>;

template class StaticValue<bool>;
template class StaticValue<int>;
template class StaticValue<long long>;
template class StaticValue<float>;
template class StaticValue<double>;

} // namespace Backend::Variable
