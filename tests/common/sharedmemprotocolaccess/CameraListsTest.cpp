// The camera's lists and the entries that reported values select in them, with indices and
// sizes that come from outside checked against the lists before anything is read.

#include "AccessWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using accesstest::padded;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

using namespace accesstest::memcamera;

namespace {

class CameraLists : public AccessWorld {
protected:
    // Returns the whole 30 bytes, so a comparison with padded() also catches remains of an older
    // text behind the new one. It fits lists with entries of 30 bytes; speeds, white balances and
    // user setups have other sizes.
    std::vector<uint8_t> entryBytes(size_t listOffset, int index)
    {
        const auto bytes = cameraBlock->bytes();
        const auto start = bytes.begin() + long(listOffset + size_t(index) * 30);
        return { start, start + 30 };
    }
};

} // namespace

TEST_F(CameraLists, SpeedListAndTheEntryTheCameraSpeedSelects)
{
    // Speeds arrive in thousandths of a frame per second and are stored as floats of 4 bytes:
    // 23976 becomes 23.976.
    const int speeds[] = { 23976, 24000, 25000 };
    access.setCameraList(Access::SpeedList, speeds);
    EXPECT_EQ(cameraBlock->read<float>(speedList), 23.976f);
    EXPECT_EQ(cameraBlock->read<float>(speedList + 4), 24.0f);
    EXPECT_EQ(cameraBlock->read<float>(speedList + 8), 25.0f);
    EXPECT_EQ(cameraBlock->read<int32_t>(1792), 3);
    EXPECT_EQ(publishedIds(), (Ids { 768, 769 }));

    // Empties the log, so the searches below see the lines of this call.
    newLog();
    // The result says whether an entry was selected. 25.0 is the third entry, so the index becomes
    // 2.
    EXPECT_EQ(access.setSpeedFromCamera(25.0f), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<float>(40), 25.0f);
    EXPECT_EQ(cameraBlock->read<int32_t>(172), 2);
    EXPECT_EQ(publishedIds(), (Ids { 721, 722 }));
    const std::string log = newLog();
    EXPECT_NE(log.find("Speed from camera: 25.000fps"), std::string::npos) << log;
    EXPECT_NE(log.find("Speed index: 2"), std::string::npos) << log;

    EXPECT_EQ(access.setSpeedFromCamera(25.0f), 0) << "a repeated speed";

    // A list of one entry is not searched.
    const int one[] = { 50000 };
    // 50.0 equals the list's one entry, and still the index stays at the 2 chosen from the earlier
    // list.
    access.setCameraList(Access::SpeedList, one);
    EXPECT_EQ(access.setSpeedFromCamera(50.0f), 0);
    EXPECT_EQ(cameraBlock->read<int32_t>(172), 2);
}

TEST_F(CameraLists, ListsAreCutAtTheirCapacity)
{
    struct Case {
        int kind;
        int capacity;
        size_t sizeOffset;
        size_t afterSize; // the variable after the size word, which no entry may reach
    };
    // The size word follows the last entry: 120 speeds of 4 bytes take 480, so 1312 leads to 1792,
    // and 30 texts of 30 bytes take 900, so 1920 leads to 2820. One entry too many would land on
    // the size word.
    const Case cases[] = {
        { Access::SpeedList, 120, 1792, 1796 },
        { Access::ShutterList, 30, 1916, 1920 },
        { Access::ExposureIndexList, 30, 2820, 2824 },
        { Access::NdFilterList, 30, 7796, 7800 },
        { Access::ExposureTimeList, 30, 7920, 7924 },
    };
    // 200 values exceed the largest capacity, and they start from 1 because a stray 0 would not
    // show in a zeroed block.
    std::vector<int> values(200);
    std::iota(values.begin(), values.end(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // What follows one size word can be the start of the next list, as 1796 and 1920 are.
        // Later cases fill those, so the bytes are compared within the same round.
        const std::vector<uint8_t> beyond { cameraBlock->bytes().begin() + long(c.afterSize),
                                            cameraBlock->bytes().begin() + long(c.afterSize + 4) };
        access.setCameraList(c.kind, values);
        EXPECT_EQ(cameraBlock->read<int32_t>(c.sizeOffset), c.capacity);
        EXPECT_EQ(std::vector<uint8_t>(cameraBlock->bytes().begin() + long(c.afterSize),
                                       cameraBlock->bytes().begin() + long(c.afterSize + 4)),
                  beyond);

        // A size given alone is held to the capacity too.
        access.setListSize(c.capacity + 1, c.kind);
        EXPECT_EQ(cameraBlock->read<int32_t>(c.sizeOffset), c.capacity);
        // A negative size becomes 0, and one within the capacity, like the 2 below, is taken as
        // given.
        access.setListSize(-4, c.kind);
        EXPECT_EQ(cameraBlock->read<int32_t>(c.sizeOffset), 0);
        access.setListSize(2, c.kind);
        EXPECT_EQ(cameraBlock->read<int32_t>(c.sizeOffset), 2);
    }

    newLog();
    // An unknown kind must change no byte of the block, so the whole of it is compared, not one
    // list.
    const std::vector<uint8_t> before = cameraBlock->snapshot();
    access.setCameraList(5, values);
    access.setListSize(3, 17);
    EXPECT_EQ(cameraBlock->snapshot(), before);
    const std::string log = newLog();
    EXPECT_NE(log.find("Unknown list provided"), std::string::npos);
}

TEST_F(CameraLists, NdFilterTextsAndTheEntryTheCameraSelects)
{
    // Densities come in tenths: 6 reads "0.6" and 12 reads "1.2", while 0, no filter, reads "-".
    const int nd[] = { 0, 6, 12 };
    access.setCameraList(Access::NdFilterList, nd);
    EXPECT_EQ(entryBytes(ndFilterList, 0), padded("-", 30));
    EXPECT_EQ(entryBytes(ndFilterList, 1), padded("0.6", 30));
    EXPECT_EQ(entryBytes(ndFilterList, 2), padded("1.2", 30));
    EXPECT_EQ(publishedIds(), (Ids { 778, 779 }));

    // The camera's value is a float, but entries are texts; 0.6 finds the second entry.
    EXPECT_EQ(access.setNdFilterFromCamera(0.6f), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(244), 1);

    // "Not available" is shown but is no entry of the list, even one that reads the same.
    std::memcpy(camera->CamNdFilterList[3].CamNdFilter, "N/A", 3);
    // Raising the size puts the added "N/A" inside the searched part. Otherwise the refusal below
    // would only show that the entry was out of reach.
    camera->CamNdFilterListSize = 4;
    EXPECT_EQ(access.setNdFilterFromCamera(25.5f), 0);
    EXPECT_EQ(cameraBlock->text(140, 30), "N/A");
    EXPECT_EQ(cameraBlock->read<int32_t>(244), 1);

    EXPECT_EQ(access.setNdFilterFromCamera(0.0f), Access::indexSelected);
    EXPECT_EQ(cameraBlock->text(140, 30), "-");
    EXPECT_EQ(cameraBlock->read<int32_t>(244), 0);
}

TEST_F(CameraLists, WhiteBalanceEntriesFromTheThird)
{
    // The first two entries repeat the temperatures of the next two on purpose: a search from the
    // front would answer 0 for 5600 and 1 for 3200, not 2 and 3.
    const std::vector<Access::WhiteBalanceEntry> list = {
        { 5600, 0.0f, "Auto" }, { 3200, 0.0f, "Auto tungsten" }, { 5600, 0.0f, "Daylight" },
        { 3200, 0.0f, "Tungsten" }, { 4300, 0.7f, "Mixed" },
    };
    access.setWhiteBalanceList(list);
    EXPECT_EQ(cameraBlock->read<int32_t>(6824), 5);
    // An entry takes 40 bytes: the temperature, the tint 4 bytes on, and the text 8 bytes on. The
    // fourth entry therefore starts at 2824 + 120 = 2944.
    EXPECT_EQ(cameraBlock->read<int32_t>(2824 + 3 * 40), 3200);
    EXPECT_EQ(cameraBlock->text(2824 + 3 * 40 + 8, 32), "Tungsten");
    EXPECT_EQ(publishedIds(), (Ids { 774, 775 }));

    EXPECT_EQ(access.setWhiteBalanceFromCamera(5600), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(188), 2);
    EXPECT_EQ(access.setWhiteBalanceFromCamera(3200), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(188), 3);

    // The camera's tint is compared as a whole number: 0.7 matches tint 0, never 0.7.
    EXPECT_EQ(access.setWhiteBalanceFromCamera(4300), 0);
    EXPECT_EQ(access.setWhiteBalanceTintFromCamera(0.7f), 0);
    EXPECT_EQ(cameraBlock->read<int32_t>(188), 3);
    // The stored tint is still 0.7 and counts as 0, so this matches the fourth entry. Its index
    // was 3 already, which shows that the result reports a match and not a change of the index.
    EXPECT_EQ(access.setWhiteBalanceFromCamera(3200), Access::indexSelected);

    // A list of three entries holds nothing a camera value can select.
    access.setWhiteBalanceList(std::span(list).first(3));
    // No valid index is -1, so finding it again proves that nothing was written. 5600 does stand
    // in the third entry, and differs from the last temperature sent, so the refusal comes from
    // the length of the list.
    camera->CamWhiteBalanceSet = -1;
    EXPECT_EQ(access.setWhiteBalanceFromCamera(5600), 0);
    EXPECT_EQ(camera->CamWhiteBalanceSet, -1);

    access.setFirstWhiteBalanceEntry(6500, 1.5f);
    EXPECT_EQ(cameraBlock->read<int32_t>(2824), 6500);
    EXPECT_EQ(cameraBlock->read<float>(2828), 1.5f);
    EXPECT_EQ(cameraBlock->text(2832, 32), "Auto");
}

TEST_F(CameraLists, ExposureIndexAndItsEntry)
{
    const int indices[] = { 400, 800, 1600 };
    access.setCameraList(Access::ExposureIndexList, indices);
    EXPECT_EQ(entryBytes(exposureIndexList, 2), padded("1600", 30));
    // Takes the events of the list away before the selection is checked.
    published();

    EXPECT_EQ(access.setExposureIndexFromCamera(800), Access::indexSelected);
    EXPECT_EQ(cameraBlock->text(216, 20), "800");
    EXPECT_EQ(cameraBlock->read<int32_t>(196), 1);
    EXPECT_EQ(publishedIds(), (Ids { 756, 757 }));
    // A value equal to the current one ends the call early with 0, although it does stand in the
    // list.
    EXPECT_EQ(access.setExposureIndexFromCamera(800), 0);

    // An entry without a number is passed over.
    std::memcpy(camera->CamExposureIndexList[0].CamExposureIndex, "Auto", 4);
    newLog();
    EXPECT_EQ(access.setExposureIndexFromCamera(1600), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(196), 2);
    EXPECT_NE(newLog().find("Set exposure list index for GUI: No value detected! (Auto)"), std::string::npos);
}

TEST_F(CameraLists, ExtendedExposureIndexListKeepsItsTexts)
{
    // The number and its text are joined by a blank, and an empty text adds none, so the first
    // entry is "400" and the second "800 Base".
    const std::vector<Access::ExposureIndexEntry> entries = { { 400, "" }, { 800, "Base" }, { 3200, "High base" } };
    access.setExtendedExposureIndexList(entries);
    EXPECT_EQ(entryBytes(exposureIndexList, 0), padded("400", 30));
    EXPECT_EQ(entryBytes(exposureIndexList, 1), padded("800 Base", 30));
    EXPECT_EQ(cameraBlock->read<uint8_t>(6828), 1);
    EXPECT_EQ(cameraBlock->read<int32_t>(2820), 3);
    EXPECT_EQ(publishedIds(), (Ids { 772, 777, 773 }));

    // Written straight into memory, past the layer, so the current choice is set up without an
    // event.
    std::strcpy(camera->CamExposureIndexAct, "800 Base");
    camera->CamExposureIndexSet = 1;
    // While the extended list is present, a value alone moves neither the text nor the index, even
    // with this result. Several entries could share a number, so the camera's index is what
    // decides.
    EXPECT_EQ(access.setExposureIndexFromCamera(3200), Access::indexSelected);
    EXPECT_EQ(cameraBlock->text(216, 20), "800 Base");
    EXPECT_EQ(cameraBlock->read<int32_t>(196), 1);

    // The camera's own choice of entry brings the entry's text along.
    EXPECT_EQ(access.setExposureIndexIndexFromCamera(2), Access::indexSelected);
    EXPECT_EQ(cameraBlock->read<int32_t>(196), 2);
    EXPECT_EQ(cameraBlock->text(216, 20), "3200 High base");
    // Both events stem from the index call, which shows that the 3200 before it posted nothing.
    // They come in the opposite order to the plain list's 756, 757.
    EXPECT_EQ(publishedIds(), (Ids { 757, 756 }));
}

TEST_F(CameraLists, ExposureIndexIndexBeyondTheListIsRefused)
{
    struct Case {
        int32_t size;
        int index;
    };
    // An index must be below the stated size and below the 30 entries that exist. { 3, 29 } fails
    // the first test, { 500, 40 } passes it and fails the second; sizes of 0 and -2 leave nothing
    // to select.
    const Case cases[] = { { 3, 3 }, { 3, 29 }, { 3, 30 }, { 30, 30 }, { 3, -1 }, { 0, 0 }, { 500, 40 }, { -2, 0 } };
    // Entries past the stated size hold numbers too, so reading one by mistake would yield a
    // plausible value, such as 400 for index 3, and change the block.
    for (int i = 0; i < 30; ++i)
        std::snprintf(camera->CamExposureIndexList[i].CamExposureIndex, 30, "%d", 100 * (i + 1));
    camera->CamExposureIndexSet = 1;
    std::strcpy(camera->CamExposureIndexAct, "200");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", index " << c.index);
        camera->CamExposureIndexListSize = c.size;
        // Taken after the size is written, since that write belongs to the setup.
        const std::vector<uint8_t> before = cameraBlock->snapshot();
        newLog();
        EXPECT_EQ(access.setExposureIndexIndexFromCamera(c.index), 0);
        EXPECT_EQ(cameraBlock->snapshot(), before);
        EXPECT_TRUE(published().empty());
        EXPECT_NE(newLog().find("Warn"), std::string::npos);
    }
    // The last entry of a full list is still there to take.
    camera->CamExposureIndexListSize = 30;
    EXPECT_EQ(access.setExposureIndexIndexFromCamera(29), Access::indexSelected);
    EXPECT_EQ(cameraBlock->text(216, 20), "3000");
}

TEST_F(CameraLists, ListIndexByValue)
{
    // The entries read " 100 ISO", " 200 ISO", " 400 ISO" and " 800 ISO", so both the leading
    // blank and the text behind the number have to be tolerated.
    gen::CamExposureIndexListStruct list[4] {};
    for (int i = 0; i < 4; ++i)
        std::snprintf(list[i].CamExposureIndex, 30, " %d ISO", 100 << i);
    struct Case {
        int count;
        int value;
        int minimum;
        int start;
        int result;
    };
    // Without a match the result is the count, after it has been held to the array's 4 entries:
    // 900 with a count of 9 gives 4. A count no greater than the minimum is not searched, and a
    // start past the count comes back unchanged.
    const Case cases[] = {
        { 4, 400, 1, 0, 2 },  // leading blanks are allowed
        { 4, 500, 1, 0, 4 },  // none matches
        { 1, 100, 1, 0, 1 },  // too short to search
        { 4, 100, 1, 2, 4 },  // searched from the start entry on
        { 2, 100, 0, 3, 3 },  // the start beyond the count
        { 9, 800, 1, 0, 3 },  // a count beyond the list is held to it
        { 9, 900, 1, 0, 4 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Access::findListIndexByValue(list, c.count, c.value, c.minimum, c.start), c.result)
            << c.count << " " << c.value << " " << c.minimum << " " << c.start;
}

TEST_F(CameraLists, UserSetupAndTextLists)
{
    // The second text has 40 characters to show the cut at 30. Entries are 36 bytes, a number and
    // 32 bytes of text, so the second begins at 7924 + 36 and its text 4 bytes later.
    const std::vector<Access::UserSetupEntry> setups = { { 3, "Night" }, { 7, std::string(40, 'n') } };
    access.setUserSetupList(setups);
    EXPECT_EQ(cameraBlock->read<int32_t>(7924 + 36), 7);
    EXPECT_EQ(cameraBlock->text(7924 + 40, 32), std::string(30, 'n'));
    EXPECT_EQ(cameraBlock->read<int32_t>(9004), 2);
    EXPECT_EQ(publishedIds(), (Ids { 782, 783 }));

    // The setters share one signature, so a member pointer lets a single loop run them all, each
    // with its own offsets and events.
    struct TextList {
        void (Access::*set)(std::span<const std::string>);
        size_t list;
        size_t size;
        Ids events;
    };
    const TextList lists[] = {
        { &Access::setUserSetupDescList, 9008, 9908, { 788, 789 } },
        { &Access::setLiveCamInfoList, 9912, 10812, { 784, 785 } },
        { &Access::setMonOutList, 10816, 11716, { 786, 787 } },
    };
    // One text more than the 30 entries, so the size must read 30 and not 31. The second text
    // differs from the rest to show that entries land at their own places.
    std::vector<std::string> texts(31, "entry");
    texts[1] = "SDI 1";
    for (const TextList& l : lists) {
        (access.*l.set)(texts);
        EXPECT_EQ(entryBytes(l.list, 1), padded("SDI 1", 30));
        EXPECT_EQ(cameraBlock->read<int32_t>(l.size), 30);
        EXPECT_EQ(publishedIds(), l.events);
    }
}
