#pragma once

// What the lens programming works on: the blocks of the lens manager it reads and writes, and
// the small helpers its parts share. Every write goes through set-and-post.

#include "Event.h"
#include "SetAndPost.h"
#include "TableDividers.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace gen {
class BlockSet;
struct MemDeviceState;
struct MemDynamic;
struct MemGuiLocal;
struct MemLens;
struct MemLensProgramming;
struct MemMotors;
struct MemPersistent;
} // namespace gen

struct ProgrammingBlocks {
    explicit ProgrammingBlocks(const gen::BlockSet& blocks);

    const gen::BlockSet& set;
    gen::MemLens& lens;
    gen::MemLensProgramming& programming;
    gen::MemMotors& motors;
    gen::MemDynamic& dynamic;
    gen::MemPersistent& persistent;
    gen::MemDeviceState& deviceState;
    gen::MemGuiLocal& gui;
    // How the tables of MemLens are divided, as the programming made them or their records said.
    TableDividers dividers;
};

namespace programming {

template <typename T, typename V>
void store(T& field, uint32_t event, V value)
{
    setAndPost(field, Notify { event, 0, 0 }, T(value));
}

template <size_t N>
void storeText(char (&field)[N], uint32_t event, const std::string& text)
{
    setAndPost(field, Notify { event, 0, 0 }, text.c_str());
}

// A refused request as the GUI shows a failed command: the reason on its failure panel.
void reportFailure(gen::MemGuiLocal& gui, const std::string& text);

// Engraved values reach 2^32 (infinity): conversions saturate instead of overflowing.
inline int saturatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

} // namespace programming
