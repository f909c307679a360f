// Event names and ids, the GUI's subscription ranges and the fixed paths.
#include "gen/EventIds.h"
#include "gen/Paths.h"
#include "gen/Subscriptions.h"
#include "gen/Variables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

namespace {

// The chosen ids sit mostly at the edges of runs, such as 1056, 1057, 1083 and 1084, since an
// event added or lost further down shows up there as a shifted name.
TEST(Events, NameTableHasTheFixedNamesAndOneChangeEventPerElement)
{
    struct Case {
        uint32_t id;
        const char* name;
    };
    const Case cases[] = {
        {0, "Invalid"},
        {1, "Subscribe"},
        {2, "Unsubscribe"},
        {3, "SubscribeAll"},
        {4, "UnsubscribeAll"},
        {5, "CalibAllMotor"},
        {6, "VarAppLogLevelChanged"},               // model variable without descriptor
        {7, "VarFocusTargetValueChanged"},
        {96, "VarEncoderValueChanged"},             // field of ScaleValues
        {112, "VarFocalLengthChanged"},             // variable whose name a field shares
        {122, "VarLoadLensFileChanged"},
        {194, "VarTorqueSendChanged"},
        {314, "VarLanguageChanged"},
        {791, "VarCamMonOutFunctionListSizeChanged"},
        {870, "VarLensTableDescriptionRawSizeChanged"},
        {1056, "VarFirmwareLoaderFileNameChanged"},
        {1057, "Unassigned1057"},                   // ids that belong to nothing
        {1083, "Unassigned1083"},
        {1084, "VarVibrationTicLengthChanged"},
        {1297, "VarDebugIntValueChanged"},
        {1312, "VarAppGuiLogLevelChanged"},
        {1328, "VarAppDiopterLogLevelChanged"},
    };
    // Ids run from 0 to 1328 without holes, so the count is the last id plus one. The ASSERT keeps
    // the reads below inside the table.
    ASSERT_EQ(1329u, gen::eventCount);
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, gen::eventNameTable[c.id]) << c.id;
    // The named constants are held to the same numbers as the table rows, so that an id and its
    // name cannot drift apart.
    EXPECT_EQ(314u, gen::VarLanguageChanged);
    EXPECT_EQ(5u, gen::CalibAllMotor);
    EXPECT_EQ(1328u, gen::VarAppDiopterLogLevelChanged);
}

TEST(Events, EveryVariableIsNamedByItsEventAndNamesAreUnique)
{
    std::set<std::string> names;
    for (uint32_t id = 0; id < gen::eventCount; ++id) {
        // Must stop the test: building a std::string from a null pointer in the next line is
        // undefined.
        ASSERT_NE(nullptr, gen::eventNameTable[id]) << id;
        names.insert(gen::eventNameTable[id]);
    }
    // A set drops duplicates, so two ids with one name would leave it smaller than the table. Ids
    // without an event pass because their number is part of their name, as in Unassigned1057.
    EXPECT_EQ(gen::eventCount, names.size());
    // The naming rule that ties a variable to its event: the variable with id 314 must be called
    // Language, since row 314 reads VarLanguageChanged.
    auto check = [](const gen::VariableInfo& v) {
        EXPECT_EQ(std::string("Var") + v.name + "Changed", gen::eventNameTable[v.id]);
    };
    for (const gen::VariableInfo& v : gen::variableTable)
        check(v);
    // Variables without a descriptor have change events too and follow the same rule, so both
    // tables have to be walked.
    for (const gen::VariableInfo& v : gen::undescribedVariables)
        check(v);
}

TEST(Subscriptions, GuiRangesLeaveOutTheEventsItDoesNotHandle)
{
    // Ranges include both ends. The search stops at the first hit, so an id that lies in two
    // ranges still counts once below.
    auto covered = [](uint32_t id) {
        for (const gen::EventRange& r : gen::guiSubscriptionRanges)
            if (id >= r.first && id <= r.last)
                return true;
        return false;
    };
    uint32_t count = 0;
    for (uint32_t id = 0; id < gen::eventCount; ++id)
        count += covered(id);
    // 65 of the 1329 ids are left out: 0 to 6, 122 and 123, 404, 861 to 870, 1057 to 1083 and 1311
    // to 1328, which is 7 + 2 + 1 + 10 + 27 + 18.
    EXPECT_EQ(1264u, count);
    EXPECT_EQ(1264u, gen::guiSubscriptionCount);
    // These ids and the ones in the next loop meet at the edges of the gaps, for example 6 out and
    // 7 in, or 870 out and 871 in. A range that is one too long or too short fails on one side.
    for (uint32_t id : {0u, 5u, 6u, 122u, 123u, 404u, 861u, 870u, 1057u, 1083u, 1311u, 1328u})
        EXPECT_FALSE(covered(id)) << id;
    for (uint32_t id : {7u, 121u, 124u, 403u, 405u, 860u, 871u, 1056u, 1084u, 1310u})
        EXPECT_TRUE(covered(id)) << id;
    // The nine availability masks go last, in the order the registration loads them.
    const size_t n = std::size(gen::guiSubscriptionRanges);
    // The order is part of the expectation and is not ascending, so the range table must not be
    // sorted, and a search in it cannot rely on sorted ranges.
    const uint32_t masks[] = {844, 848, 392, 394, 395, 396, 465, 31, 776};
    for (size_t i = 0; i < 9; ++i) {
        // Each mask is a range of one id, with first equal to last. n - 9 + i walks the last nine
        // ranges from front to back.
        EXPECT_EQ(gen::guiSubscriptionRanges[n - 9 + i].first, masks[i]);
        EXPECT_EQ(gen::guiSubscriptionRanges[n - 9 + i].last, masks[i]);
    }
}

TEST(Paths, TextsAreByteExactAndInOrder)
{
    struct Case {
        uint32_t index;   // place in the table, from 1
        const char* text;
        const char* constant;
    };
    const Case cases[] = {
        {1, "/tmp/can-msg", gen::paths::canMessageFile},
        {6, "/update/host.swu", gen::paths::hostImage},
        {8, "/DIOPTERS/", gen::paths::diopterFolder},
        {15, "KOVA/", gen::paths::makerFolder},
        {17, "import/", gen::paths::importFolder},
        {19, "/media/usb/", gen::paths::usbRoot},
        {20, "/usr/share/jq-6/defaults/", gen::paths::defaultsFolder},
        {26, "k", gen::paths::hwInfoArticleNumber},
        {38, "knob_position_min", gen::paths::hwInfoKnobPositionMin},
        {39, "2198000.adc", gen::paths::adcDeviceName},
        {41, "/dev/input/event4", gen::paths::vibrationInputDevice},
        {45, ".semipersistent", gen::paths::semiPersistentSettingsName},
        {46, ".current", gen::paths::persistentSettingsName},
        {50, ".stp", gen::paths::setupExtension},
    };
    // Guards the highest index used below, 50 - 1 = 49.
    ASSERT_EQ(50u, std::size(gen::paths::table));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares the whole text, so the slash at the end of the folder entries and the dot in
        // front of the extensions belong to what is held.
        EXPECT_STREQ(c.text, c.constant);
        EXPECT_EQ(c.constant, gen::paths::table[c.index - 1].text);
    }
}

}  // namespace
