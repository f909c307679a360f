// Every cell that shows a camera's value, on every page but the camera page (which has its own
// table), as the generated model builds them on the engine's faked clock: with a camera that
// reports nothing, by night and by day, no cell shows a number, a unit or a time; with a camera
// that reports the cell's value, the cell shows it.

#include "EventRecorder.h"
#include "FakeClock.h"
#include "GuiVariableText.h"
#include "PageRender.h"
#include "PageTestSteps.h"

#include "gen/Enums.h"
#include "gen/Pages_gen.h"

#include "widget-engine/GuiManager.h"
#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"
#include "widget-engine/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class CameraValueCells : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startPageSuite(render, posted, {}); }

    static void set(const Texts& assignments) { setGuiVariables(*render, assignments); }
    static void enter(Engine::Page& page)
    {
        Engine::GuiManager::instance().setActivePage(&page);
        FakeClock::cycles();
        posted->take();
    }
    // The label's text while it shows, else nothing.
    static std::string shown(const Engine::Label& label) { return label.isVisibleInTree() ? label.text() : ""; }

    static PageRender* render;
    static EventRecorder* posted;
};

PageRender* CameraValueCells::render = nullptr;
EventRecorder* CameraValueCells::posted = nullptr;

// A camera on the link that reports none of its values: what the camera link stores for them.
const Texts nothingReported = {
    "CamDataAvailable=1", "CamType=1", "CamState=10", "CamSupply[1][0]=0", "CamSupplyUnit0=0", "CamFootage=0",
    "CamSpeedAct=0", "CamShutterAct=0", "CamExposureTimeValid=0", "CamExposureTimeAct=0", "CamExposureIndexAct=",
    "CamNdFilterAct=0", "CamWhiteBalanceAct=0", "CamWhiteBalanceTintAct=0", "CamFocusDistanceMeter=0",
    "CamFocusDistanceFeet=0", "CamFocusDistanceInch=0", "CamTStopString=", "CamTStopFull=", "CamTStopPart=0",
    "CamTStopPrecision=0", "CamFocalLength=0",
    // Where the main page shows the camera's values: its cell, its lower cells, metres.
    "MultiSegmentAssignment=1", "DisplayBelowMain=0", "DisplayBottomLeft=2", "DisplayBottomRight=3", "DisplayUnit=1",
    "ManualTStop=0", "ManualFocalLength=0", "DiopterWarningActive=0", "SimpleQXW=0", "ScreenSaverActive=0",
    "DisplayMain=0",
};

struct Cell {
    const char* name;
    Engine::Page* page;
    const Engine::Label* label;
    // Where the page shows the cell (the main value block's panel), beside the settings above.
    Texts place;
    // The camera's report of the cell's value, and what the cell then shows.
    Texts reported;
    const char* text;
};

const Cell cells[] = {
    { "main page, camera state", &Home_QXW::page, &Home_QXW::camStateLabel, {}, { "CamState=1" }, "REC" },
    { "main page, supply value", &Home_QXW::page, &Home_QXW::supplyValue, {}, { "CamSupply[1][0]=12.5" }, "12.5" },
    { "main page, supply unit", &Home_QXW::page, &Home_QXW::supplyUnit, {}, { "CamSupply[1][0]=12.5" }, "V" },
    { "main page, supply in percent", &Home_QXW::page, &Home_QXW::supplyUnit,
      {}, { "CamSupply[1][0]=80", "CamSupplyUnit0=1" }, "%" },
    { "main page, supply in minutes", &Home_QXW::page, &Home_QXW::supplyValue,
      {}, { "CamSupply[1][0]=95", "CamSupplyUnit0=2" }, "95" },
    { "main page, media time", &Home_QXW::page, &Home_QXW::mediaTime, {}, { "CamFootage=3725" }, "01:02:05" },
    { "main page, ND", &Home_QXW::page, &Home_QXW::ndValue, {}, { "CamNdFilterAct=1.2" }, "1.2" },
    { "main page, shutter", &Home_QXW::page, &Home_QXW::shutterValue, {}, { "CamShutterAct=172.8" }, "172.8" },
    { "main page, exposure time", &Home_QXW::page, &Home_QXW::exposureValue,
      {}, { "CamExposureTimeValid=1", "CamExposureTimeAct=50" }, "1/50" },
    { "main page, exposure index", &Home_QXW::page, &Home_QXW::eiValue, {}, { "CamExposureIndexAct=800" }, "800" },
    { "main page, frame rate", &Home_QXW::page, &Home_QXW::fpsValue, {}, { "CamSpeedAct=23.976" }, "23.976" },
    { "main page, focus distance", &Home_QXW::page, &Home_QXW::metreValue, { "DisplayMain=1" }, { "CamFocusDistanceMeter=2.5" }, "2.50" },
    { "main page, focus distance in feet", &Home_QXW::page, &Home_QXW::feetValue,
      { "DisplayMain=1", "DisplayUnit=2" }, { "CamFocusDistanceFeet=8", "CamFocusDistanceInch=2" }, "8" },
    { "main page, T-stop", &Home_QXW::page, &Home_QXW::tStopWhole,
      { "DisplayMain=2" }, { "CamTStopString=2.8", "CamTStopFull=2.8" }, "2.8" },
    { "main page, focal length", &Home_QXW::page, &Home_QXW::focalLength, { "DisplayMain=3" }, { "CamFocalLength=35" }, "35.0" },
    { "main page, lower focal length", &Home_QXW::page, &Home_QXW::camFocal, {}, { "CamFocalLength=135" }, "135" },
    { "white balance menu, temperature", &Menu_White_Balance::page, &Menu_White_Balance::temperatureValue,
      {}, { "CamWhiteBalanceAct=5600" }, "5600 K" },
    { "white balance menu, tint", &Menu_White_Balance::page, &Menu_White_Balance::tintValue,
      {}, { "CamWhiteBalanceAct=5600", "CamWhiteBalanceTintAct=-3" }, "-3.0" },
    { "distance page, T-stop", &Menu_VXJ::page, &Menu_VXJ::tStop, {}, { "CamTStopString=T2.8" }, "T2.8" },
    { "distance page, focal length", &Menu_VXJ::page, &Menu_VXJ::focal, {}, { "CamFocalLength=35" }, "35.0" },
};

// A value no camera gave shows as nothing: no digit, unit or time separator.
bool showsAValue(const std::string& text)
{
    return text.find_first_of("0123456789:%VK") != std::string::npos;
}

TEST_F(CameraValueCells, ACellShowsOnlyWhatTheCameraReported)
{
    for (bool night : { true, false }) {
        for (const Cell& c : cells) {
            SCOPED_TRACE(std::string(c.name) + (night ? ", night" : ", day"));
            set({ night ? "GuiDesignIsNightStyle=1" : "GuiDesignIsNightStyle=0" });
            set(nothingReported);
            set(c.place);
            enter(*c.page);
            for (const Cell& other : cells) {
                if (other.page == c.page) {
                    EXPECT_FALSE(showsAValue(shown(*other.label))) << other.name << ": " << shown(*other.label);
                }
            }
            set(c.reported);
            EXPECT_EQ(shown(*c.label), c.text);
        }
    }
}

// A caption shows only beside its value: without footage the media rows show nothing at all,
// not a lone "Media".
TEST_F(CameraValueCells, ACaptionShowsOnlyWithItsValue)
{
    struct Caption {
        const char* name;
        Engine::Page* page;
        const Engine::Label* label;
    };
    const Caption captions[] = {
        { "main page, media", &Home_QXW::page, &Home_QXW::mediaCaption },
        { "camera page, media", &Home_Camera::page, &Home_Camera::mediaTitle },
    };
    for (bool night : { true, false }) {
        for (const Caption& c : captions) {
            SCOPED_TRACE(std::string(c.name) + (night ? ", night" : ", day"));
            set({ night ? "GuiDesignIsNightStyle=1" : "GuiDesignIsNightStyle=0" });
            set(nothingReported);
            enter(*c.page);
            EXPECT_EQ(shown(*c.label), "");
            set({ "CamFootage=3725" });
            EXPECT_NE(shown(*c.label), "");
        }
    }
}

// The battery on the main page's status row and on the distance page: a voltage or charge
// nobody measured (NaN, -1) shows the dash, never the empty battery or a number.
TEST_F(CameraValueCells, AnUnknownBatteryShowsTheDash)
{
    struct Place {
        const char* name;
        Engine::Page* page;
        const Engine::Icon* icon;
        const Engine::Label* percent;
        const Engine::Label* dash;
    };
    const Place places[] = {
        { "main page", &Home_QXW::page, &Home_QXW::batteryIcon, &Home_QXW::battPercent, &Home_QXW::battUnknown },
        { "distance page", &Menu_VXJ::page, &Menu_VXJ::battery, &Menu_VXJ::percentage, &Menu_VXJ::percentUnknown },
    };
    struct Case {
        const char* name;
        Texts values;
        bool icon;
        bool percent;
        bool dash;
    };
    const Case cases[] = {
        { "plain pack, voltage known", { "PowerState=2", "VoltageBattery=7.5" }, true, false, false },
        { "plain pack, voltage unknown", { "PowerState=2", "VoltageBattery=nan" }, false, false, true },
        { "smart pack, charge known", { "PowerState=1", "BattPercent=87", "VoltageBattery=nan" }, false, true, false },
        { "smart pack, charge unknown", { "PowerState=1", "BattPercent=-1" }, false, false, true },
        { "external supply, voltage unknown", { "PowerState=3", "VoltageBattery=nan" }, false, false, false },
    };
    for (bool night : { true, false }) {
        for (const Place& p : places) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(p.name) + ", " + c.name + (night ? ", night" : ", day"));
                set({ night ? "GuiDesignIsNightStyle=1" : "GuiDesignIsNightStyle=0", "BattPercent=50", "VoltageBattery=7.5" });
                set(c.values);
                enter(*p.page);
                EXPECT_EQ(p.icon->isVisibleInTree(), c.icon);
                EXPECT_EQ(p.percent->isVisibleInTree(), c.percent);
                EXPECT_EQ(shown(*p.dash), c.dash ? "-" : "");
            }
        }
    }
}

} // namespace
