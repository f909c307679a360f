#pragma once

// What the 1-Wire readers throw. isError tells the bus detection how to log it: at Error for
// data that cannot be right (an unreadable chip, a bad signature, an unknown ring), at Warn
// for a checksum that a retry may well get right.

#include <stdexcept>
#include <string>

class OneWireError : public std::runtime_error {
public:
    OneWireError(const std::string& text, bool isError)
        : std::runtime_error(text)
        , m_isError(isError)
    {
    }

    bool isError() const { return m_isError; }

private:
    bool m_isError;
};
