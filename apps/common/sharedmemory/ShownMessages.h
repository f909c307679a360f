#pragma once

// MessageShow asks the GUI to show one of its messages. A program whose condition ended by
// itself (a sensor that answers again) takes its message back with the same id and this bit
// set: the GUI removes it wherever it waits, and closes it when it is the one shown.

#include "gen/Enums.h"

#include <cstdint>

inline constexpr uint32_t messageWithdrawBit = 0x80000000u;

constexpr gen::Message withdrawnMessage(gen::Message message)
{
    return gen::Message(uint32_t(message) | messageWithdrawBit);
}
