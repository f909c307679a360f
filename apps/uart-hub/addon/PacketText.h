#pragma once

// A packet being formatted into the connection's packet buffer. The text is cut to the buffer
// (with its NUL), while length keeps counting what the whole packet needs, so the length rule
// can be applied afterwards.

#include "AddonProtocol.h"

#include <cstddef>

class PacketText {
public:
    explicit PacketText(addon_lib_connection* connection);

    void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A JSON string's content: quote, backslash and control characters escaped, bytes that do
    // not form UTF-8 replaced by '?', so every packet stays valid JSON.
    void appendEscaped(const char* text);

    int length() const { return int(m_length); }
    const char* text() const { return m_buffer; }
    // The length rule: a packet needs fewer than 4096 characters.
    bool fits() const { return m_length < size_t(addon_lib_buffer_size); }
    // Logs the over-length line and counts the refusal (see addon_lib_connection).
    void refuse();
    // Writes the packet through the add-on's write callback: 0 when all of it went, -1 when it
    // was refused by the length rule or the write returned another count.
    int send();

private:
    void put(char c);

    addon_lib_connection* m_connection;
    char* m_buffer;
    size_t m_length { 0 };
};
