// The JSON writers of record variables: the field forms, element addressing, and that every
// record variable of the schema reads as JSON whatever its bytes hold.

#include "SchemaTestSupport.h"
#include "gen/Records.h"
#include "gen/introspection_gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

using schematest::find;

namespace {

class RecordWriters : public testing::Test {
protected:
    void TearDown() override { Introspection::setEscapePattern(""); }

    schematest::Blocks blocks;
};

template <typename R>
R zeroed()
{
    R record;
    std::memset(&record, 0, sizeof record);
    return record;
}

const std::string trueFlag = "{ \"value\": \"true\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}";
const std::string falseFlag = "{ \"value\": \"false\", \"type\": \"bool\", \"textid\": [ \"false\", \"true\" ]}";

TEST_F(RecordWriters, TextFlagAndEnumerationFields)
{
    auto scaleClass = zeroed<gen::ScaleClass>();
    EXPECT_EQ(IntrospectionGen::toJsonScaleClass(&scaleClass, 0),
              "{\"ScaleClassName\": {\"value\":\"\", \"type\": \"string\" }}");
    std::strcpy(scaleClass.ScaleClassName, "abc");
    EXPECT_EQ(IntrospectionGen::toJsonScaleClass(&scaleClass, 0),
              "{\"ScaleClassName\": {\"value\":\"abc\", \"type\": \"string\" }}");

    auto buttons = zeroed<gen::ButtonState>();
    buttons.ButtonPressed = 2;
    EXPECT_EQ(IntrospectionGen::toJsonButtonState(&buttons, 0),
              "{\"ButtonPressed\": " + trueFlag + ",\"ButtonOk\": " + falseFlag + "}");

    auto device = zeroed<gen::BluetoothDeviceStruct>();
    std::strcpy(device.BluetoothDeviceAddress, "00:1a:7d:da:71:13");
    std::strcpy(device.BluetoothDeviceName, "Camera \"B\"");
    device.BluetoothDeviceState = gen::BluetoothDeviceState::Connected;
    const std::string fields = "{\"BluetoothDeviceAddress\": {\"value\":\"00:1a:7d:da:71:13\", \"type\": \"string\" },"
                               "\"BluetoothDeviceName\": {\"value\":\"Camera \"B\"\", \"type\": \"string\" },"
                               "\"BluetoothDeviceState\":  { \"value\": \"%s\", \"type\": \"BluetoothDeviceState\", "
                               "\"textid\": [ \"NotAvailable\",\"Connected\"]}}";
    char expected[512];
    std::snprintf(expected, sizeof expected, fields.c_str(), "Connected");
    EXPECT_EQ(IntrospectionGen::toJsonBluetoothDeviceStruct(&device, 0), expected) << "no escape pattern: unchanged";
    device.BluetoothDeviceState = gen::BluetoothDeviceState(2);
    std::snprintf(expected, sizeof expected, fields.c_str(), "INVALID_VALUE: 2");
    EXPECT_EQ(IntrospectionGen::toJsonBluetoothDeviceStruct(&device, 0), expected);

    // With the web service's pattern, quotes and backslashes inside texts are escaped.
    Introspection::setEscapePattern("[\\\"]");
    std::strcpy(device.BluetoothDeviceName, "a\"b\\c");
    EXPECT_NE(IntrospectionGen::toJsonBluetoothDeviceStruct(&device, 0)
                  .find("\"BluetoothDeviceName\": {\"value\":\"a\\\"b\\\\c\", \"type\": \"string\" },"),
              std::string::npos);

    // A text that fills its field is taken at the field's full width.
    auto entry = zeroed<gen::FileBrowserEntryStruct>();
    std::memset(entry.FileBrowserName, 'n', sizeof entry.FileBrowserName);
    std::strcpy(entry.FileBrowserInfo, "<DIR>");
    EXPECT_EQ(IntrospectionGen::toJsonFileBrowserEntryStruct(&entry, 0),
              "{\"FileBrowserName\": {\"value\":\"" + std::string(40, 'n') +
                  "\", \"type\": \"string\" },\"FileBrowserInfo\": {\"value\":\"<DIR>\", \"type\": \"string\" }}");
}

TEST_F(RecordWriters, NumericFieldsCarryTheModelsLimits)
{
    auto shutter = zeroed<gen::CamShutterListStruct>();
    shutter.CamShutter = 180.0f;
    EXPECT_EQ(IntrospectionGen::toJsonCamShutterListStruct(&shutter, 0),
              "{\"CamShutter\": {\"max\":\"360\",\"min\":\"0\",\"type\":\"float\",\"value\":\"180.000000\"}}");

    auto debug = zeroed<gen::DebugIntListStruct>();
    std::strcpy(debug.DebugIntDescription, "frames");
    debug.DebugIntValue = -2147483647 - 1;
    EXPECT_EQ(IntrospectionGen::toJsonDebugIntListStruct(&debug, 0),
              "{\"DebugIntDescription\": {\"value\":\"frames\", \"type\": \"string\" },\"DebugIntValue\": "
              "{\"max\":\"2147483647\",\"min\":\"-2147483648\",\"type\":\"int\",\"value\":\"-2147483648\"}}");

    // The records that no variable holds have writers all the same.
    auto rssi = zeroed<gen::RadioRSSIStruct>();
    rssi.RadioRSSI = -71;
    EXPECT_EQ(IntrospectionGen::toJsonRadioRSSIStruct(&rssi, 0),
              "{\"RadioRSSI\": {\"max\":\"0\",\"min\":\"-200\",\"type\":\"int\",\"value\":\"-71\"}}");
    auto ring = zeroed<gen::RingValueStruct>();
    ring.HandWheelValue = -0.5f;
    std::strcpy(ring.PrimaryRingValueAsString, "2m");
    EXPECT_EQ(IntrospectionGen::toJsonRingValueStruct(&ring, 0),
              "{\"HandWheelValue\": {\"max\":\"1.0\",\"min\":\"-1.0\",\"type\":\"float\",\"value\":\"-0.500000\"},"
              "\"PrimaryRingValueAsString\": {\"value\":\"2m\", \"type\": \"string\" },"
              "\"SecondaryRingValueAsString\": {\"value\":\"\", \"type\": \"string\" },"
              "\"RingValue\": {\"max\":\"1e+38\",\"min\":\"-1e+38\",\"type\":\"float\",\"value\":\"0.000000\"}}");
}

TEST_F(RecordWriters, ElementsOfArraysAndOfTheNestedList)
{
    const auto entries = find("MemGuiLocal", "FileBrowserEntryList");
    std::strcpy(reinterpret_cast<char*>(entries.address()) + 255 * 50, "last");
    EXPECT_EQ(Introspection::getValueAsText(entries.memory, entries.variable, 255),
              "{\"FileBrowserName\": {\"value\":\"last\", \"type\": \"string\" },"
              "\"FileBrowserInfo\": {\"value\":\"\", \"type\": \"string\" }}");

    const auto clips = find("MemCamera", "CamClipList0");
    std::strcpy(reinterpret_cast<char*>(clips.address()) + 4 * 128 + 98, "H.265");
    EXPECT_NE(Introspection::getValueAsText(clips.memory, clips.variable, 4)
                  .find(",\"CamClipCodec\": {\"value\":\"H.265\", \"type\": \"string\" }}"),
              std::string::npos);

    // Entry k of a lens table lies at 24 + 48 k; all 256 are written whatever the list's size.
    const auto table = find("MemLens", "LensTableIris");
    auto* lens = reinterpret_cast<gen::LensTable*>(table.address());
    lens->LensTableValueListSize = 3;
    lens->LensTableValueList[200].EncoderValue = 4321;
    const std::string text = Introspection::getValueAsText(table.memory, table.variable, 0);
    const nlohmann::json value = nlohmann::json::parse(text);
    ASSERT_EQ(value["LensTableValueList"].size(), 256u);
    EXPECT_EQ(value["LensTableValueList"][200]["EncoderValue"]["value"], "4321");
    EXPECT_EQ(value["LensTableValueList"][199]["EncoderValue"]["value"], "0");
}

TEST_F(RecordWriters, EveryRecordVariableReadsAsJsonWhateverItsBytes)
{
    Introspection::setEscapePattern("[\\\"]");
    // Texts without their zero, made of the characters that JSON must escape; every number
    // and enumeration garbage.
    for (const unsigned char fill : { 0x00, 0x22, 0x5c, 0x0a, 0x01, 0x7f }) {
        for (unsigned m = 0; m < memoryCount; ++m)
            std::memset(startupBlocks().data(m), fill, gen::blocksInMemoryOrder[m].dataSize);
        for (unsigned m = 0; m < memoryCount; ++m) {
            for (unsigned v = 0; v < memoryTable[m].count; ++v) {
                const VariableDescriptor& d = memoryTable[m].variables[v];
                if (d.type != CompositeType)
                    continue;
                const unsigned last = d.arrayFlag ? unsigned(std::stoul(d.sizeText)) - 1 : 0;
                for (unsigned element : { 0u, last }) {
                    const std::string text = Introspection::getValueAsText(m, v, element);
                    EXPECT_TRUE(nlohmann::json::accept(text)) << d.name << "[" << element << "] of bytes " << int(fill)
                                                              << ": " << text.substr(0, 300);
                }
            }
        }
    }
}

} // namespace
