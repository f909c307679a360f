// The hardware-information writer: the host unit's factory data written into a blank record
// reads back field by field without a repair and gives the sensors their calibrations; the
// serial-number change of the CAN manager and the refusals of fields that cannot be set.

#include "FactoryUnit.h"
#include "TestRoot.h"

#include "boardinfo.h"
#include "knob.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using testsupport::LogMark;
using testsupport::TestRoot;
using testsupport::provisionFactoryUnit;
using testsupport::runBoardInfo;

namespace {

class BoardInfoTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestRoot::process().clear();
        unit = provisionFactoryUnit();
    }

    static std::string field(const char* name)
    {
        BoardInfo info;
        info.load();
        std::string text;
        EXPECT_TRUE(info.getString(name, text)) << name;
        return text;
    }

    testsupport::FactoryUnit unit;
};

// Every field of the factory data is in the record, which a program loads without a repair.
TEST_F(BoardInfoTool, TheFactoryDataReadsBackAsWrittenWithoutARepair)
{
    LogMark log;
    BoardInfo info;
    info.load();
    EXPECT_FALSE(log.contains("Differents length")) << log.text();
    EXPECT_FALSE(log.contains("Wrong checksum")) << log.text();
    for (const auto& [name, value] : unit.fields) {
        std::string stored;
        ASSERT_TRUE(info.getString(name, stored)) << name;
        EXPECT_EQ(stored, value) << name;
    }
    EXPECT_EQ(testsupport::readFile(TestRoot::process().path("/product.info")).substr(0, unit.version.size()),
              unit.version);

    // The knob finds its range and all of its linearization points.
    Knob knob;
    knob.loadCalibration();
    EXPECT_TRUE(knob.isCalibrated());
    EXPECT_FALSE(log.contains("Boundaries couldn't be read")) << log.text();
    EXPECT_FALSE(log.contains("spreading them evenly")) << log.text();
    EXPECT_EQ(knob.boundaries[0], std::stoi(unit.field("knob_position_min")));
    EXPECT_EQ(knob.linearization.back(), std::stoi(unit.field("knob_position_max")));
}

// The CAN manager's call: a new serial and article number, and the host name it prints.
TEST_F(BoardInfoTool, ASerialNumberChangeStoresItAndPrintsTheHostName)
{
    const testsupport::ToolRun run = runBoardInfo({ "-wserial=4711", "-wk=HU0002-002", "-n" });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "jq-6-4711\n");
    EXPECT_EQ(field("serial"), "4711");
    EXPECT_EQ(field("k"), "HU0002-002");
    EXPECT_EQ(field("board"), unit.field("board"));

    const testsupport::ToolRun printed = runBoardInfo({ "-p" });
    EXPECT_EQ(printed.status, 0);
    EXPECT_NE(printed.output.find("serial: 4711"), std::string::npos) << printed.output;
}

TEST_F(BoardInfoTool, FieldsThatCannotBeSetFailTheCallAndTheOthersAreStored)
{
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        { { "-wversion=3", "-wrevision=2.0" }, 1 },  // a private field
        { { "-wnothing=1", "-wrevision=2.1" }, 1 },  // no such field
        { { "-wboard=" + std::string(29, 'b'), "-wrevision=2.2" }, 1 },  // too long
        { { "-wknob_position_min=many", "-wrevision=2.3" }, 1 },  // no number
        { { "-f", "/nonexistent/factory", "-wrevision=2.4" }, 1 },
        { { "-x" }, 2 },
        { { "-n", "stray" }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        EXPECT_EQ(runBoardInfo(c.args).status, c.status);
    }
    EXPECT_EQ(field("revision"), "2.4");
    EXPECT_EQ(field("board"), unit.field("board"));
    EXPECT_EQ(field("knob_position_min"), unit.field("knob_position_min"));
    LogMark log;
    BoardInfo info;
    info.load();
    EXPECT_FALSE(log.contains("Wrong checksum")) << "every write kept the record whole";
}

} // namespace
