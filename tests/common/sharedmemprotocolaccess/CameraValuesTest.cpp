// Camera values stored through the access layer: where they land in MemCamera and MemDynamic
// as another program maps the blocks, which events announce them, and that a repeated value
// changes nothing and posts nothing.

#include "AccessWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using accesstest::SharedBlock;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

template <typename T>
std::vector<uint8_t> bytesOf(T value)
{
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<uint8_t> bytesOf(const char* text)
{
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

class CameraValues : public AccessWorld {
protected:
    // Bytes expected at an offset of a block.
    struct Landing {
        SharedBlock* AccessWorld::*block;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> store;
        std::vector<Landing> landings;
        std::vector<Notify> events;
    };

    void check(const Case& c)
    {
        SCOPED_TRACE(c.name);
        if (c.prepare)
            c.prepare();
        published();
        c.store();
        for (const Landing& landing : c.landings) {
            const std::span<const uint8_t> block = (this->*landing.block)->bytes();
            const std::vector<uint8_t> found(block.begin() + long(landing.offset),
                                             block.begin() + long(landing.offset + landing.bytes.size()));
            EXPECT_EQ(found, landing.bytes) << "at offset " << landing.offset;
        }
        EXPECT_EQ(published(), c.events);

        const std::vector<uint8_t> camera = cameraBlock->snapshot();
        const std::vector<uint8_t> dynamic = dynamicBlock->snapshot();
        c.store();
        EXPECT_TRUE(published().empty()) << "the same value again posted";
        EXPECT_EQ(cameraBlock->snapshot(), camera);
        EXPECT_EQ(dynamicBlock->snapshot(), dynamic);
    }
};

constexpr Notify changed(uint32_t id)
{
    return { id, 0, 0 };
}

} // namespace

TEST_F(CameraValues, LandAtTheirOffsetsWithTheirEvents)
{
    using W = AccessWorld;
    const std::vector<Case> cases = {
        { "camera state", nullptr, [this] { access.setCamState(gen::CameraState::Run); },
          { { &W::cameraBlock, 12, bytesOf(uint32_t(1)) } }, { changed(718) } },
        { "camera type of a code of ours", nullptr, [this] { access.setCameraType(5); },
          { { &W::cameraBlock, 16, bytesOf(uint32_t(5)) } }, { changed(719) } },
        { "camera type RedLink", nullptr, [this] { access.setCameraType(20); },
          { { &W::cameraBlock, 16, bytesOf(uint32_t(7)) } }, { changed(719) } },
        { "camera type URSACine", nullptr, [this] { access.setCameraType(112); },
          { { &W::cameraBlock, 16, bytesOf(uint32_t(16)) } }, { changed(719) } },
        { "camera type of an unknown code", nullptr, [this] { access.setCameraType(6); },
          { { &W::cameraBlock, 16, bytesOf(uint32_t(18)) } }, { changed(719) } },
        { "first index letter", nullptr, [this] { access.setCamIndexChar(25, 0); },
          { { &W::cameraBlock, 252, bytesOf("Z") } }, { changed(762) } },
        { "first index letter out of range", nullptr, [this] { access.setCamIndexChar(27, 0); },
          { { &W::cameraBlock, 252, bytesOf("-") } }, { changed(762) } },
        { "second index letter blank", nullptr, [this] { access.setCamIndexChar(27, 1); },
          { { &W::cameraBlock, 253, bytesOf(" ") } }, { changed(762) } },
        { "third index letter none", nullptr, [this] { access.setCamIndexChar(0, 2); },
          { { &W::cameraBlock, 254, bytesOf("_") } }, { changed(762) } },
        { "third index letter Z", nullptr, [this] { access.setCamIndexChar(26, 2); },
          { { &W::cameraBlock, 254, bytesOf("Z") } }, { changed(762) } },
        { "lens file transfer", nullptr, [this] { access.setLensFileTransferSupport(true); },
          { { &W::cameraBlock, 140107, { 1 } } }, { changed(812) } },
        { "supply in tenths of a volt", nullptr, [this] { access.setSupply(0, 0x00C8); },
          { { &W::cameraBlock, 11796, bytesOf(uint32_t(0)) }, { &W::cameraBlock, 11800, bytesOf(20.0f) },
            { &W::cameraBlock, 11828, bytesOf(uint32_t(0)) } },
          { { 734, 1, 0 } } },
        { "supply in percent with a warning", nullptr, [this] { access.setSupply(3, 0x0464 | 2 << 13); },
          { { &W::cameraBlock, 11796 + 24, bytesOf(uint32_t(2)) }, { &W::cameraBlock, 11800 + 24, bytesOf(100.0f) },
            { &W::cameraBlock, 11840, bytesOf(uint32_t(1)) } },
          { changed(738), { 734, 1, 3 } } },
        { "global unit", nullptr, [this] { access.setGlobalUnit(gen::DisplayUnit::Feet); },
          { { &W::dynamicBlock, 364, bytesOf(uint32_t(2)) } }, { changed(667) } },
        { "data source", nullptr, [this] { access.setDataSource(gen::DataSources::Camera); },
          { { &W::dynamicBlock, 352, bytesOf(uint32_t(1)) }, { &W::dynamicBlock, 356, bytesOf(uint32_t(1)) } },
          { changed(668), changed(669) } },
        { "remote control of a native camera",
          [this] {
              camera->CamType = gen::CameraType::Unknown;
              camera->CamDataAvailable = gen::CamDataState::Available;
          },
          [this] { access.setMotorcontrollerRemoteControl(true); }, { { &W::dynamicBlock, 360, { 1 } } },
          { changed(670) } },
        { "global unit enabled for an outside camera",
          [this] {
              dynamic->DataSource = gen::DataSources::Camera;
              camera->CamType = gen::CameraType::RedLink;
          },
          [this] { access.updateGlobalUnitEnabled(); }, { { &W::dynamicBlock, 368, { 1 } } }, { changed(673) } },
        { "focal length, raw without event", nullptr, [this] { access.setFocalLengthFromCamera(35.5f); },
          { { &W::cameraBlock, 128, bytesOf(35.5f) }, { &W::cameraBlock, 132, bytesOf(35.5f) } },
          { changed(748) } },
        { "T-stop precision", nullptr, [this] { access.setTStopPrecision(3); },
          { { &W::cameraBlock, 124, bytesOf(int32_t(3)) } }, { changed(747) } },
        { "speed", nullptr, [this] { access.setSpeedFromCamera(25.0f); },
          { { &W::cameraBlock, 40, bytesOf(25.0f) } }, { changed(721) } },
        { "shutter", nullptr, [this] { access.setShutterFromCamera(180.0f); },
          { { &W::cameraBlock, 44, bytesOf(180.0f) } }, { changed(724) } },
        { "exposure time", nullptr, [this] { access.setExposureTimeFromCamera(50); },
          { { &W::cameraBlock, 240, bytesOf(int32_t(50)) } }, { changed(759) } },
        { "exposure index as text", nullptr, [this] { access.setExposureIndexFromCamera(800); },
          { { &W::cameraBlock, 216, bytesOf("800") } }, { changed(756) } },
        { "white balance", nullptr, [this] { access.setWhiteBalanceFromCamera(5600); },
          { { &W::cameraBlock, 208, bytesOf(int32_t(5600)) } }, { changed(750) } },
        { "white balance tint", nullptr, [this] { access.setWhiteBalanceTintFromCamera(-2.5f); },
          { { &W::cameraBlock, 212, bytesOf(-2.5f) } }, { changed(753) } },
        { "ND filter with its text", nullptr, [this] { access.setNdFilterFromCamera(1.2f); },
          { { &W::cameraBlock, 136, bytesOf(1.2f) }, { &W::cameraBlock, 140, accesstest::padded("1.2", 30) } },
          { changed(730), changed(731) } },
    };
    for (const Case& c : cases)
        check(c);
}

TEST_F(CameraValues, IgnoredInputsChangeNothing)
{
    const std::vector<std::function<void()>> ignored = {
        [this] { access.setCamIndexChar(3, 3); },
        [this] { access.setCamIndexChar(3, -1); },
        [this] { access.setSupply(4, 0x0464); },
        [this] { access.setSupply(-1, 0x0464); },
        [this] { access.setSupplyUnit(4, gen::SupplyUnit::Minutes); },
        // A unit or a warning the enumerations do not have is no reading (bits 10..12, 13..14).
        [this] { access.setSupply(0, 0x0464 | 3 << 10); },
        [this] { access.setSupply(1, 0x00C8 | 7 << 10); },
        [this] { access.setSupply(2, 0x00C8 | 3 << 13); },
        [this] { access.setTStopPrecision(0); },
        [this] { access.setMotorcontrollerRemoteControl(false); },
    };
    for (size_t i = 0; i < ignored.size(); ++i) {
        SCOPED_TRACE(i);
        const std::vector<uint8_t> before = cameraBlock->snapshot();
        ignored[i]();
        EXPECT_EQ(cameraBlock->snapshot(), before);
        EXPECT_TRUE(published().empty());
    }
}

TEST_F(CameraValues, RemoteControlOnlyForAnAvailableNativeCamera)
{
    struct Case {
        gen::CameraType type;
        gen::CamDataState data;
        bool remote;
    };
    const Case cases[] = {
        { gen::CameraType::Selka, gen::CamDataState::Available, true },
        { gen::CameraType::Unknown, gen::CamDataState::Available, true },
        { gen::CameraType::RedLink, gen::CamDataState::Available, false },
        { gen::CameraType::Selka, gen::CamDataState::TemporaryGone, false },
    };
    for (const Case& c : cases) {
        camera->CamType = c.type;
        camera->CamDataAvailable = c.data;
        dynamic->MotorcontrollerRemoteControl = 1;
        access.setMotorcontrollerRemoteControl(true);
        EXPECT_EQ(dynamicBlock->read<uint8_t>(360), uint8_t(c.remote)) << int(c.type) << " " << int(c.data);
    }
}

TEST_F(CameraValues, BeepComesWithTheThirdStateReportAndGoesWithUnknown)
{
    access.setCamState(gen::CameraState::Unknown);
    published();
    access.setCamState(gen::CameraState::Run);
    access.setCamState(gen::CameraState::Standby);
    EXPECT_EQ(cameraBlock->read<uint8_t>(4), 0);
    EXPECT_EQ(publishedIds(), (Ids { 718, 718 }));

    access.setCamState(gen::CameraState::Standby);
    EXPECT_EQ(cameraBlock->read<uint8_t>(4), 1);
    EXPECT_EQ(publishedIds(), (Ids { 716 }));
    access.setCamState(gen::CameraState::Run);
    EXPECT_EQ(publishedIds(), (Ids { 718 }));

    access.setCamState(gen::CameraState::Unknown);
    EXPECT_EQ(cameraBlock->read<uint8_t>(4), 0);
    EXPECT_EQ(cameraBlock->read<uint32_t>(12), 10u);
    EXPECT_EQ(publishedIds(), (Ids { 716, 718 }));

    // The count starts again.
    access.setCamState(gen::CameraState::Run);
    access.setCamState(gen::CameraState::Run);
    EXPECT_EQ(cameraBlock->read<uint8_t>(4), 0);
}

TEST_F(CameraValues, UserButtonNumbersMapToTheirEntriesAndNoFurther)
{
    constexpr size_t buttons = 405;
    constexpr size_t entry = 60;
    constexpr size_t status = 30;
    const auto offsetOf = [this](const char* text) { return size_t(text - reinterpret_cast<const char*>(camera)); };

    for (int button = 1; button <= 15; ++button) {
        const Access::TextField field = access.userButtonStatusText(button);
        ASSERT_NE(field.text, nullptr) << button;
        EXPECT_EQ(offsetOf(field.text), buttons + size_t(button - 1) * entry + status) << button;
        EXPECT_EQ(field.capacity, 30u);
    }
    for (int button : { 0, 16, -1, 255 })
        EXPECT_EQ(access.userButtonStatusText(button).text, nullptr) << button;

    // The last entry's status ends right before the next variable.
    const Access::TextField last = access.userButtonStatusText(15);
    std::memset(last.text, 'x', last.capacity);
    EXPECT_EQ(offsetOf(last.text) + last.capacity, 1305u);
    EXPECT_EQ(cameraBlock->text(buttons + 14 * entry + status, 30), std::string(30, 'x'));
}

TEST_F(CameraValues, UserButtonLabelsFillFifteenEntriesAndAlwaysPost)
{
    std::strcpy(camera->CamUserButtons[0].UbStatus, "Status");
    camera->CamUserButtonsNumber = 7;
    std::vector<std::string> labels;
    for (int i = 0; i < 17; ++i)
        labels.push_back("Button " + std::to_string(i + 1));
    labels[0] = std::string(31, 'L');

    access.setUserButtonLabels(labels);
    EXPECT_EQ(publishedIds(), (Ids { 766 }));
    EXPECT_EQ(cameraBlock->text(405, 30), std::string(30, 'L'));
    EXPECT_EQ(cameraBlock->text(435, 30), "Status");
    EXPECT_EQ(cameraBlock->text(405 + 14 * 60, 30), "Button 15");
    EXPECT_EQ(cameraBlock->read<int32_t>(1308), 7) << "a sixteenth label went past the entries";

    access.setUserButtonLabels(labels);
    EXPECT_EQ(publishedIds(), (Ids { 766 }));
}

TEST_F(CameraValues, CameraTypeTests)
{
    // Per test, the camera types it holds true for.
    struct Test {
        const char* name;
        bool (Access::*holds)();
        std::vector<int> types;
    };
    const Test tests[] = {
        { "isSonyCamera", &Access::isSonyCamera, { 8, 9, 10, 11 } },
        { "isUrsaCamera", &Access::isUrsaCamera, { 16 } },
        { "isCameraInitialised", &Access::isCameraInitialised,
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18 } },
        { "cameraTypeReportsState", &Access::cameraTypeReportsState, { 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, 16 } },
        { "isCameraTypeGroupB", &Access::isCameraTypeGroupB, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 16, 18 } },
    };
    camera->CamDataAvailable = gen::CamDataState::Available;
    for (const Test& test : tests) {
        for (int type = 0; type <= 18; ++type) {
            camera->CamType = gen::CameraType(type);
            const bool expected = std::find(test.types.begin(), test.types.end(), type) != test.types.end();
            EXPECT_EQ((access.*test.holds)(), expected) << test.name << " for " << type;
        }
    }
    for (int type = 0; type <= 18; ++type) {
        camera->CamType = gen::CameraType(type);
        EXPECT_EQ(access.isNativeCameraAvailable(), type < 7) << type;
    }
    camera->CamType = gen::CameraType(0x80000000u);
    EXPECT_FALSE(access.isNativeCameraAvailable()) << "a stored value beyond the enumeration";
}

TEST_F(CameraValues, CameraLostReturnsEveryValueToEmptyOnce)
{
    camera->CamDataAvailable = gen::CamDataState::Available;
    camera->CamType = gen::CameraType::Selka;
    camera->CamState = gen::CameraState::Run;
    camera->CamSpeedListSize = 3;
    camera->CamWhiteBalanceListSize = 5;
    camera->CamClipList1Size = 9;
    camera->CamClipList0[12].CamClipFramerate = 25.0f;
    camera->CamExposureIndexExtListEnabledFlags[63] = 0xff;
    camera->CamSpeedSet = 2;
    camera->CamUserSetupSet = 1;
    camera->CamSpeedAct = 25.0f;
    std::strcpy(camera->CamExposureIndexAct, "800");
    std::strcpy(camera->CamNdFilterActString, "0.6");
    camera->CamRearFilterType = gen::FilterType::Filter;
    std::strcpy(camera->CamRearFilterName, "ND");
    camera->CamDiopterPresent = 1;
    std::strcpy(camera->CamDiopterName, "+1");

    access.onCameraLost();
    EXPECT_EQ(cameraBlock->read<uint32_t>(0), 0u);
    EXPECT_EQ(cameraBlock->read<uint32_t>(16), 17u) << "Init";
    EXPECT_EQ(cameraBlock->read<uint32_t>(12), 10u) << "Unknown";
    EXPECT_EQ(cameraBlock->read<int32_t>(1792), 0);
    EXPECT_EQ(cameraBlock->read<int32_t>(6824), 0);
    EXPECT_EQ(cameraBlock->read<int32_t>(172), -1);
    EXPECT_EQ(cameraBlock->read<int32_t>(248), -1);
    EXPECT_EQ(cameraBlock->read<float>(40), 0.0f);
    EXPECT_EQ(cameraBlock->text(216, 20), "");
    EXPECT_EQ(cameraBlock->text(140, 30), "");
    EXPECT_EQ(cameraBlock->read<uint32_t>(140152), 0u);
    EXPECT_EQ(cameraBlock->text(140156, 30), "");
    EXPECT_EQ(cameraBlock->read<uint8_t>(140114), 0);
    EXPECT_EQ(cameraBlock->text(140186, 30), "");
    EXPECT_EQ(cameraBlock->read<uint8_t>(6829 + 63), 0);
    EXPECT_EQ(camera->CamClipList1Size, 0);
    EXPECT_EQ(camera->CamClipList0[12].CamClipFramerate, 0.0f);
    const Ids ids = publishedIds();
    for (uint32_t id : { 715u, 718u, 719u, 769u, 775u, 722u, 733u, 721u, 756u, 731u, 776u, 825u, 826u, 821u,
                         827u, 842u, 844u, 846u, 847u, 848u })
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    EXPECT_EQ(std::find(ids.begin(), ids.end(), 823u), ids.end()) << "the front filter was already none";

    const std::vector<uint8_t> lost = cameraBlock->snapshot();
    access.onCameraLost();
    EXPECT_TRUE(published().empty());
    EXPECT_EQ(cameraBlock->snapshot(), lost);
}

TEST_F(CameraValues, CameraLostLeavesTheStateOfAnRsPortCamera)
{
    camera->CamDataAvailable = gen::CamDataState::Available;
    camera->CamType = gen::CameraType::RsPort;
    camera->CamState = gen::CameraState::Run;
    access.onCameraLost();
    EXPECT_EQ(cameraBlock->read<uint32_t>(12), 1u);
    EXPECT_EQ(cameraBlock->read<uint32_t>(16), 17u);
}
