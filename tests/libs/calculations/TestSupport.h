#pragma once

// What the lens-calculation tests share: float comparisons that print the exact values, the
// shared blocks on the heap in the block set handed to the library, and reference tables
// copied into lens tables.

#include "ReferenceValues.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <memory>

namespace calculationstest {

// The same float, bit for bit (NaN equals NaN, -0 differs from +0).
testing::AssertionResult sameFloat(float actual, float expected);
// Within a few units in the last place: for results of exp2, log2 and log10, which the C
// library computes to within a unit in the last place but not always correctly rounded.
testing::AssertionResult nearFloat(float actual, float expected, int ulps = 4);

// Every block the library reads, zeroed, in the set for the life of the object.
struct TestBlocks {
    TestBlocks();
    TestBlocks(const TestBlocks&) = delete;
    TestBlocks& operator=(const TestBlocks&) = delete;

    std::unique_ptr<gen::MemPersistent> persistent { std::make_unique<gen::MemPersistent>() };
    std::unique_ptr<gen::MemDynamic> dynamic { std::make_unique<gen::MemDynamic>() };
    std::unique_ptr<gen::MemCamera> camera { std::make_unique<gen::MemCamera>() };
    std::unique_ptr<gen::MemLens> lens { std::make_unique<gen::MemLens>() };
    std::unique_ptr<gen::MemMotors> motors { std::make_unique<gen::MemMotors>() };
    std::unique_ptr<gen::MemGuiLocal> guiLocal { std::make_unique<gen::MemGuiLocal>() };
    std::unique_ptr<gen::MemLensProgramming> lensProgramming { std::make_unique<gen::MemLensProgramming>() };
    std::unique_ptr<gen::MemDiopter> diopter { std::make_unique<gen::MemDiopter>() };
    std::unique_ptr<gen::MemExternalDevices> externalDevices { std::make_unique<gen::MemExternalDevices>() };
    gen::BlockSet set;
};

// A reference table as the record holds it; entries beyond the record's 256 are dropped.
void fillTable(gen::LensTable& table, const reference::Table& source);
gen::LensTable makeTable(reference::TableIndex index);

} // namespace calculationstest
