// firmware-loader against every way the module's bootloader dialogue lets a module answer:
// how it picks each block's sequence byte (counting up, at random, two bytes in turn, always
// one), the record its version walk names first, the first byte of its erase reply; each on a
// short and a long image, clean and with its replies lost, spoilt, late, refused or stale.
// A form the dialogue allows must give the whole image; a fault the loader cannot mend must
// fail the update, and no run may report success with a short image.

#include "LoaderWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fltest {
namespace {

struct Form {
    const char* name;
    std::vector<std::string> setup;
};

const int lengths[] = { 1000, 20000 };

const Form cleanForms[] = {
    { "Counting", { "sequence count" } },
    // Passes 00 midway: a block acknowledged 23 00 is not yet the last one.
    { "CountingThroughZero", { "sequence count fd" } },
    { "Random", { "sequence random 1" } },
    { "RandomOther", { "sequence random 2" } },
    { "Alternating", { "sequence alternate 5a a5" } },
    { "AlternatingZeroOne", { "sequence alternate 00 01" } },
    { "ConstantZero", { "sequence constant 00" } },
    { "Constant", { "sequence constant 42" } },
    { "FirstRecord10", { "record 10" } },
    { "EraseReply70", { "erase 70" } },
    { "All", { "erase 70", "record 10", "sequence random 3" } },
};

// A module that always names one sequence byte cannot tell a resent block from the next one,
// so it is tried on a clean line only.
const Form faultForms[] = {
    { "Counting", { "sequence count" } },
    { "Random", { "sequence random 5" } },
    { "Alternating", { "sequence alternate 5a a5" } },
    { "All", { "erase 70", "record 10", "sequence random 9" } },
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

using Param = std::tuple<Form, int>;

std::string paramName(const testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::to_string(std::get<1>(info.param));
}

class ModuleFormTest : public LoaderWorld, public testing::WithParamInterface<Param> {
protected:
    const Form& form() const { return std::get<0>(GetParam()); }
    int length() const { return std::get<1>(GetParam()); }

    // One update of a fresh image onto the module in the parameter's form plus `extra`.
    int run(const std::vector<std::string>& extra)
    {
        peer("reset");
        for (const std::string& command : form().setup)
            peer(command);
        for (const std::string& command : extra)
            peer(command);
        device.WrongModemVersion = 1;
        return update(imageOf(length()));
    }
    // What the module holds against the image, in bytes when it differs.
    std::string heldAgainst(const std::string& image)
    {
        const std::string held = peer("image");
        if (held == hexOf(image))
            return "whole";
        return held == "-" ? "none" : std::to_string(held.size() / 2) + " bytes of " + std::to_string(image.size());
    }
    void expectWhole(int status, const std::string& what)
    {
        EXPECT_EQ(status, 0) << what << "\n" << programLog;
        EXPECT_EQ(heldAgainst(imageOf(length())), "whole") << what;
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Success) << what;
        EXPECT_EQ(device.WrongModemVersion, 0) << what;
        EXPECT_NE(programLog.find("Update successful"), std::string::npos) << what;
    }
};

using CleanFormTest = ModuleFormTest;
using FaultFormTest = ModuleFormTest;

TEST_P(CleanFormTest, WritesTheWholeImage)
{
    expectWhole(run({}), form().name);
    // Each walk of the versions goes on from the record the module named, one up each time
    // (a record asked again after a late reply aside), to the fourth after it.
    const bool named = std::find(form().setup.begin(), form().setup.end(), "record 10") != form().setup.end();
    const int first = named ? 0x10 : 0x00;
    std::istringstream asked(peer("records"));
    std::vector<std::vector<int>> walks;
    for (std::string word; asked >> word;) {
        const int record = std::stoi(word, nullptr, 16);
        if (record == 0)
            walks.emplace_back();
        else if (!walks.empty())
            walks.back().push_back(record);
    }
    ASSERT_FALSE(walks.empty());
    for (const std::vector<int>& walk : walks) {
        ASSERT_FALSE(walk.empty());
        EXPECT_EQ(walk.front(), first + 1);
        EXPECT_EQ(walk.back(), first + 4);
        EXPECT_TRUE(std::is_sorted(walk.begin(), walk.end())) << peer("records");
    }
    EXPECT_NE(programLog.find("TELX version is 1.22"), std::string::npos) << programLog;
}

INSTANTIATE_TEST_SUITE_P(Forms, CleanFormTest,
                         testing::Combine(testing::ValuesIn(cleanForms), testing::ValuesIn(lengths)),
                         paramName);

TEST_P(FaultFormTest, MendableFaultsStillWriteTheWholeImage)
{
    const std::string mid = std::to_string(length() / 128 / 2);
    const std::string last = std::to_string(length() / 128);
    const std::string faults[] {
        "spoil " + mid + " lose", "spoil " + last + " lose", "spoil " + mid + " corrupt", "spoil " + mid + " cut",
        "spoil " + last + " cut", "spoil " + mid + " refuse", "late " + mid + " 200",     "late " + last + " 200",
        "stale 1",                "repeat all 2 1",
    };
    for (const std::string& fault : faults)
        expectWhole(run({ fault }), fault);
}

TEST_P(FaultFormTest, FaultsThatLoseABlockFailWithoutClaimingSuccess)
{
    const int full = length() / 128;
    const std::string mid = std::to_string(full / 2);
    const std::vector<std::string> faults {
        "fault drop " + mid,       // the block taken, never acknowledged
        "spoil " + mid + " deny",  // every attempt at the block refused
        // A stale 23 00 for the last block, which the module never takes: already on the line
        // when the block goes out, or landing while its answer is awaited.
        "spoil " + std::to_string(full - 1) + " early",
        "spoil " + std::to_string(full) + " stale",
        "fault lastfail",          // the last block answered 23 01
        "fault hangup " + mid,
    };
    for (const std::string& fault : faults) {
        const int status = run({ fault });
        if (status == 0) {
            EXPECT_EQ(heldAgainst(imageOf(length())), "whole") << fault << ": success reported";
        }
        EXPECT_EQ(status, 1) << fault << "\n" << programLog;
        EXPECT_EQ(device.FirmwareLoaderState, gen::UpdateState::Failed) << fault;
        EXPECT_EQ(device.WrongModemVersion, 1) << fault;
        EXPECT_EQ(countOf(programLog, "Update successful"), 0) << fault << "\n" << programLog;
        EXPECT_EQ(dynamic.SuspendRadioKeeper, 0) << fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FaultFormTest,
                         testing::Combine(testing::ValuesIn(faultForms), testing::ValuesIn(lengths)),
                         paramName);

} // namespace
} // namespace fltest
