// Enumerations against the catalogue: registry order and counts, texts by value, and the values
// that no text names.
#include "gen/Enums.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Picks rows spread over the table, among them the first and the last, instead of repeating all of
// it. An enumeration added or dropped in front of a picked row shifts that row's index and fails
// here.
TEST(Enums, RegistryHoldsTheCatalogueInOrder)
{
    struct Entry {
        uint32_t index;
        const char* name;
        // The number of places in the text table, which is the highest value plus one and not the
        // number of texts. Message has 29 because its values run to 28; EditVariable has 103
        // although value 65 has no text.
        uint32_t count;
    };
    const Entry entries[] = {
        {0, "LogLevel", 8},        {1, "MotorStatus", 6},    {7, "EditVariable", 103},
        {9, "Axis", 9},            {11, "LenUnit", 2},       {12, "RingUnit", 2},
        {13, "UserButton", 76},    {31, "DisplayUnit", 3},   {38, "FocalLength", 36},
        {49, "SymbolTypes", 1},    {53, "SymbolPopup", 25},  {80, "Message", 29},
        {90, "ClockAmPm", 2},      {97, "FilterType", 3},
    };
    // The rows above index enumTable up to 97, so a shorter table must end the test before the
    // loop.
    ASSERT_EQ(98u, gen::enumCount);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(e.name, gen::enumTable[e.index].name);
        EXPECT_EQ(e.count, gen::enumTable[e.index].count);
    }
    // A type leads to its row in two ways, by the index in its traits and by enumInfo; one of each
    // is tried.
    EXPECT_EQ(9u, gen::EnumTraits<gen::Axis>::index);
    EXPECT_STREQ("FilterType", gen::enumInfo<gen::FilterType>().name);
}

TEST(Enums, TextsFollowTheValues)
{
    EXPECT_EQ(0u, static_cast<uint32_t>(gen::Axis::Off));
    EXPECT_EQ(5u, static_cast<uint32_t>(gen::Axis::ZVJ));
    EXPECT_EQ(8u, static_cast<uint32_t>(gen::Axis::ManualFocalLength));
    EXPECT_STREQ("ZVJ", gen::enumText(gen::Axis::ZVJ));
    EXPECT_STREQ("DebugAll", gen::enumText(gen::LogLevel::DebugAll));
    EXPECT_EQ(7u, static_cast<uint32_t>(gen::LogLevel::Error));
    EXPECT_STREQ("Lock", gen::enumText(gen::SymbolTypes::Lock));
    // SymbolTypes has a count of 1, so 1 is the first value past its texts.
    EXPECT_EQ(nullptr, gen::enumText(static_cast<gen::SymbolTypes>(1)));
    // The largest unsigned value would be -1 if it were compared as signed, and would then slip
    // under the count of 8 and read in front of the table. The answer has to be nullptr here as
    // well.
    EXPECT_EQ(nullptr, gen::enumText(static_cast<gen::LogLevel>(0xffffffffu)));
    // Separate enumerations with the same texts keep their own values.
    EXPECT_EQ(1u, static_cast<uint32_t>(gen::LenUnit::Feet));
    // Feet is 1 in one enumeration and 2 in the other, so a number taken from LenUnit must not be
    // cast to DisplayUnit; the two have to be matched by meaning.
    EXPECT_EQ(2u, static_cast<uint32_t>(gen::DisplayUnit::Feet));
}

TEST(Enums, ValuesPassedOverKeepTheirPlaceButHaveNoText)
{
    struct Case {
        const gen::EnumInfo& info;
        uint32_t value;
        const char* text;   // nullptr: no text names the value
    };
    const Case cases[] = {
        {gen::enumInfo<gen::EditVariable>(), 64, "UserSetupSave"},
        {gen::enumInfo<gen::EditVariable>(), 65, nullptr},
        {gen::enumInfo<gen::EditVariable>(), 66, "LensMarkerVibrationType"},
        {gen::enumInfo<gen::EditVariable>(), 102, "DiopterPower"},
        {gen::enumInfo<gen::SymbolPopup>(), 5, "UserSetupPopup"},
        {gen::enumInfo<gen::SymbolPopup>(), 6, nullptr},
        {gen::enumInfo<gen::SymbolPopup>(), 7, "ExportBoardInfo"},
        {gen::enumInfo<gen::SymbolPopup>(), 24, "DiopterActiveWarning"},
        {gen::enumInfo<gen::Message>(), 14, "CinefadeModeWarning"},
        {gen::enumInfo<gen::Message>(), 15, "KnobSensorFailed"},
        {gen::enumInfo<gen::Message>(), 16, "ScreenSaverImagesMissing"},
        {gen::enumInfo<gen::Message>(), 17, "ClearCustomRing"},
        {gen::enumInfo<gen::Message>(), 18, "FocusMotorSettingNotTaken"},
        {gen::enumInfo<gen::Message>(), 19, "FileEditFromUsbNotPossible"},
        {gen::enumInfo<gen::Message>(), 25, "CamZoomUserButtonNotSupportedWarning"},
        {gen::enumInfo<gen::Message>(), 26, "IrisMotorSettingNotTaken"},
        {gen::enumInfo<gen::Message>(), 27, "ZoomMotorSettingNotTaken"},
        {gen::enumInfo<gen::Message>(), 28, "AUXMotorSettingNotTaken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.info.name) + " " + std::to_string(c.value));
        // Guards the two reads of texts[] below. It also states the rule for a passed-over value:
        // it lies inside the count and its entry is nullptr, so a reader of the table must check
        // the entry as well as the range.
        ASSERT_LT(c.value, c.info.count);
        if (c.text)
            EXPECT_STREQ(c.text, c.info.texts[c.value]);
        else
            EXPECT_EQ(nullptr, c.info.texts[c.value]);
    }
    // The enumerators must step over the gaps just as the texts do. Numbered on without the gap at
    // 65, LensMarkerVibrationType would become 65 and each later value would name its neighbour's
    // text.
    EXPECT_EQ(66u, static_cast<uint32_t>(gen::EditVariable::LensMarkerVibrationType));
    EXPECT_EQ(7u, static_cast<uint32_t>(gen::SymbolPopup::ExportBoardInfo));
    EXPECT_EQ(16u, static_cast<uint32_t>(gen::Message::ScreenSaverImagesMissing));
    EXPECT_EQ(19u, static_cast<uint32_t>(gen::Message::FileEditFromUsbNotPossible));
    EXPECT_EQ(25u, static_cast<uint32_t>(gen::Message::CamZoomUserButtonNotSupportedWarning));
}

TEST(Enums, TextsAreKeptAsWritten)
{
    // The expected texts repeat the enumerators' names letter for letter, capitals and digits
    // included. Respelling a text in the table alone therefore fails here, even where the new
    // spelling reads better.
    EXPECT_STREQ("LensFilesTransfered", gen::enumText(gen::SymbolPopup::LensFilesTransfered));
    EXPECT_STREQ("CircleofConfusion", gen::enumText(gen::EditVariable::CircleofConfusion));
    EXPECT_STREQ("FavouriteCurrent", gen::enumText(gen::FileBrowserFunction::FavouriteCurrent));
    EXPECT_STREQ("h24", gen::enumText(gen::ClockFormat::h24));
    EXPECT_STREQ("ffw64", gen::enumText(gen::PlaybackSpeed::ffw64));
}

}  // namespace
