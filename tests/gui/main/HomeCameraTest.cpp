// The camera's home screen as the generated model builds it, driven through the GUI manager on the
// engine's faked clock: what the info column shows for each camera, the live information, the
// settings rows disabled while recording, the editors they open and the ways the page leaves.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Label.h"

namespace {

namespace page = Home_Camera;

// Schema values of the camera types and states the page tells apart.
namespace type {
// The tests paste these numbers into assignment texts with std::to_string, so RedLink reaches the
// page as "CamType=7". A wrong number would still compile and would simply test another camera's
// layout.
constexpr int RedLink = 7, SonyRemote = 8, Sony4PinHirose = 9, SonyBurano = 10, SonyVeniceIP = 11, URSACine = 16;
}
namespace state {
// Standby equals the "CamState=0" that SetUp writes, so assigning it takes the page back to the
// starting state.
constexpr int Standby = 0, Run = 1, PreRec = 6, Playback = 8;
}

// Tests start from the values of SetUp on a freshly opened page and then change variables through
// the inherited set(). Tests that walk a table call SetUp again before a case, so the setup has to
// give the same result when it is repeated.
class HomeCamera : public HomePageFixture {
protected:
    static void SetUpTestSuite()
    {
        // The editor test expects the first of these events back from posted->take(), and an empty
        // result where no editor opens.
        build({ GuiEvents::Event_EditListListShow, GuiEvents::Event_ButtonSoftULPressed,
                GuiEvents::Event_ButtonSoftLRPressed });
    }
    // A variable that is not in the list below keeps what the base setup or an earlier step gave
    // it. A test that depends on such a value, for example CamSupplyUnit0 or the night style, has
    // to set it itself.
    void SetUp() override
    {
        // The base setup runs first so that the values assigned next win over any it writes.
        HomePageFixture::SetUp();
        set({ "CamDataAvailable=1", "CamType=0", "CamState=0", "CamMediaCodec=", "CamSensorMode=", "CamRecResolution=",
              "CamLensType=2", "CamRearFilterType=0", "CamFrontFilterType=0", "CamUserButtonsNumber=3",
              "CamSpeedListSize=5", "CamShutterListSize=5", "CamExposureIndexListSize=5", "CamNdFilterListSize=5",
              "CamWhiteBalanceListSize=5", "CamExposureTimeValid=0", "CamHighSpeedModeAct=0", "CamNdFilterAct=0.6",
              "EditVariable_Local=0", "PlaybackModeActive=0", "PlaybackNoCliplistModeActive=0", "PreviousPage=1",
              "LandingPage=0", "JoystickControlsGui=0" });
        // The page is opened after the assignments, so it is entered with the camera's values
        // already in place.
        open();
    }

    // Binds the inherited helper to this page's settings list. Rows count from 0 with hidden ones
    // included: frame rate, shutter, exposure time, exposure index, ND filter, white balance.
    static int selected() { return HomePageFixture::selected(page::settings); }
    static void selectRow(int row) { HomePageFixture::selectRow(row, page::settings); }
    // Opens the page from the main page, as its page key does.
    static void open()
    {
        // Starting from the main page makes navigateTo a real page change, even when a test opens
        // the camera page a second time.
        manager().setActivePage(&Home_QXW::page);
        cycles();
        manager().navigateTo(&page::page);
        cycles();
        // Events posted while the page opened are dropped, so a later take() returns just what the
        // test itself caused.
        posted->take();
    }
    static bool shown(const Engine::Widget& w) { return w.isVisibleInTree(); }
    // The marker keeps a hidden label apart from a visible one without text: the first gives
    // "-hidden-", the second "". Comparing label.text() alone would not notice a stale text in a
    // hidden label.
    static std::string text(const Engine::Label& label) { return label.isVisibleInTree() ? label.text() : "-hidden-"; }
};

// Each case starts from SetUp, applies its values and compares the visibility of all sixteen
// widgets with a bit mask. A widget that shows by mistake therefore fails a case just as a missing
// one does.
TEST_F(HomeCamera, TheInfoColumnShowsWhatTheCameraAndItsRecordingFormatHave)
{
    // Bit i belongs to widgets[i] and names[i] below, for example Codec = 1 << 1 to page::codec at
    // index 1. A new widget needs its entry at the same position in all three, or the loop
    // compares the wrong pair.
    enum Shown : unsigned {
        Index = 1 << 0, Codec = 1 << 1, Live = 1 << 2, CodecName = 1 << 3, Mask = 1 << 4, Raw = 1 << 5, ProRes = 1 << 6,
        Recording = 1 << 7, Media = 1 << 8, Supply = 1 << 9, LensName = 1 << 10, Rear = 1 << 11, Front = 1 << 12,
        Setups = 1 << 13, Sdi = 1 << 14, CamUb = 1 << 15,
    };
    // What shows for camera type 0 with lens type 2 and no codec. The other expectations are built
    // from this mask by adding and removing bits.
    constexpr unsigned plain = Index | Live | Media | Supply | LensName | Setups | Sdi | CamUb;
    // A codec name takes the place of the live information, hence Live goes out as Codec and
    // CodecName come in.
    constexpr unsigned named = (plain & ~Live) | Codec | CodecName;
    struct Case {
        Texts values;
        unsigned shown;
        // Also selects the expected y: 0 stands for the normal place at y 15, any other x for the
        // place beside the ProRes badge at y 36.
        int codecX = 0;
    };
    // Badges go by the whole name. "Apple ProRes 422 HQ" gets the badge and keeps its text at a
    // new place, "KOVARAW" gets the badge instead of the text, and "Apple ProRes 422" is plain
    // text. The SonyRemote pair shows that a codec still displaces the live information on a
    // camera whose codec is not displayed. Lens types 0, 1 and 5 hide the lens name, and a filter
    // type of 1 does not show its row while 2 does.
    const Case cases[] = {
        { {}, plain },
        { { "CamMediaCodec=H.264" }, named },
        { { "CamMediaCodec=KOVARAW" }, (named & ~CodecName) | Mask | Raw },
        { { "CamMediaCodec=Apple ProRes 422 HQ" }, named | Mask | ProRes, -86 },
        { { "CamMediaCodec=Apple ProRes 4444" }, named | Mask | ProRes, -86 },
        { { "CamMediaCodec=Apple ProRes 4444 XQ" }, named | Mask | ProRes, -86 },
        // A name that only resembles a badge's is shown as it stands.
        { { "CamMediaCodec=Apple ProRes 422" }, named },
        { { "CamMediaCodec=%s%n KOVARAW" }, named },
        { { "CamType=" + std::to_string(type::SonyRemote), "CamMediaCodec=H.264" }, LensName | CamUb },
        { { "CamType=" + std::to_string(type::SonyRemote) }, Live | LensName | CamUb },
        { { "CamType=" + std::to_string(type::Sony4PinHirose), "CamMediaCodec=KOVARAW" }, LensName | Setups | Sdi | CamUb },
        { { "CamType=" + std::to_string(type::SonyBurano) }, plain & ~(Setups | Sdi) },
        { { "CamType=" + std::to_string(type::SonyVeniceIP) }, plain & ~(Setups | Sdi) },
        { { "CamType=" + std::to_string(type::URSACine) }, plain & ~(Setups | Sdi | CamUb) },
        { { "CamType=" + std::to_string(type::RedLink) }, plain & ~Setups },
        { { "CamSensorMode=S35" }, plain | Recording },
        { { "CamRecResolution=4K" }, plain | Recording },
        { { "CamLensType=0" }, plain & ~LensName },
        { { "CamLensType=1" }, plain & ~LensName },
        { { "CamLensType=5" }, plain & ~LensName },
        { { "CamRearFilterType=2" }, plain | Rear },
        { { "CamFrontFilterType=2", "CamRearFilterType=1" }, plain | Front },
        { { "CamFrontFilterType=2", "CamRearFilterType=2" }, plain | Rear | Front },
    };
    // Same order as the bits of Shown.
    const Engine::Widget* widgets[] = { &page::camIndex,  &page::codec,      &page::liveInfo,   &page::codecName,
                                        &page::badgeMask, &page::rawBadge,   &page::proResBadge, &page::recording,
                                        &page::media,     &page::supply,     &page::lensName,   &page::rearFilter,
                                        &page::frontFilter, &page::setups,   &page::sdi,        &page::camUb };
    const char* names[] = { "index", "codec", "live", "codec name", "mask", "raw", "ProRes", "recording", "media",
                            "supply", "lens name", "rear", "front", "Setups", "SDI", "Cam UB" };
    for (const Case& c : cases) {
        // The trace names at most the first two assignments, which is enough to tell the cases
        // apart.
        SCOPED_TRACE(c.values.empty() ? "nothing" : c.values.front() + (c.values.size() > 1 ? " " + c.values[1] : ""));
        // Without the fresh start a codec or camera type from the previous case would still be
        // set, since a case lists just its differences.
        SetUp();
        set(c.values);
        for (unsigned i = 0; i < std::size(widgets); ++i)
            EXPECT_EQ(shown(*widgets[i]), (c.shown & (1u << i)) != 0) << names[i];
        // The position is checked for hidden names too, so the KOVARAW case also demands that the
        // label is back at 0, 15 after a ProRes case moved it.
        EXPECT_EQ(page::codecName.x(), c.codecX);
        EXPECT_EQ(page::codecName.y(), c.codecX ? 36 : 15);
    }
    set({ "CamMediaCodec=%s%n KOVARAW" });
    // The percent signs have to arrive unchanged. Used as a printf format, "%s" would read an
    // argument that was not passed.
    EXPECT_STREQ(page::codecName.text(), "%s%n KOVARAW") << "a camera's text is never a format";
}

// The split is at the first colon, so "A:B:C" gives the title "A" and the value "B:C". Without a
// colon both labels stay empty.
TEST_F(HomeCamera, TheLiveInformationSplitsAtItsColon)
{
    struct Case {
        const char* element;
        const char* title;
        const char* value;
    };
    // An expected "" means a visible label without text, because text() would return "-hidden-"
    // for a hidden one.
    const Case cases[] = {
        { "ISO:800", "ISO", "800" },
        { "A:B:C", "A", "B:C" },
        // The title needs a part after the colon without a point.
        { "Lens:1.5", "", "1.5" },
        { "no colon", "", "" },
        { "", "", "" },
    };
    // No new SetUp is needed here, as each case overwrites the same list element.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        set({ std::string("CamLiveCamInfoList[0][0]=") + c.element });
        EXPECT_EQ(text(page::liveTitle), c.title);
        EXPECT_EQ(text(page::liveValue), c.value);
    }
    set({ "CamLiveCamInfoList[0][1]=WB:5600", "CamLiveCamInfoList[0][0]=ISO:800" });
    // The second element is filled in the same step, so a page that took the last or any filled
    // element would show 5600.
    EXPECT_STREQ(page::liveValue.text(), "800") << "only the first element";
}

// One set of values is read through many labels, then single variables change to reach the other
// units, the missing values and the other states. The steps build on each other, so a value
// changed for one check is put back before a later check needs it.
TEST_F(HomeCamera, ValuesAreFormattedForTheirKind)
{
    // The night colours, as the tables give them (the day style is checked for contrast over the day renders).
    set({ "GuiDesignIsNightStyle=1" });
    set({ "CamState=" + std::to_string(state::PreRec), "CamIndex=A", "CamFootage=90061", "CamSupply[1][0]=14.36",
          "CamSupplyUnit0=0", "CamSpeedAct=23.976", "CamShutterAct=172.8", "CamExposureTimeAct=50",
          "CamExposureIndexAct=800", "CamWhiteBalanceAct=5600", "CamWhiteBalanceTintAct=-1.5",
          "LensTableDescriptionLensText=Ultra Prime 50" });
    EXPECT_STREQ(page::stateText.text(), "PRE");
    // The state's colour is shared by its text and the two lines, so all three are compared with
    // the same number.
    EXPECT_EQ(page::stateText.foregroundColor(), Engine::Color(0xffffc880u));
    EXPECT_EQ(page::topLine.backgroundColor(), Engine::Color(0xffffc880u));
    EXPECT_EQ(page::bottomLine.backgroundColor(), Engine::Color(0xffffc880u));
    EXPECT_STREQ(page::camIndex.text(), "A");
    // 90061 seconds are 86400 + 3600 + 60 + 1, that is one day, one hour, one minute and one
    // second.
    EXPECT_STREQ(page::mediaTime.text(), "01:01:01:01");
    // Volts are rounded to one decimal, 14.36 to 14.4. The same number in percent or minutes below
    // is shown whole, as 14.
    EXPECT_STREQ(page::supplyValue.text(), "14.4 V");
    EXPECT_STREQ(page::frameRateValue.text(), "23.976");
    EXPECT_STREQ(page::shutterValue.text(), "172.8°");
    EXPECT_STREQ(page::exposureTimeValue.text(), "1/50");
    EXPECT_STREQ(page::exposureIndexValue.text(), "800");
    EXPECT_STREQ(page::whiteBalanceValue.text(), "5600");
    EXPECT_STREQ(page::whiteBalanceTint.text(), "-1.5");
    // The description was assigned as "Ultra Prime 50"; the page turns it to capitals.
    EXPECT_STREQ(page::lensName.text(), "ULTRA PRIME 50");

    set({ "CamSupplyUnit0=1" });
    EXPECT_STREQ(page::supplyValue.text(), "14 %");
    set({ "CamSupplyUnit0=2" });
    EXPECT_STREQ(page::supplyValue.text(), "14 min");

    // What the camera does not report shows no value: a battery of 0 in any unit, and (as for
    // the ND) a white balance of 0 shows the dash, without its tint.
    set({ "CamSupply[1][0]=0" });
    // The zero is tried in all three units because each has its own format, and a "0.0 V", "0 %"
    // or "0 min" would look like a measured value.
    for (const char* unit : { "CamSupplyUnit0=0", "CamSupplyUnit0=1", "CamSupplyUnit0=2" }) {
        set({ unit });
        EXPECT_STREQ(page::supplyValue.text(), "") << unit;
    }
    set({ "CamSupplyUnit0=0" });
    // Checked before the change, so that the dash found afterwards must come from the zero.
    EXPECT_FALSE(shown(page::whiteBalanceDash));
    set({ "CamWhiteBalanceAct=0", "CamWhiteBalanceTintAct=0" });
    EXPECT_TRUE(shown(page::whiteBalanceDash));
    EXPECT_FALSE(shown(page::whiteBalanceValue));
    EXPECT_FALSE(shown(page::whiteBalanceTint));
    set({ "CamWhiteBalanceAct=5600", "CamSupply[1][0]=14.36" });

    set({ "CamType=" + std::to_string(type::SonyRemote) });
    // A remote Sony camera gives its exposure index in dB while its list has entries. With the
    // list size at 0 the same "800" appears without the unit.
    EXPECT_STREQ(page::exposureIndexValue.text(), "800dB");
    set({ "CamExposureIndexListSize=0" });
    EXPECT_STREQ(page::exposureIndexValue.text(), "800");

    // The three outcomes exclude each other: 0 shows the dash, 25.5 the "none" label, and another
    // value its number. number is compared through text(), so "-hidden-" requires the number's
    // label to be gone and not just empty.
    struct Nd {
        const char* value;
        const char* number;
        bool dash, none;
    };
    for (const Nd& nd : { Nd { "0", "-hidden-", true, false }, Nd { "25.5", "-hidden-", false, true },
                          Nd { "1.2", "1.2", false, false } }) {
        SCOPED_TRACE(nd.value);
        set({ std::string("CamNdFilterAct=") + nd.value });
        EXPECT_EQ(text(page::ndValue), nd.number);
        EXPECT_EQ(shown(page::ndDash), nd.dash);
        EXPECT_EQ(shown(page::ndNone), nd.none);
    }

    // Unknown has no text; every other state shows its own.
    set({ "CamState=10" });
    // With no text to show, the label still has to leave the colour of the earlier PRE state and
    // turn grey.
    EXPECT_STREQ(page::stateText.text(), "");
    EXPECT_EQ(page::stateText.foregroundColor(), Engine::Color(0xffa5a5a5u));
    set({ "CamState=" + std::to_string(state::Run) });
    EXPECT_STREQ(page::stateText.text(), "REC");
    EXPECT_EQ(page::stateDot.foregroundColor(), Engine::Color(0xffff8080u));

    set({ "CamHighSpeedModeAct=1" });
    // High-speed mode marks the frame rate twice, with its own widget and with the title in amber.
    EXPECT_TRUE(shown(page::overcrank));
    EXPECT_EQ(page::frameRateTitle.foregroundColor(), Engine::Color(0xffffc880u));
}

// Runs six camera situations in both styles, twelve passes in all. The check is the same for all
// of them, so a new cell just has to be added to the list of labels.
TEST_F(HomeCamera, ACameraThatReportsNothingHasNoValueInAnyCell)
{
    // What the camera link stores for a value no camera sent: 0 and empty texts. Every cell
    // then shows nothing, or the dash a row shows for no value; never a number.
    const Texts nothing = { "CamIndex=", "CamFootage=0", "CamSupply[1][0]=0", "CamSpeedAct=0", "CamShutterAct=0",
                            "CamExposureTimeAct=0", "CamExposureIndexAct=", "CamNdFilterAct=0", "CamWhiteBalanceAct=0",
                            "CamWhiteBalanceTintAct=0", "CamRearFilterName=", "CamFrontFilterName=",
                            "CamLiveCamInfoList[0][0]=", "CamSensorMode=", "CamRecResolution=", "CamMediaCodec=" };
    // Value labels and their dashes stand together, because either may be the visible one of a
    // row.
    const Engine::Label* cells[] = {
        &page::camIndex,     &page::codecName,         &page::sensorMode,         &page::resolution,
        &page::mediaTime,    &page::supplyValue,       &page::rearFilter,         &page::frontFilter,
        &page::liveTitle,    &page::liveValue,         &page::frameRateValue,     &page::frameRateDash,
        &page::shutterValue, &page::shutterDash,       &page::exposureTimeValue,  &page::exposureTimeDash,
        &page::exposureIndexValue, &page::ndValue,     &page::ndDash,             &page::whiteBalanceValue,
        &page::whiteBalanceTint, &page::whiteBalanceDash,
    };
    struct Case {
        const char* name;
        Texts values;
    };
    const Case cases[] = {
        { "a camera", {} },
        { "with an exposure time", { "CamExposureTimeValid=1" } },
        { "in percent and minutes", { "CamSupplyUnit0=1" } },
        { "in minutes", { "CamSupplyUnit0=2" } },
        { "recording", { "CamState=" + std::to_string(state::Run) } },
        { "a remote", { "CamType=" + std::to_string(type::SonyRemote) } },
    };
    for (const Case& c : cases) {
        for (bool night : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (night ? ", night" : ", day"));
            // The previous pass left its type, state or exposure-time setting behind; SetUp clears
            // these before the empty values go in.
            SetUp();
            set({ night ? "GuiDesignIsNightStyle=1" : "GuiDesignIsNightStyle=0" });
            set(nothing);
            set(c.values);
            for (const Engine::Label* cell : cells) {
                const std::string shown = text(*cell);
                // A formatted zero such as "0.000" or "1/0" fails here, while hidden, empty and
                // dash pass. The local string hides the fixture's shown() inside this loop.
                EXPECT_TRUE(shown == "-hidden-" || shown == "" || shown == "-") << shown;
            }
            // Each settings row shows its dash instead.
            for (const Engine::Label* dash : { &page::frameRateDash, &page::ndDash, &page::whiteBalanceDash })
                EXPECT_EQ(text(*dash), "-");
            // CamExposureTimeValid decides which of the two rows is visible, so the dash is looked
            // for in either.
            EXPECT_EQ(text(page::shutterDash) == "-" || text(page::exposureTimeDash) == "-", true);
        }
    }
    // A reported value shows again.
    SetUp();
    set({ "CamSpeedAct=25", "CamShutterAct=180", "CamFootage=60" });
    // The frame rate has three decimals even for a whole number, and 60 seconds of footage read
    // 00:00:01:00 with the days in front.
    EXPECT_EQ(text(page::frameRateValue), "25.000");
    EXPECT_EQ(text(page::frameRateDash), "-hidden-");
    EXPECT_EQ(text(page::mediaTime), "00:00:01:00");
}

TEST_F(HomeCamera, AnExposureTimeOfZeroShowsNoTime)
{
    // 0 is what the camera link stores when the camera sends no time: the page keeps no other's.
    set({ "CamExposureTimeValid=1", "CamExposureTimeAct=60" });
    // The row is first filled with 1/60. Otherwise the empty result below could not be told from a
    // value that was not yet drawn.
    EXPECT_TRUE(shown(page::exposureTime));
    EXPECT_EQ(text(page::exposureTimeValue), "1/60");
    set({ "CamExposureTimeAct=0" });
    // The row itself stays; what goes is the value inside it.
    EXPECT_TRUE(shown(page::exposureTime));
    EXPECT_EQ(text(page::exposureTimeValue), "-hidden-");
}

// The exposure-time row takes the shutter's place and follows the same rule, so the whole table
// runs once for each of them with one expected value for both.
TEST_F(HomeCamera, RowsAreDisabledWhileRecordingExceptTheShutterOfARedCamera)
{
    struct Case {
        Texts values;
        bool frameRate, shutter, exposureIndex, nd, whiteBalance, play;   // disabled
    };
    // A red camera keeps its shutter enabled in Run but not in PreRec. Playing back disables the
    // first four rows and leaves white balance and the play key. In the last case empty lists
    // disable their rows, and for white balance a list of one entry is already too short.
    const Case cases[] = {
        { {}, false, false, false, false, false, false },
        { { "CamState=" + std::to_string(state::Run) }, true, true, false, false, false, true },
        { { "CamState=" + std::to_string(state::Run), "CamType=" + std::to_string(type::RedLink) }, true, false, false, false, false,
          true },
        { { "CamState=" + std::to_string(state::PreRec) }, true, true, true, false, false, false },
        { { "CamState=" + std::to_string(state::PreRec), "CamType=" + std::to_string(type::RedLink) }, true, true, true, false, false,
          false },
        { { "CamState=" + std::to_string(state::Playback) }, true, true, true, true, false, false },
        { { "CamSpeedListSize=0", "CamShutterListSize=0", "CamExposureIndexListSize=0", "CamNdFilterListSize=0",
            "CamWhiteBalanceListSize=1" },
          true, true, true, true, true, false },
    };
    for (bool exposureTime : { false, true }) {
        for (const Case& c : cases) {
            SCOPED_TRACE((c.values.empty() ? "standby" : c.values.front()) + (exposureTime ? ", exposure time" : ""));
            SetUp();
            set({ std::string("CamExposureTimeValid=") + (exposureTime ? "1" : "0") });
            set(c.values);
            EXPECT_EQ(disabled(page::frameRate), c.frameRate);
            // The row that is hidden at the moment is not checked, as its state has no effect on
            // the user.
            EXPECT_EQ(disabled(exposureTime ? page::exposureTime : page::shutter), c.shutter);
            EXPECT_EQ(disabled(page::exposureIndex), c.exposureIndex);
            EXPECT_EQ(disabled(page::ndFilter), c.nd);
            EXPECT_EQ(disabled(page::whiteBalance), c.whiteBalance);
            EXPECT_EQ(disabled(page::play), c.play);
            // Together with the next check this demands that exactly one of the two rows is
            // visible.
            EXPECT_NE(shown(page::shutter), exposureTime);
            EXPECT_EQ(shown(page::exposureTime), exposureTime);
        }
    }

    // A selected row that becomes unselectable hands the selection on: to the next row, at the end to
    // the previous one; a row selectable again keeps it.
    SetUp();
    selectRow(0);
    set({ "CamState=" + std::to_string(state::Run) });
    // Rows 0 and 1 are disabled by recording and row 2 is hidden without a valid exposure time,
    // which makes row 3 the next one.
    EXPECT_EQ(selected(), 3);
    set({ "CamState=" + std::to_string(state::Standby) });
    // Row 0 is selectable again, but the selection does not jump back to it.
    EXPECT_EQ(selected(), 3);
    selectRow(5);
    set({ "CamWhiteBalanceListSize=1" });
    // Row 5 is the last, so there is no next row and the selection goes up to 4.
    EXPECT_EQ(selected(), 4);
    set({ "CamWhiteBalanceListSize=5", "CamExposureTimeValid=1" });
    // Row 2 can be selected here because the exposure time was made valid just before.
    selectRow(2);
    set({ "CamExposureTimeValid=0" });
    EXPECT_EQ(selected(), 3) << "a hidden row hands on as a disabled one does";

    // While recording the joystick skips the frame rate and the shutter, both ways, and stops at the ends.
    SetUp();
    selectRow(5);
    set({ "CamState=" + std::to_string(state::Run) });
    // Six steps are more than the list needs: from row 5 the selection passes 4, reaches 3 and has
    // to stay there.
    for (int i = 0; i < 6; ++i)
        post(GuiEvents::Event_JoystickUp);
    EXPECT_EQ(selected(), 3);
    post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(), 4);

    // With every row disabled nothing moves and nothing opens.
    set({ "CamExposureIndexListSize=0", "CamNdFilterListSize=0", "CamWhiteBalanceListSize=0" });
    // Recording has already taken rows 0 and 1, row 2 is hidden, and the empty lists take 3 to 5.
    // Both ways of opening an editor are tried after the two moves.
    post(GuiEvents::Event_JoystickUp);
    post(GuiEvents::Event_JoystickDown);
    post(GuiEvents::Event_SelectCurrentEvent);
    post(GuiEvents::Event_JoystickRight);
    expect({ "EditVariable_Local=0", "page=Home_Camera" }, "all disabled");
    EXPECT_TRUE(posted->take().empty());
}

// The code in EditVariable_Local tells the list editor which value it edits. The page itself stays
// Home_Camera, and the editor is requested by an event.
TEST_F(HomeCamera, SelectingARowOpensTheListEditorWithItsCodeAndWhiteBalanceItsMenu)
{
    struct Case {
        int row;
        bool exposureTime;
        uint32_t event;   // 0: a tap on the row
        const char* code;
    };
    // The cases mix the select key, the joystick to the right and a tap, so each way of opening is
    // covered at least once.
    const Case cases[] = {
        { 0, false, GuiEvents::Event_SelectCurrentEvent, "29" }, { 1, false, GuiEvents::Event_JoystickRight, "26" },
        { 2, true, GuiEvents::Event_SelectCurrentEvent, "27" },  { 3, false, 0, "30" },
        { 4, false, GuiEvents::Event_JoystickRight, "31" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SetUp();
        set({ std::string("CamExposureTimeValid=") + (c.exposureTime ? "1" : "0") });
        if (c.event) {
            selectRow(c.row);
            post(c.event);
        } else {
            // Another row is selected first, so the tap has to find row 3 by its position.
            selectRow(0);
            // The hidden exposure-time row takes no room: row 3 is the third shown, 34 + 2 * 61 ..
            tap(180, 34 + 2 * 61 + 30);
        }
        // SetUp left LandingPage and JoystickControlsGui at 0, so both values here come from the
        // selection.
        expect({ std::string("EditVariable_Local=") + c.code, "page=Home_Camera", "JoystickControlsGui=true",
                 "LandingPage=1" },
               "selected");
        // The exact list also rules out a second request for the same editor.
        EXPECT_EQ(posted->take(), Texts { "Event_EditListListShow" });
    }

    SetUp();
    selectRow(5);
    set({ "PreviousPage=1" });
    // White balance changes the page instead of asking for the list editor, hence the untouched
    // EditVariable_Local and the empty event list below.
    post(GuiEvents::Event_SelectCurrentEvent);
    expect({ "page=Menu_White_Balance", "EditVariable_Local=0", "PreviousPage=0" }, "white balance");
    EXPECT_TRUE(posted->take().empty());
}

// A key and a tap on its caption must do the same, and neither may act while the camera lacks the
// function or the caption is disabled.
TEST_F(HomeCamera, SoftKeysActOnlyWhileTheirCaptionsShowAndAreEnabled)
{
    struct Case {
        Texts values;
        uint32_t event;   // the key, or its caption tapped when tapX is set
        int tapX, tapY;
        Texts after;
    };
    const std::string sony = "CamType=" + std::to_string(type::SonyRemote);
    // An unchanged page is the expected result for a key without function, for example the lower
    // left one with no user buttons. The lower right key opens the clip list, or for SonyVeniceIP
    // the page without one, and the two playback flags have to match the page.
    const Case cases[] = {
        { {}, GuiEvents::Event_ButtonSoftULPressed, 0, 0, { "EditVariable_Local=48", "page=Home_Camera" } },
        { {}, GuiEvents::Event_ButtonSoftULPressed, 30, 15, { "EditVariable_Local=48", "page=Home_Camera" } },
        { { "CamType=" + std::to_string(type::RedLink) }, GuiEvents::Event_ButtonSoftULPressed, 0, 0,
          { "EditVariable_Local=0", "page=Home_Camera" } },
        { {}, GuiEvents::Event_ButtonSoftURPressed, 0, 0, { "page=Menu_SDI" } },
        { { sony }, GuiEvents::Event_ButtonSoftURPressed, 0, 0, { "page=Home_Camera" } },
        { {}, GuiEvents::Event_ButtonSoftLLPressed, 30, 385, { "page=Menu_Cam_User_Buttons" } },
        { { "CamUserButtonsNumber=0" }, GuiEvents::Event_ButtonSoftLLPressed, 0, 0, { "page=Home_Camera" } },
        { { "CamType=" + std::to_string(type::URSACine) }, GuiEvents::Event_ButtonSoftLLPressed, 0, 0, { "page=Home_Camera" } },
        { {}, GuiEvents::Event_ButtonSoftLRPressed, 210, 385,
          { "page=Menu_Cliplist", "PlaybackModeActive=true", "PlaybackNoCliplistModeActive=false" } },
        { { "CamType=" + std::to_string(type::SonyVeniceIP) }, GuiEvents::Event_ButtonSoftLRPressed, 0, 0,
          { "page=Menu_Playback_No_Cliplist", "PlaybackModeActive=true", "PlaybackNoCliplistModeActive=true" } },
        { { "CamState=" + std::to_string(state::Run) }, GuiEvents::Event_ButtonSoftLRPressed, 210, 385,
          { "page=Home_Camera", "PlaybackModeActive=false" } },
        { {}, GuiEvents::Event_ButtonSoftPagePressed, 0, 0, { "page=Menu_Root" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.event) + (c.tapX ? " tapped" : "") + (c.values.empty() ? "" : " " + c.values[0]));
        SetUp();
        set(c.values);
        // A tapX of 0 means the key event itself is posted; for a tap the event number just labels
        // the trace.
        if (c.tapX)
            tap(c.tapX, c.tapY);
        else
            post(c.event);
        expect(c.after, "key");
    }
}

TEST_F(HomeCamera, CameraDataLostOrARemoteCameraPlayingBackLeavesThePage)
{
    set({ "CamDataAvailable=2" });
    // The value 2 leaves the page in the same way as the 0 tested next.
    expect({ "page=Home_QXW" }, "camera data gone for now");

    open();
    set({ "CamDataAvailable=0" });
    expect({ "page=Home_QXW" }, "camera data lost");

    set({ "CamDataAvailable=1" });
    open();
    set({ "CamState=" + std::to_string(state::Playback) });
    // Camera type 0 is still set here, and its playback must neither change the page nor raise the
    // playback flag.
    expect({ "page=Home_Camera", "PlaybackModeActive=false" }, "another camera plays back");

    set({ "CamState=" + std::to_string(state::Standby), "CamType=" + std::to_string(type::SonyRemote), "PreviousPage=1" });
    set({ "CamState=" + std::to_string(state::Playback) });
    // The camera was put in standby together with the new type, so the change to playback is what
    // triggers the move.
    expect({ "page=Menu_Playback_No_Cliplist", "PlaybackModeActive=true", "PlaybackNoCliplistModeActive=true",
             "PreviousPage=0" },
           "remote camera plays back");

    // Elsewhere the page does not act on either.
    set({ "CamState=" + std::to_string(state::Standby), "PlaybackModeActive=0" });
    manager().setActivePage(&Debug::page);
    cycles();
    set({ "CamState=" + std::to_string(state::Playback), "CamDataAvailable=0" });
    // The flag was reset to 0 before the page change, so "false" shows that neither variable had
    // an effect from here.
    expect({ "page=Debug", "PlaybackModeActive=false" }, "another page");
}

} // namespace
