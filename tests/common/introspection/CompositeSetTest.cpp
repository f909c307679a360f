// Composite variables: one field of one element from a parsed object, and whole records
// through the generated record setters.

#include "SchemaTestSupport.h"
#include "gen/Records.h"
#include "gen/introspection_gen.h"
#include "setters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using schematest::broker;
using schematest::find;

namespace {

// Writes introspection variables in two ways and reads back what landed: text goes through
// FlatJsonParser into Introspection::setValueFromText, and whole records go through the generated
// setters or setValueRaw. Tests find a variable by block and name, wrap the call in
// broker().postedBy to collect the notifications it posts, then copy the stored bytes out with
// element. An empty result string means the setter had no complaint, which is not the same as
// something having changed, so results and posts are checked separately. setValueFromText also
// leaves its element index in the descriptor, and a following setValueRaw depends on it.
class CompositeSet : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so nothing written here carries over. Several
    // tests expect fields they did not write to read as zero.
    schematest::Blocks blocks;
};

// The check has to be EXPECT_TRUE, because ASSERT_TRUE returns without a value and does not
// compile in a function that returns one. After a failed parse the caller therefore still gets the
// parser, with whatever entries it read.
FlatJsonParser parsed(const std::string& text)
{
    FlatJsonParser parser;
    EXPECT_TRUE(parser.parse(text)) << text;
    return parser;
}

// Returns a copy, so later writes to the variable do not show in it. The caller must keep the
// index inside the variable, as nothing here checks it, and R must be the variable's real element
// type, since its size sets the offset: element 199 of 48-byte records starts at byte 9552.
template <typename R>
R element(const schematest::Variable& var, unsigned index)
{
    R record;
    std::memcpy(&record, var.address() + size_t(index) * sizeof(R), sizeof record);
    return record;
}

// Holds for the calls that report a bad index by throwing. The text must name the source file and
// end with the message; 20 is the length of " Index exceeds limit" with its leading space. An
// exception of another type is not caught here and fails the test in GoogleTest.
void expectIndexError(const std::function<void()>& action)
{
    try {
        action();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("introspection.cpp:"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 20), " Index exceeds limit") << text;
    }
}

TEST_F(CompositeSet, OneFieldOfOneElementChangesAndPostsTheElement)
{
    const auto var = find("MemScalePlanner", "SvgMinorValueList");
    // Fills elements 198 and 199, the last two of 200, with a pattern: bytes 9504 to 9599. Each
    // int in them then reads 0x11111111, so a write that strays into another field or into the
    // element before shows up.
    std::memset(var.address() + 198 * 48, 0x11, 48 * 2);
    const auto posted = broker().postedBy([&] {
        EXPECT_EQ(Introspection::setValueFromText(var.memory, var.variable, parsed("{\"EncoderValue\": 100}"), 199), "");
    });
    EXPECT_EQ(posted, (std::vector<Notify> { { var.descriptor().eventId, 1, 199 } }));
    const auto value = element<gen::ScaleValues>(var, 199);
    EXPECT_EQ(value.EncoderValue, 100);
    EXPECT_EQ(value.TableEntryFlags, 0x11111111) << "the other fields keep their bytes";
    EXPECT_EQ(element<gen::ScaleValues>(var, 198).EncoderValue, 0x11111111);
    EXPECT_EQ(var.descriptor().elementIndex, 199u) << "kept for later setValueRaw calls";

    const auto again = broker().postedBy([&] {
        Introspection::setValueFromText(var.memory, var.variable, parsed("{\"EncoderValue\": 100}"), 199);
    });
    EXPECT_TRUE(again.empty()) << "an unchanged number posts nothing";
}

// The cases run in order on the same element 3, so each one starts from what the earlier ones
// stored, and the checks after the loop see the sum of them.
TEST_F(CompositeSet, TheParsersLastEntryChoosesTheField)
{
    const auto var = find("MemScalePlanner", "SvgMinorValueList");
    struct Case {
        const char* text;
        const char* result;
        size_t posts;
    };
    // In the first case both entries parse, but just EncoderValue is stored. An unknown field and
    // an empty document are accepted without a post. The 14-character text is given twice and
    // posts both times, so a text field posts even when unchanged, unlike a number. Adding a case
    // that succeeds may change the values expected after the loop.
    const Case cases[] = {
        { "{\"TableEntryFlags\": 0x4, \"EncoderValue\": -7}", "", 1 },
        { "{\"NoSuchField\": 1}", "", 0 },
        { "{}", "", 0 },
        { "{\"EncoderValue\": \"abc\"}", "Can't convert abc to int", 0 },
        { "{\"EngravedValue\": \"x\"}", "Can't convert x to float", 0 },
        { "{\"EngravedValue\": 2.5}", "", 1 },
        { "{\"PrimaryEngravedValueAsString\": \"0123456789ABCD\"}", "", 1 },
        { "{\"PrimaryEngravedValueAsString\": \"0123456789ABCD\"}", "", 1 },
        { "{\"PrimaryEngravedValueAsString\": \"0123456789ABCDEFGH\"}", "Can't store a text of 18 bytes: at most 14 fit",
          0 },
    };
    for (const Case& c : cases) {
        std::string result;
        // The setter's result leaves through the captured string, since postedBy returns the
        // notifications.
        const auto posted = broker().postedBy(
            [&] { result = Introspection::setValueFromText(var.memory, var.variable, parsed(c.text), 3); });
        EXPECT_EQ(result, c.result) << c.text;
        EXPECT_EQ(posted.size(), c.posts) << c.text;
    }
    const auto value = element<gen::ScaleValues>(var, 3);
    EXPECT_EQ(value.TableEntryFlags, 0) << "only the last entry is set";
    EXPECT_EQ(value.EncoderValue, -7);
    EXPECT_EQ(value.EngravedValue, 2.5f);
    EXPECT_STREQ(value.PrimaryEngravedValueAsString, "0123456789ABCD") << "a text too long for the field stores nothing";
    EXPECT_EQ(value.SecondaryEngravedValueAsString[0], 0) << "the next field is untouched";
}

// A field keeps its limits as a plain variable does, and a number is the whole text.
TEST_F(CompositeSet, NumbersOutsideTheFieldsLimitsOrNotWholeAreRefused)
{
    // Two variables are needed because the limits differ by type: Channel is an int from 0 to 99,
    // EngravedValue a float with a far wider range.
    const auto radios = find("MemPersistent", "RadioModuleList");
    const auto scales = find("MemScalePlanner", "SvgMinorValueList");
    struct Case {
        const schematest::Variable* var;
        const char* text;
        const char* result;
    };
    // Conversion comes before the range check, which decides the message. 2.9 and 1e308 are not
    // whole int texts and fail to convert, while 100 converts and is then out of range. inf is a
    // valid float text, so it is the range that refuses it. 99 stands first so that a later
    // refused value that got stored would replace it and be noticed.
    const Case cases[] = {
        { &radios, "{\"Channel\": 99}", "" },
        { &radios, "{\"Channel\": -5}", "Value -5 is outside 0 to 99" },
        { &radios, "{\"Channel\": 100}", "Value 100 is outside 0 to 99" },
        { &radios, "{\"Channel\": \"3abc\"}", "Can't convert 3abc to int" },
        { &radios, "{\"Channel\": 2.9}", "Can't convert 2.9 to int" },
        { &radios, "{\"Channel\": 1e308}", "Can't convert 1e308 to int" },
        { &scales, "{\"EngravedValue\": \"2.5mm\"}", "Can't convert 2.5mm to float" },
        { &scales, "{\"EngravedValue\": inf}", "Value inf is outside -1e+38 to 1e+38" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Introspection::setValueFromText(c.var->memory, c.var->variable, parsed(c.text), 1), c.result) << c.text;
    EXPECT_EQ(element<gen::RadioStruct>(radios, 1).Channel, 99) << "only the first case was taken";
    EXPECT_EQ(element<gen::ScaleValues>(scales, 1).EngravedValue, 0.0f);
}

// A flag takes any other text as false without an error, while an enumeration takes only the names
// of its values and refuses the rest, leaving the field as it was.
TEST_F(CompositeSet, FlagAndEnumerationFields)
{
    const auto buttons = find("MemServiceMode", "ButtonList");
    const auto devices = find("MemBluetooth", "BluetoothDeviceList");
    EXPECT_EQ(Introspection::setValueFromText(buttons.memory, buttons.variable, parsed("{\"ButtonOk\": true}"), 12), "");
    EXPECT_EQ(element<gen::ButtonState>(buttons, 12).ButtonOk, 1);
    const auto unchanged = broker().postedBy([&] {
        Introspection::setValueFromText(buttons.memory, buttons.variable, parsed("{\"ButtonOk\": true}"), 12);
    });
    EXPECT_TRUE(unchanged.empty());
    // The empty result here goes with a changed field: the flag was 1 and this clears it.
    EXPECT_EQ(Introspection::setValueFromText(buttons.memory, buttons.variable, parsed("{\"ButtonOk\": 1}"), 12), "");
    EXPECT_EQ(element<gen::ButtonState>(buttons, 12).ButtonOk, 0) << "only the word true sets a flag";

    EXPECT_EQ(Introspection::setValueFromText(devices.memory, devices.variable,
                                              parsed("{\"BluetoothDeviceState\": \"Connected\"}"), 7),
              "");
    EXPECT_EQ(element<gen::BluetoothDeviceStruct>(devices, 7).BluetoothDeviceState, gen::BluetoothDeviceState::Connected);
    const auto refused = broker().postedBy([&] {
        // The text is looked up as a name, so a number in quotes is refused.
        EXPECT_EQ(Introspection::setValueFromText(devices.memory, devices.variable,
                                                  parsed("{\"BluetoothDeviceState\": \"1\"}"), 7),
                  "1 is not part of enum BluetoothDeviceState");
    });
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(element<gen::BluetoothDeviceStruct>(devices, 7).BluetoothDeviceState, gen::BluetoothDeviceState::Connected);
}

TEST_F(CompositeSet, ElementsOutsideTheVariableAreRefusedBeforeAnyAccess)
{
    const auto list = find("MemScalePlanner", "SvgMinorValueList"); // 200 elements
    const auto single = find("MemLens", "LensTableIris");
    // One parsed text serves both variables, because the index must be refused before the field
    // name matters.
    const auto text = parsed("{\"EncoderValue\": 1}");
    // Read before the refused calls and compared after them: a stored bad index would send a later
    // setValueRaw to the wrong element.
    const uint32_t kept = list.descriptor().elementIndex;
    // 200 is the first index past the end, as the list runs from 0 to 199. For a variable that is
    // not an array, the first bad index is 1.
    expectIndexError([&] { Introspection::setValueFromText(list.memory, list.variable, text, 200); });
    expectIndexError([&] { Introspection::setValueFromText(single.memory, single.variable, text, 1); });
    expectIndexError([&] { Introspection::getValueAsText(list.memory, list.variable, 200); });
    const auto number = find("MemPersistent", "AUXTorque");
    expectIndexError([&] { Introspection::getValueAsText(number.memory, number.variable, 1); });
    EXPECT_EQ(list.descriptor().elementIndex, kept) << "a refused index is not kept";

    gen::ScaleValues record {};
    const VariableDescriptor& d = list.descriptor();
    // The setters called directly return the bad index as their result text instead of throwing,
    // and without a source position in it.
    EXPECT_EQ(IntrospectionGen::setScaleValues(Introspection::blockData(d), list.memory, list.variable,
                                               { d.eventId, 1, 200 }, &record),
              "Index exceeds limit");
    EXPECT_EQ(Introspection::setIntFromText(Introspection::blockData(number.descriptor()), number.memory,
                                            number.variable, { number.descriptor().eventId, 1, 1 }, "5"),
              "Index exceeds limit");
}

TEST_F(CompositeSet, RecordSettersCompareWholeElements)
{
    const auto list = find("MemScalePlanner", "SvgMinorValueList");
    const VariableDescriptor& d = list.descriptor();
    gen::ScaleValues record {};
    record.EncoderValue = 42;
    // The setters take their element from this event, here the last valid one, and post the same
    // event when the record differs from the stored one.
    const VariableEvent last { d.eventId, 1, 199 };
    auto posted = broker().postedBy([&] {
        void* data = Introspection::blockData(d);
        EXPECT_EQ(IntrospectionGen::setScaleValues(data, list.memory, list.variable, last, &record), "");
        EXPECT_EQ(IntrospectionGen::setScaleValues(data, list.memory, list.variable, last, &record), "");
    });
    EXPECT_EQ(posted, (std::vector<Notify> { { d.eventId, 1, 199 } })) << "the same record twice posts once";
    EXPECT_EQ(element<gen::ScaleValues>(list, 199).EncoderValue, 42);

    // The text in the record is empty, so a comparison as strings would find no difference. The
    // setter compares the raw bytes and posts, which means records should be zeroed before they
    // are filled, or stray bytes count as changes.
    reinterpret_cast<unsigned char*>(&record)[12 + 14] = 'z'; // behind the text's zero
    posted = broker().postedBy(
        [&] { IntrospectionGen::setScaleValues(Introspection::blockData(d), list.memory, list.variable, last, &record); });
    EXPECT_EQ(posted.size(), 1u) << "every byte counts";

    // Not an array: the element index is carried in the record but not used for the address.
    const auto iris = find("MemLens", "LensTableIris");
    const VariableDescriptor& irisDescriptor = iris.descriptor();
    static gen::LensTable table {};
    table.LensTableValueListSize = 3;
    posted = broker().postedBy([&] {
        // Index 3 would be out of range for this single record, yet it is accepted and posted as
        // given, unlike index 200 in setScaleValues. The table itself lands in element 0.
        IntrospectionGen::setLensTable(Introspection::blockData(irisDescriptor), iris.memory, iris.variable,
                                       { irisDescriptor.eventId, 0, 3 }, &table);
    });
    EXPECT_EQ(posted, (std::vector<Notify> { { irisDescriptor.eventId, 0, 3 } }));
    EXPECT_EQ(element<gen::LensTable>(iris, 0).LensTableValueListSize, 3);
}

TEST_F(CompositeSet, SetValueRawAfterSetValueFromTextCarriesItsElement)
{
    const auto var = find("MemLens", "ScaleClassList");
    // This call is what selects element 3 for the raw write below, so the test stops if it fails.
    ASSERT_EQ(Introspection::setValueFromText(var.memory, var.variable, parsed("{\"ScaleClassName\": \"abc\"}"), 3), "");
    gen::ScaleClass record {};
    std::strcpy(record.ScaleClassName, "def");
    // No index is passed: setValueRaw takes the one left in the descriptor, and replaces the whole
    // element, not one field.
    const auto posted = broker().postedBy([&] { Introspection::setValueRaw(var.memory, var.variable, &record); });
    EXPECT_EQ(posted, (std::vector<Notify> { { var.descriptor().eventId, 1, 3 } }));
    EXPECT_STREQ(element<gen::ScaleClass>(var, 3).ScaleClassName, "def");
}

} // namespace
