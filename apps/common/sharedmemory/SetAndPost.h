#pragma once

// The one way a program writes a shared variable: compare with what the block holds, and
// only when it differs store the new value and post the variable's event. Readers re-read
// the field when the event arrives, so the value is stored before the event goes out.

#include "Event.h"
#include "SharedText.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

// Plain values (flags, ints, floats, enumerations, records), compared and copied bytewise:
// +0.0 and -0.0 differ, the same NaN bits do not.
template <typename T>
    requires(!std::is_array_v<T> && std::is_trivially_copyable_v<T>)
void setAndPost(T& field, Notify record, const T& value)
{
    if (std::memcmp(&field, &value, sizeof(T)) == 0)
        return;
    std::memcpy(&field, &value, sizeof(T));
    post(int(record.id), record.a, record.b);
}

// Texts in a field of N bytes, cut to at most N - 1 bytes on a UTF-8 character boundary, so
// a reader never meets half a character. The comparison is with the text as it would be
// stored, so writing the same over-long text again posts nothing. A field that another
// program left without its terminating zero counts as different.
template <size_t N>
void setAndPost(char (&field)[N], Notify record, const char* value)
{
    static_assert(N > 0);
    const size_t length = sharedtext::utf8Prefix(std::string_view(value, strnlen(value, N)), N - 1).size();
    if (strnlen(field, N) == length && std::memcmp(field, value, length) == 0)
        return;
    std::memcpy(field, value, length);
    std::memset(field + length, 0, N - length);
    post(int(record.id), record.a, record.b);
}
