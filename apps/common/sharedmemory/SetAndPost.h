#pragma once

// The one way a program writes a shared variable: compare with what the block holds, and
// only when it differs store the new value and post the variable's event. Readers re-read
// the field when the event arrives, so the value is stored before the event goes out.

#include "Event.h"
#include "SharedText.h"

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>

// Plain values (flags, ints, floats, enumerations, records), compared and copied bytewise:
// +0.0 and -0.0 differ, the same NaN bits do not. True when the field changed.
template <typename T>
    requires(!std::is_array_v<T> && std::is_trivially_copyable_v<T>)
bool storeChanged(T& field, const T& value)
{
    if (std::memcmp(&field, &value, sizeof(T)) == 0)
        return false;
    std::memcpy(&field, &value, sizeof(T));
    return true;
}

// Texts in a field of size bytes, cut to at most size - 1 bytes on a UTF-8 character
// boundary, so a reader never meets half a character; the rest of the field is zero. The
// comparison is with the text as it would be stored, so writing the same over-long text again
// changes nothing. A field that another program left without its terminating zero counts as
// different. True when the field changed.
inline bool storeTextChanged(char* field, size_t size, const char* value)
{
    const size_t length = sharedtext::utf8Prefix(std::string_view(value, strnlen(value, size)), size - 1).size();
    if (strnlen(field, size) == length && std::memcmp(field, value, length) == 0)
        return false;
    std::memcpy(field, value, length);
    std::memset(field + length, 0, size - length);
    return true;
}

template <typename T>
    requires(!std::is_array_v<T> && std::is_trivially_copyable_v<T>)
void setAndPost(T& field, Notify record, const T& value)
{
    if (storeChanged(field, value))
        post(int(record.id), record.a, record.b);
}

template <size_t N>
void setAndPost(char (&field)[N], Notify record, const char* value)
{
    static_assert(N > 0);
    if (storeTextChanged(field, N, value))
        post(int(record.id), record.a, record.b);
}
