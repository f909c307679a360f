// The distance devices and the radio link's scan and level, read back from MemDistanceMeasure,
// MemDynamic and MemStatic.

#include "AccessWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using accesstest::AccessWorld;
using Access = SharedMemProtocolAccess;
using Ids = std::vector<uint32_t>;

namespace {

// Adds nothing to AccessWorld but a suite name. googletest builds a new fixture object for each
// test, so what one test leaves in its members does not reach the next.
class DistanceAndRadio : public AccessWorld {};

// The scan buffer: two leading bytes, then sixteen little-endian levels for slots 11..26.
std::vector<uint8_t> scanBuffer(const std::vector<int16_t>& levels)
{
    // Index i stands for slot 11 + i, so slot 12 lands in bytes 4 and 5. Levels left out stay 0,
    // which is a real level and not a gap. More than sixteen levels would write past the 34 bytes.
    std::vector<uint8_t> buffer(2 + 2 * 16, 0);
    for (size_t i = 0; i < levels.size(); ++i) {
        // Going through uint16_t gives a negative level its two's complement bytes: -600 is
        // 0xFDA8, stored as A8, FD.
        buffer[2 + 2 * i] = uint8_t(uint16_t(levels[i]));
        buffer[3 + 2 * i] = uint8_t(uint16_t(levels[i]) >> 8);
    }
    return buffer;
}

} // namespace

TEST_F(DistanceAndRadio, DeviceSettingsFollowedByTheirSetTwins)
{
    // The raw range 0..127 is spread over 10..90 and rounded: 64 gives 10 + 64 * 80 / 127 = 50.3,
    // so 50, and 1 gives 10.6, so 11, where cutting off would give 10.
    access.setFocusBugSensitivity(64);
    EXPECT_EQ(distanceMeasureBlock->read<int32_t>(120), 50);
    EXPECT_EQ(distanceMeasureBlock->read<int32_t>(124), 50);
    EXPECT_EQ(publishedIds(), (Ids { 960, 961 }));
    for (auto [raw, value] : { std::pair { 0, 10 }, { 127, 90 }, { 1, 11 } }) {
        access.setFocusBugSensitivity(raw);
        EXPECT_EQ(distanceMeasure->FocusBugSensitivity, value) << raw;
    }

    // A flag's twin lies one byte after it and its event number is one higher, so a row names only
    // the first of each pair.
    struct Flag {
        void (Access::*set)(bool);
        size_t actual;
        uint32_t event;
    };
    const Flag flags[] = {
        { &Access::setFocusBugLimitActive, 136, 964 },    { &Access::setFocusBugLockoutActive, 160, 973 },
        { &Access::setFocusBugSyncMode, 173, 980 },       { &Access::setFocusBugCrossoverMode, 184, 984 },
        { &Access::setFocusBugDualMode, 225, 996 },
    };
    // Takes away the events of the sensitivity calls, which would otherwise turn up in the first
    // flag's list.
    published();
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.event);
        (access.*f.set)(true);
        EXPECT_EQ(distanceMeasureBlock->read<uint8_t>(f.actual), 1);
        EXPECT_EQ(distanceMeasureBlock->read<uint8_t>(f.actual + 1), 1);
        EXPECT_EQ(publishedIds(), (Ids { f.event, f.event + 1 }));
        (access.*f.set)(true);
        EXPECT_EQ(publishedIds(), Ids {});
    }

    // A value that is not accepted becomes 0 rather than the nearest accepted one: 3 does not
    // become 2.
    for (auto [given, stored] : { std::pair { 2, 2 }, { 3, 0 }, { 7, 0 }, { -1, 0 } }) {
        access.setFocusBugFieldOfView(given);
        EXPECT_EQ(distanceMeasureBlock->read<uint32_t>(72), uint32_t(stored)) << given;
        EXPECT_EQ(distanceMeasureBlock->read<uint32_t>(76), uint32_t(stored)) << given;
    }

    // newLog() hands over only the text since its last call, so this clears the log before the
    // search. The second set with the same offset must then log nothing.
    newLog();
    access.setFocusBugPlaneOffset(0.25f);
    EXPECT_EQ(distanceMeasureBlock->read<float>(112), 0.25f);
    EXPECT_EQ(distanceMeasureBlock->read<float>(116), 0.25f);
    EXPECT_NE(newLog().find("FocusBug plane offset act: 0.25"), std::string::npos);
    access.setFocusBugPlaneOffset(0.25f);
    EXPECT_EQ(newLog().find("plane offset"), std::string::npos);
}

TEST_F(DistanceAndRadio, MarkersDistancesAndReset)
{
    // Markers are four-byte floats from offset 188, with indexes 0..7. A refused index publishes
    // nothing, hence one event for three calls.
    EXPECT_TRUE(access.setFocusBugMarker(7, 3.5f));
    EXPECT_EQ(distanceMeasureBlock->read<float>(188 + 28), 3.5f);
    EXPECT_FALSE(access.setFocusBugMarker(8, 1.0f));
    EXPECT_FALSE(access.setFocusBugMarker(-1, 1.0f));
    EXPECT_EQ(publishedIds(), (Ids { 993 }));

    // The feet come before the metres in the arguments: 2 m is 6 ft 6.74 in.
    access.setFocusBugDistance(1, gen::CtmStates::Reading, 6, 2.0f, 6.74f);
    EXPECT_EQ(distanceMeasureBlock->read<uint32_t>(52), uint32_t(gen::CtmStates::Reading));
    EXPECT_EQ(distanceMeasureBlock->read<float>(56), 2.0f);
    EXPECT_EQ(distanceMeasureBlock->read<int32_t>(60), 6);
    EXPECT_EQ(distanceMeasureBlock->read<float>(64), 6.74f);
    EXPECT_EQ(publishedIds(), (Ids { 951, 952, 953, 954 }));
    // These values differ from the stored ones, so the silence comes from the first argument being
    // 2.
    access.setFocusBugDistance(2, gen::CtmStates::Reading, 1, 1.0f, 1.0f);
    EXPECT_EQ(publishedIds(), Ids {});

    distanceMeasure->ZvjSource = gen::ZvjSources::Radio;
    distanceMeasure->FocusBugDeviceCount = 2;
    EXPECT_TRUE(access.isZvjSourceTwo());
    access.resetDistanceDevices();
    EXPECT_EQ(distanceMeasure->ZvjSource, gen::ZvjSources::None);
    EXPECT_EQ(distanceMeasure->FocusBugDeviceCount, 0);
    // A cleared marker holds -1, not 0. Marker 7 still has 3.5 from above, so the reset has to
    // reach the last one too.
    for (int marker = 0; marker < 8; ++marker)
        EXPECT_EQ(distanceMeasureBlock->read<float>(188 + 4 * size_t(marker)), -1.0f) << marker;
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::Off);

    access.setZvjType(1, gen::ZvjTypes::Bug2);
    EXPECT_EQ(distanceMeasure->ZvjType2, gen::ZvjTypes::Bug2);
    EXPECT_EQ(distanceMeasure->ZvjType2Set, gen::ZvjTypes::Bug2);
    EXPECT_EQ(access.getZvjType(true), gen::ZvjTypes::Bug2);
    EXPECT_EQ(access.getZvjType(false), gen::ZvjTypes::Horn);
}

TEST_F(DistanceAndRadio, DistanceSourcesAreSmoothedOverTheDampWindow)
{
    persistent->CtmDampFactor = 2;
    // The caller owns the sample history and must pass the same object each time. With a window of
    // 2 the calls give 0 / 2 = 0, then 0.4 / 2 = 0.2, then (0.4 + 0.8) / 2 = 0.6; a sample counts
    // only from the next call on.
    Access::DistanceFilters filters;
    // The mean of the samples before, over the window: it rises from 0.
    EXPECT_EQ(access.setZvjDistance(filters, 1, 0.4f), 0.0f);
    EXPECT_EQ(distanceMeasure->Zvj2PosNorm, 0.0f);
    access.setZvjDistance(filters, 1, 0.8f);
    EXPECT_FLOAT_EQ(distanceMeasure->Zvj2PosNorm, 0.2f);
    access.setZvjDistance(filters, 1, 0.8f);
    EXPECT_FLOAT_EQ(distanceMeasure->Zvj2PosNorm, 0.6f);
    EXPECT_EQ(access.setZvjDistance(filters, 2, 0.9f), 0.9f);

    // The CTM distance feeds the first ZVJ source while it reads and the radio does not.
    lens->LensTableFocusMeter.TableActive = 1;
    lens->LensTableFocusMeter.LensTableLowerBound = 0;
    lens->LensTableFocusMeter.LensTableUpperBound = 100;
    persistent->CtmDampFactor = 0;
    access.setCtmDistance(filters, gen::CtmStates::Reading, 3, 1.0f, 3.37f);
    EXPECT_EQ(distanceMeasure->CtmState, gen::CtmStates::Reading);
    EXPECT_EQ(distanceMeasure->CtmDistanceMeter, 1.0f);
    EXPECT_EQ(distanceMeasure->CtmDistanceFeet, 3);
    EXPECT_EQ(distanceMeasure->CtmDistanceInch, 3.37f);
    // Kept as the reference for the last check, where the same distance has to arrive at the same
    // value.
    const float fed = distanceMeasure->Zvj1PosNorm;

    // -1 marks the field, so a call that leaves it alone can be told from one that writes a
    // position.
    distanceMeasure->Zvj1PosNorm = -1.0f;
    access.setCtmDistance(filters, gen::CtmStates::OutOfRange, 0, 0.0f, 0.0f);
    EXPECT_EQ(distanceMeasure->Zvj1PosNorm, -1.0f);
    distanceMeasure->ZvjSource = gen::ZvjSources::Radio;
    access.setCtmDistance(filters, gen::CtmStates::Reading, 3, 1.0f, 3.37f);
    EXPECT_EQ(distanceMeasure->Zvj1PosNorm, -1.0f);
    distanceMeasure->ZvjSource = gen::ZvjSources::VLink;
    access.setCtmDistance(filters, gen::CtmStates::Reading, 3, 1.0f, 3.37f);
    EXPECT_EQ(distanceMeasure->Zvj1PosNorm, fed);
}

TEST_F(DistanceAndRadio, ChannelScanInTheRadioChannelOrder)
{
    // Slot 11 and 26 are not stored; slot 12 is channel 0, slot 14 channel 8.
    std::vector<int16_t> levels(16, -600);
    // Slots 11 and 26 get the level that lifts slot 12 to 1.0, so storing either would show up as
    // a further event.
    levels[0] = 0;
    levels[1] = 0;    // slot 12
    levels[3] = -280; // slot 14
    levels[15] = 0;
    dynamic->RadioRssiScanResultsCh8 = 0.8f;
    dynamic->RadioRssiScanResultsCh0 = 0.3f;
    access.processRssiScan(scanBuffer(levels));
    EXPECT_EQ(dynamic->RadioRssiScanResultsCh0, 1.0f) << "a rising level is taken at once";
    EXPECT_FLOAT_EQ(dynamic->RadioRssiScanResultsCh8, 0.7875f) << "a falling level decays";
    EXPECT_EQ(publishedIds(), (Ids { 675, 683 }));

    std::vector<uint8_t> cut = scanBuffer(levels);
    // One byte short of the full 34. Slot 14 is still whole in it, yet nothing is published, so
    // the buffer is refused as a unit. Dropping the spare capacity lets a memory checker notice a
    // read past the end.
    cut.resize(33);
    cut.shrink_to_fit();
    access.processRssiScan(cut);
    EXPECT_EQ(publishedIds(), Ids {});

    // The event number is 675 plus the channel: slot 25 is channel 7, so 682.
    access.setRssiScanResult(25, 0.5f);
    EXPECT_EQ(dynamic->RadioRssiScanResultsCh7, 0.5f);
    access.setRssiScanResult(11, 0.5f);
    access.setRssiScanResult(26, 0.5f);
    EXPECT_EQ(publishedIds(), (Ids { 682 }));
}

TEST_F(DistanceAndRadio, SignalLevelOfTheMeanOfTheWindow)
{
    // The mean runs over the last two samples: -75 alone gives 3, (-75 - 85) / 2 = -80 gives 2,
    // and (-85 - 105) / 2 = -95 gives 1, the oldest sample having been dropped.
    std::deque<int> window;
    EXPECT_EQ(Access::rssiLevel(-75, window, 2), 3);
    EXPECT_EQ(Access::rssiLevel(-85, window, 2), 2);
    EXPECT_EQ(Access::rssiLevel(-105, window, 2), 1);
    EXPECT_EQ(window.size(), 2u);
    struct Case {
        int sample;
        int level;
    };
    // A level on a boundary belongs to the lower band: -80 gives 2 where -75 above gave 3. The
    // fresh window of one makes the mean the sample itself.
    for (const Case& c : { Case { -60, 4 }, { -70, 3 }, { -80, 2 }, { -90, 1 }, { -100, 0 } }) {
        std::deque<int> one;
        EXPECT_EQ(Access::rssiLevel(c.sample, one, 1), c.level) << c.sample;
    }

    // The three bytes are written highest first, in lower case and with leading zeros.
    access.setRadioMotConMacAddress(0x12AB05);
    EXPECT_EQ(staticBlock->text(offsetof(gen::MemStatic, RadioMotConMacAddress), 20), "12:ab:05");
    EXPECT_EQ(publishedIds(), (Ids { 275 }));
}
