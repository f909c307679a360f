#pragma once

// Fixed-size text fields of shared memory. Another program may leave a field without its
// terminating zero, so a read never runs past the field; a write is cut on a UTF-8 character
// boundary, zero-filled and always terminated.

#include <cstddef>
#include <string>
#include <string_view>

namespace sharedtext {

// The text of a field of size bytes, up to its first zero or its end.
std::string read(const char* field, size_t size);

template <size_t N>
std::string read(const char (&field)[N])
{
    return read(field, N);
}

// The longest beginning of text of at most maxBytes that does not end inside a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// Stores at most size - 1 bytes of text, the rest of the field zero.
void write(char* field, size_t size, std::string_view text);

template <size_t N>
void write(char (&field)[N], std::string_view text)
{
    write(field, N, text);
}

// A text from outside (a file, a chip) as the screen may show it: every control byte and every
// byte that is no part of a UTF-8 character becomes the replacement character U+FFFD.
std::string shown(std::string_view text);

// Whether writing text would leave the field as it is.
bool holds(const char* field, size_t size, std::string_view text);

} // namespace sharedtext
