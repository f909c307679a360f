// Record variables read with -g: the JSON object of an element, byte for byte, and readable
// by a JSON parser of another language.

#include "IntrospectHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace introspecttest;

namespace {

// Fills record variables straight in the shared blocks, reads them with -g and compares the JSON
// with text built by hand. A small builder for each kind of field gives its exact spacing, and
// object() joins the fields into a record. As the comparison is by text, fields must be listed in
// the order the tool writes them, and those a test leaves alone are expected as zero. readByPython
// then puts the same output through a second parser, which catches text that matches the
// expectation but is not valid JSON.
class RecordValues : public testing::Test {
protected:
    void SetUp() override { blocks().clear(); }
};

// The field forms, written out by hand.
std::string intField(const std::string& name, const std::string& value, const std::string& min = "-2147483648",
                     const std::string& max = "2147483647")
{
    // Limits and value are texts, not numbers, so a value outside its own limits can be expected
    // just as well. The default limits are those of a 32-bit int, for fields that have no narrower
    // range.
    return "\"" + name + "\": {\"max\":\"" + max + "\",\"min\":\"" + min + "\",\"type\":\"int\",\"value\":\"" + value +
        "\"}";
}

// The value is passed as it is printed, with six decimals: 0.5 has to be given as 0.500000. The
// limits are the same for every float field in these tests.
std::string floatField(const std::string& name, const std::string& value)
{
    return "\"" + name + "\": {\"max\":\"1e+38\",\"min\":\"-1e+38\",\"type\":\"float\",\"value\":\"" + value + "\"}";
}

// The value goes in as it stands in the JSON, so the caller must already have escaped quotes and
// backslashes. Unlike the number fields, this form has the value before the type and blanks around
// the last part.
std::string textField(const std::string& name, const std::string& value)
{
    return "\"" + name + "\": {\"value\":\"" + value + "\", \"type\": \"string\" }";
}

// A flag is written as the text "true" or "false", and this form has blanks inside its braces that
// the number form lacks.
std::string flagField(const std::string& name, bool value)
{
    return "\"" + name + "\": { \"value\": \"" + (value ? "true" : "false") +
        "\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}";
}

// Two blanks follow the colon here. texts is the finished list, each name in quotes and joined by
// commas; value is not looked up in it, so an invalid value can be expected too.
std::string enumField(const std::string& name, const std::string& value, const std::string& type,
                      const std::string& texts)
{
    return "\"" + name + "\":  { \"value\": \"" + value + "\", \"type\": \"" + type + "\", \"textid\": [ " + texts +
        "]}";
}

// Fields are joined by a comma without a blank: a and b give {a,b}, and an empty list gives {}. A
// whole array may be passed as one of the fields, as the lens table does.
std::string object(const std::vector<std::string>& fields)
{
    std::string text = "{";
    for (size_t i = 0; i < fields.size(); ++i)
        text += (i ? "," : "") + fields[i];
    return text + "}";
}

// The expected text for what fill() stores. Floats come in as printed text and strings already
// escaped, while fill() takes the raw values.
std::string scaleValues(int flags, int encoder, const std::string& engraved, const std::string& primary,
                        const std::string& secondary, const std::string& interpolated)
{
    return object({ intField("TableEntryFlags", std::to_string(flags)), intField("EncoderValue", std::to_string(encoder)),
                    floatField("EngravedValue", engraved), textField("PrimaryEngravedValueAsString", primary),
                    textField("SecondaryEngravedValueAsString", secondary),
                    floatField("InterpolEngravedVal", interpolated) });
}

// strcpy checks no size, so both texts must fit their fields including the final null.
void fill(gen::ScaleValues& entry, int flags, int encoder, float engraved, const char* primary, const char* secondary,
          float interpolated)
{
    entry.TableEntryFlags = flags;
    entry.EncoderValue = encoder;
    entry.EngravedValue = engraved;
    std::strcpy(entry.PrimaryEngravedValueAsString, primary);
    std::strcpy(entry.SecondaryEngravedValueAsString, secondary);
    entry.InterpolEngravedVal = interpolated;
}

// Facts read back from the -g output by Python's json module.
std::string readByPython(const std::string& json, const std::string& expression)
{
    const std::string path = root() + "/value.json";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(path) << json;
    // The expression becomes part of the script's source. Several parts separated by commas turn
    // into arguments of print and come out on one line with blanks between them.
    const std::string script = "import json, sys\nv = json.load(open(sys.argv[1]))\nprint(" + expression + ")\n";
    Program python({ PYTHON3, { PYTHON3, "-c", script, path } }, true);
    std::string out;
    // The pipe is read to its end before wait(): a child that fills the pipe would block on
    // writing and never exit.
    for (const std::string& l : python.remainingLines())
        out += l + "\n";
    EXPECT_EQ(python.wait(), 0) << python.errors();
    return out;
}

TEST_F(RecordValues, LensTableWithAllItsEntries)
{
    // A reference into the shared block itself, so the assignments are what the separate
    // introspect process reads.
    gen::LensTable& table = blocks().get<gen::MemLens>().LensTableFocusMeter;
    table.TableActive = 1;
    table.LensTableMaxInterpolPos = 60000;
    table.LensTableMinInterpolPos = 12;
    table.LensTableUpperBound = 70000; // beyond its limits: written as it is
    table.LensTableLowerBound = -3;
    // The size says 3, yet all 256 entries are expected in the output: the tool does not stop at
    // it.
    table.LensTableValueListSize = 3;
    fill(table.LensTableValueList[0], 4, 100, 0.5f, "0.5m", "1'8\"", 0.5f);
    fill(table.LensTableValueList[1], 4, 2000, -2.25f, "inf", "", 0.125f);
    // Behind the list's size, still written from what it holds.
    fill(table.LensTableValueList[255], 7, -1, 1e38f, "12345678901234", "back\\slash", 0.0f);
    table.LensTableMotorAtLeftSide = 2;

    // Every entry starts out as a zeroed one, and the three that were filled are replaced below.
    std::vector<std::string> entries(256, scaleValues(0, 0, "0.000000", "", "", "0.000000"));
    entries[0] = scaleValues(4, 100, "0.500000", "0.5m", "1'8\\\"", "0.500000");
    entries[1] = scaleValues(4, 2000, "-2.250000", "inf", "", "0.125000");
    // 1e38 has no exact float; the nearest one is the long number here, printed in full with six
    // decimals.
    entries[255] = scaleValues(7, -1, "99999996802856924650656260769173209088.000000", "12345678901234",
                               "back\\\\slash", "0.000000");
    // No blank follows the colon in front of an array, unlike the other field forms.
    std::string list = "\"LensTableValueList\":[";
    for (size_t k = 0; k < entries.size(); ++k)
        list += (k ? "," : "") + entries[k];
    list += "]";
    const std::string expected =
        object({ flagField("TableActive", true), intField("LensTableMaxInterpolPos", "60000", "0", "65535"),
                 intField("LensTableMinInterpolPos", "12", "0", "65535"),
                 intField("LensTableUpperBound", "70000", "0", "65535"),
                 intField("LensTableLowerBound", "-3", "0", "65535"), intField("LensTableValueListSize", "3"), list,
                 flagField("LensTableMotorAtLeftSide", true), flagField("LensTableInverse", false) });

    const Result r = introspect({ "-gLens.LensTableFocusMeter" });
    EXPECT_EQ(r.out, expected + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // Python sees the texts with their escapes undone, so the quote and the single backslash are
    // back as they were stored. The length confirms the 256 entries on its own.
    EXPECT_EQ(readByPython(r.out,
                           "len(v['LensTableValueList']), "
                           "v['LensTableValueList'][0]['SecondaryEngravedValueAsString']['value'], "
                           "v['LensTableValueList'][255]['SecondaryEngravedValueAsString']['value'], "
                           "v['LensTableUpperBound']['value']"),
              "256 1'8\" back\\slash 70000\n");
}

TEST_F(RecordValues, MotorRecord)
{
    gen::Motor& motor = blocks().get<gen::MemMotors>().ZoomMotor;
    motor.CalActive = 1;
    // 2 in a flag has to come out as true, like 1.
    motor.ActPosValid = 2;
    motor.ActPosition = 1234;
    motor.GearTeethAct = 40;
    motor.State = gen::MotorStatus(9); // no such status
    motor.ConnectState = gen::MotorConnection::ConnectedToCable;
    motor.Side = gen::MotorSide::Right;
    motor.BndUpper = 65535;
    motor.SoftBndUpperNorm = 0.5f;
    motor.SoftBndLowerNorm = -2.25f;
    motor.CalFinished = 1;
    motor.MotorAxis = gen::Axis::Zoom;
    motor.RealUpperLimit = 1.0f;
    motor.MotorRequestSoftBnd = 6;
    motor.SkipCalib = gen::SkipCalibration::None;
    // Above the limit of 255, and expected unchanged in the output: reading does not clamp.
    motor.GearTeethSet = 300;
    motor.ConnectNew = 1;

    // Six names cover the values 0 to 5, so the 9 stored above has none and is written as
    // INVALID_VALUE with its number.
    const std::string statuses = "\"Unknown\",\"Present\",\"Absent\",\"Unavailable\",\"NewConnected\",\"NotDriven\"";
    const std::string expected = object({
        flagField("CalActive", true),
        flagField("CalRequest", false),
        flagField("CalSkippable", false),
        flagField("SetToIdle", false),
        flagField("OffsetActive", false),
        flagField("ActPosValid", true),
        intField("ActPosition", "1234", "0", "65535"),
        flagField("GearTeethAuto", false),
        intField("GearTeethAct", "40", "0", "255"),
        enumField("State", "INVALID_VALUE: 9", "MotorStatus", statuses),
        enumField("ConnectState", "ConnectedToCable", "MotorConnection",
                  "\"NotConnected\",\"ConnectedToModem\",\"ConnectedToCable\""),
        enumField("Side", "Right", "MotorSide", "\"Left\",\"Right\""),
        intField("BndUpper", "65535", "0", "65535"),
        intField("BndLower", "0", "0", "65535"),
        intField("SoftBndUpper", "0", "0", "65535"),
        intField("SoftBndLower", "0", "0", "65535"),
        floatField("SoftBndUpperNorm", "0.500000"),
        floatField("SoftBndLowerNorm", "-2.250000"),
        flagField("SoftBndActive", false),
        flagField("MasterMode", false),
        flagField("CalFinished", true),
        enumField("MotorAxis", "Zoom", "Axis",
                  "\"Off\",\"Focus\",\"Iris\",\"Zoom\",\"AUX\",\"ZVJ\",\"Filter\",\"ManualTStop\","
                  "\"ManualFocalLength\""),
        floatField("RealLowerLimit", "0.000000"),
        floatField("RealUpperLimit", "1.000000"),
        flagField("ManualCalibrationPossible", false),
        intField("MotorRequestSoftBnd", "6", "0", "6"),
        flagField("MotorIsOnBoundary", false),
        flagField("StartCalib", false),
        enumField("SkipCalib", "None", "SkipCalibration", "\"Skip\",\"StartCalibration\",\"None\""),
        intField("GearTeethSet", "300", "0", "255"),
        flagField("ConnectNew", true),
    });

    const Result r = introspect({ "-gMemMotors.ZoomMotor", "-gMemMotors.IrisMotor" });
    const std::string idle = introspect({ "-gMemMotors.FocusMotor" }).out;
    // IrisMotor and FocusMotor are both still zeroed, so the text of one serves for the other. A
    // wrong record size or offset would let values of ZoomMotor show up in its neighbour.
    EXPECT_EQ(r.out, expected + "\n" + idle) << "the motor records lie back to back";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The invalid status is reported in the log alone; standard error was just checked to be
    // empty.
    EXPECT_NE(readFile(root() + "/programs.log").find("Value 9 of enum MotorStatus is above number of entries (6)"),
              std::string::npos);
    // The output holds two JSON documents, one per -g, and json.load accepts only one. Cutting off
    // as many characters as idle has, line end included, leaves the ZoomMotor record with its 31
    // fields.
    EXPECT_EQ(readByPython(r.out.substr(0, r.out.size() - idle.size()), "v['State']['value'], v['GearTeethSet']['value'], len(v)"),
              "INVALID_VALUE: 9 300 31\n");
}

TEST_F(RecordValues, ElementOfARecordArray)
{
    gen::CamClipListItemStruct& clip = blocks().get<gen::MemCamera>().CamClipList0[4];
    clip.CamClipPlayable = 1;
    // 23.976 is not exact as a float either, but the difference lies beyond the sixth decimal, so
    // it prints as 23.976000.
    clip.CamClipFramerate = 23.976f;
    std::strcpy(clip.CamClipName, "A001C003");
    std::strcpy(clip.CamClipTimeCode, "01:00:00:00");
    std::strcpy(clip.CamClipLength, "00:00:12:05");
    std::strcpy(clip.CamClipCodec, "ProRes \"4444\"");
    const Result r = introspect({ "-gMemCamera.CamClipList0[4]" });
    EXPECT_EQ(r.out, object({ flagField("CamClipPlayable", true), floatField("CamClipFramerate", "23.976000"),
                              textField("CamClipName", "A001C003"), textField("CamClipTimeCode", "01:00:00:00"),
                              textField("CamClipLength", "00:00:12:05"),
                              textField("CamClipCodec", "ProRes \\\"4444\\\"") }) +
                  "\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readByPython(r.out, "v['CamClipCodec']['value']"), "ProRes \"4444\"\n");
}

} // namespace
