/*
 * Formats one packet into the connection's own buffer, escaping text for JSON, and hands it to the
 * write callback. The length goes on counting once the buffer is full, which lets send() refuse a
 * packet that was cut. Since the buffer belongs to the connection, starting a second PacketText on
 * it overwrites the first.
 */
#include "PacketText.h"

#include "AddonLog.h"

#include <cstdarg>
#include <cstdio>

PacketText::PacketText(addon_lib_connection* connection)
    : m_connection(connection)
    , m_buffer(connection->packet_buffer)
{
    m_buffer[0] = '\0';
}

void PacketText::append(const char* format, ...)
{
    const size_t room = size_t(addon_lib_buffer_size);
    // Once the buffer is full the write position stays on its last byte, where vsnprintf has room
    // for the NUL alone but still returns the length it needed.
    const size_t at = m_length < room ? m_length : room - 1;
    va_list args;
    va_start(args, format);
    const int needed = vsnprintf(m_buffer + at, room - at, format, args);
    va_end(args);
    if (needed > 0)
        m_length += size_t(needed);
}

void PacketText::put(char c)
{
    // One byte is kept for the NUL; a character that does not fit is counted all the same.
    if (m_length + 1 < size_t(addon_lib_buffer_size)) {
        m_buffer[m_length] = c;
        m_buffer[m_length + 1] = '\0';
    }
    ++m_length;
}

namespace {

// The length of the well-formed UTF-8 sequence at `s`, 0 when it is none.
size_t utf8Sequence(const unsigned char* s)
{
    const unsigned char lead = s[0];
    size_t count = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The terminating NUL fails this test and the one in the loop, so a sequence cut short by the
    // end of the text is not read past.
    if (s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < count; ++i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return count;
}

} // namespace

void PacketText::appendEscaped(const char* text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        const unsigned char c = *s;
        if (c == '"' || c == '\\') {
            put('\\');
            put(char(c));
        } else if (c < 0x20) {
            switch (c) {
            case '\b': put('\\'); put('b'); break;
            case '\f': put('\\'); put('f'); break;
            case '\n': put('\\'); put('n'); break;
            case '\r': put('\\'); put('r'); break;
            case '\t': put('\\'); put('t'); break;
            default: append("\\u%04x", c); break;
            }
        } else if (c < 0x80) {
            put(char(c));
        } else {
            const size_t count = utf8Sequence(s);
            // A bad byte costs one '?' and only that byte is skipped, so the bytes E2 41 give ?A.
            if (count == 0) {
                put('?');
            } else {
                for (size_t i = 0; i < count; ++i)
                    put(char(s[i]));
                s += count;
                continue;
            }
        }
        ++s;
    }
}

void PacketText::refuse()
{
    addon_lib_log(0, "addon_lib: Tried to write packet to insufficient buffer. (%i vs. %i)\n", length(),
                  addon_lib_buffer_size);
    ++m_connection->refused_packets;
}

int PacketText::send()
{
    if (!fits()) {
        refuse();
        return -1;
    }
    // A short write counts as failed, and the rest is not sent from here.
    const int written = m_connection->callbacks->write(m_connection->user, m_buffer, unsigned(m_length));
    return written == int(m_length) ? 0 : -1;
}
