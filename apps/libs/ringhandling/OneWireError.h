#pragma once

// What the 1-Wire readers throw. isError tells the bus detection how to log it: at Error for
// data that cannot be right (an unreadable chip, a bad signature, an unknown ring), at Warn
// for a checksum that a retry may well get right.

#include "RingRefusal.h"

#include <string>

class OneWireError : public RingRefusal {
public:
    OneWireError(unsigned text, const std::string& log, bool isError)
        : RingRefusal(text, log)
        , m_isError(isError)
    {
    }

    bool isError() const { return m_isError; }

private:
    bool m_isError;
};
