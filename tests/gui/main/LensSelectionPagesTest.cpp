// The lens selection and diopter pages as the generated model builds them, driven through the GUI
// manager on the faked clock: the diopter page's rows by type and what each opens, the shim and
// power choices, the distance key pad in both unit systems, the favourite pages' rows and use key,
// and the two file browser pages: keys by the entry's state, the use key by file type, the target
// page's copy, move and taps.

#include "HomePageFixture.h"

#include "gen/Pages_gen.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Label.h"

namespace {

// Shared fixture for every test here. Most tests are tables of cases that call SetUp() again at
// the top of each pass, so a case lists only the variables it changes from the baseline below. A
// variable added to a page under test belongs in that baseline too, or a value left by one case
// can reach the next.
class LensSelection : public HomePageFixture {
protected:
    // Runs once for the suite. The four events passed to build() are the same four names that the
    // tables expect back from posted, so a new case that expects another event has to add it here.
    static void SetUpTestSuite()
    {
        build({ GuiEvents::Event_EditEnumShow, GuiEvents::Event_EditOverlayFloatShow, GuiEvents::Event_PopupSymbolShow,
                GuiEvents::Event_EditOverlayShow });
    }
    void SetUp() override
    {
        // The base runs first, so where both write a variable the value below wins. Several
        // baseline values are picked to differ from what a case expects: DiopterShimThickness and
        // DiopterPower start at 1, which no row case writes, and FileBrowserOperationArgument
        // starts as x so that the new folder key can be seen to empty it.
        HomePageFixture::SetUp();
        set({ "GuiDesignIsNightStyle=1", "CamState=0", "UserButtonsActive=0", "EditVariable_Local=0", "DiopterType=0",
              "DiopterName=", "DiopterMatchesLens=1", "DiopterActive=0", "FocusTrackingActive=0", "DiopterFavouriteActive=0",
              "FileBrowserType=0", "SymbolPopup_Local=0", "DisplayUnit=1", "CamUnit=0", "DiopterDistanceEditMajor=0",
              "DiopterDistanceEditMinor=0", "DiopterDistanceEditCommit=0", "DiopterShimThickness=1", "DiopterPower=1",
              "FileBrowserFavouriteList.count=0", "FileBrowserFavouriteHighlightIndex=0", "FileBrowserGuiFunction=0",
              "FileBrowserEntryList.count=0", "FileBrowserHighlightIndex=0", "FileBrowserSelectionVisible=0",
              "FileBrowserSelectionCount=0", "FileBrowserIsFile=0", "FileBrowserIsRoot=0", "FileBrowserIsReadOnly=0",
              "FileBrowserIsInternal=0", "FileBrowserExpandActive=0", "FileBrowserCollapseActive=0",
              "FileBrowserFavouriteActive=0", "FileBrowserSelectActive=0", "FileBrowserFunction=0", "FileBrowserOperation=0",
              "FileBrowserOperationStart=0", "FileBrowserOperationArgument=x", "FileBrowserFilter=0", "CustomRingAction=0",
              "CustomRingExportSelected=0", "RingFileUploadStart=0", "RingProgrammingEditingActive=0",
              "CustomRingActionStart=0", "MessageShow=0", "LastCommandResult=0" });
    }

    static void open(Engine::Page& page) { openMenu(page); }
    // Child 0 is the caption of a row. In the browser list child 1 is the mark beside it. The
    // child asked for must be a Label, because the result of the cast is dereferenced directly.
    static const Engine::Label& rowLabel(Engine::List& list, int row, int child = 0)
    {
        return *dynamic_cast<const Engine::Label*>(list.row(row)->child(uint16_t(child)));
    }
    // Returns one flag for each of the first count rows, in list order. Asking for one row more
    // than is expected to show also proves that the row after the last is hidden.
    static std::vector<bool> shownRows(Engine::List& list, int count)
    {
        std::vector<bool> out;
        for (int i = 0; i < count; ++i)
            out.push_back(list.row(i)->isVisibleInTree());
        return out;
    }
    // Browser entries: "text|mark" each.
    static void entries(const Texts& rows)
    {
        // The count goes first and then two columns: index 0 holds the text and index 1 the mark.
        // "┣a.b.tab|☐" as the first entry gives [0][0]=┣a.b.tab and [1][0]=☐.
        Texts a { "FileBrowserEntryList.count=" + std::to_string(rows.size()) };
        for (size_t i = 0; i < rows.size(); ++i) {
            // Without a bar, find gives npos, so substr(0, npos) keeps the whole entry as text.
            // The mark is then written as empty rather than skipped, which clears one left by an
            // earlier list at the same index.
            const size_t bar = rows[i].find('|');
            a.push_back("FileBrowserEntryList[0][" + std::to_string(i) + "]=" + rows[i].substr(0, bar));
            a.push_back("FileBrowserEntryList[1][" + std::to_string(i) + "]=" +
                        (bar == std::string::npos ? "" : rows[i].substr(bar + 1)));
        }
        set(a);
    }
    // Only the entries below the new count are written. An empty list therefore writes just the
    // two counts and leaves the older paths stored beyond them.
    static void favourites(const Texts& paths)
    {
        // As the program of the type writes them: the entries and their count.
        Texts a { "FileBrowserFavouriteList.count=" + std::to_string(paths.size()),
                  "FileBrowserFavouriteListSize=" + std::to_string(paths.size()) };
        for (size_t i = 0; i < paths.size(); ++i)
            a.push_back("FileBrowserFavouriteList[0][" + std::to_string(i) + "]=" + paths[i]);
        set(a);
    }
};

// ---- the diopter page

TEST_F(LensSelection, DiopterRowsAndTheBrowserKeyFollowTheType)
{
    struct Case {
        int type;
        std::vector<bool> rows;   // type, selection, shim, distance, power, compensation, range
        bool browser;
    };
    // Type 0 leaves only the type row. Type 1 adds distance, power, compensation and range, while
    // type 2 adds selection, shim and compensation together with the browser key.
    const Case cases[] = {
        { 0, { true, false, false, false, false, false, false }, false },
        { 1, { true, false, false, true, true, true, true }, false },
        { 2, { true, true, true, false, false, true, false }, true },
    };
    // There is no SetUp() in this loop: only the type changes from pass to pass, and the page is
    // opened again each time with the new type already set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        set({ "DiopterType=" + std::to_string(c.type) });
        open(home_lens_Diopters::page);
        EXPECT_EQ(shownRows(home_lens_Diopters::list, 7), c.rows);
        EXPECT_EQ(home_lens_Diopters::browser.isVisibleInTree(), c.browser);
        // The baseline sets FileBrowserType to 0, so the first pass shows that opening the page
        // writes 4. The later passes show that it stays so.
        expect({ "JoystickControlsGui=true", "EditVariable_Local=0", "FileBrowserType=4" }, "entered");
    }
    EXPECT_TRUE(disabled(home_lens_Diopters::range)) << "the focus range only informs";
}

// Each case opens the diopter page afresh, selects a row if it names one, posts one event and then
// checks the active page, the variables and the posted events.
TEST_F(LensSelection, EachDiopterRowOpensItsPageOrEditor)
{
    struct Case {
        const char* name;
        Texts before;
        int row;          // -1: no row, the event alone
        uint32_t event;   // 0: Event_SelectCurrentEvent on the row
        const char* page;
        Texts after;
        Texts events;
    };
    // The selection row branches on DiopterFavouriteActive: 1 opens the favourite page and 0 the
    // file browser, and both work with browser type 4. The compensation row stays on the page and
    // turns DiopterActive on, unless focus tracking is active. It then stays off and the popup
    // event is posted.
    const Case cases[] = {
        { "type", {}, 0, 0, "home_lens_Diopters", { "EditVariable_Local=101" }, { "Event_EditEnumShow" } },
        { "selection, favourites active", { "DiopterType=2", "DiopterFavouriteActive=1" }, 1, 0,
          "home_lens_Diopter_Favourite", { "FileBrowserType=4" }, {} },
        { "selection, no favourites", { "DiopterType=2" }, 1, 0, "home_lens_File_Browser_Select", { "FileBrowserType=4" }, {} },
        { "shim", { "DiopterType=2" }, 2, 0, "home_lens_Diopter_Shim", {}, {} },
        { "distance", { "DiopterType=1" }, 3, 0, "home_lens_Diopter_Distance_Keypad", {}, {} },
        { "power", { "DiopterType=1" }, 4, 0, "home_lens_Diopter_Power", {}, {} },
        { "compensation", { "DiopterType=1" }, 5, 0, "home_lens_Diopters", { "DiopterActive=true", "SymbolPopup_Local=24" },
          {} },
        { "compensation while focus tracking", { "DiopterType=1", "FocusTrackingActive=1" }, 5, 0, "home_lens_Diopters",
          { "DiopterActive=false", "SymbolPopup_Local=24" }, { "Event_PopupSymbolShow" } },
        { "browser key of a rear diopter", { "DiopterType=2" }, -1, GuiEvents::Event_ButtonSoftLMPressed,
          "home_lens_File_Browser_Select", {}, {} },
        { "no browser key for a front diopter", { "DiopterType=1" }, -1, GuiEvents::Event_ButtonSoftLMPressed,
          "home_lens_Diopters", {}, {} },
        { "the camera's own diopter", {}, -1, GuiEvents::Event_CamDiopterPresentTrue, "Home_QXW", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the baseline, so a type or a focus tracking flag from the case before does not
        // decide which rows this one sees.
        SetUp();
        set(c.before);
        set({ "DiopterName=Rear 1" });
        open(home_lens_Diopters::page);
        // A row of -1 leaves the list alone, because the soft key and camera events do not depend
        // on the highlighted row.
        if (c.row >= 0)
            selectRow(c.row, home_lens_Diopters::list);
        // Zero stands for the ordinary select event, so only cases driven by another event have to
        // name one.
        post(c.event ? c.event : GuiEvents::Event_SelectCurrentEvent);
        cycles();
        // The cases that stay put are as telling as the ones that move: the soft key on a type 1
        // diopter must leave home_lens_Diopters active, since that type has no browser key.
        EXPECT_EQ(active(), c.page);
        expect(c.after, c.name);
        // Compares the whole list of events, so an unexpected extra event fails the case as well
        // as a lacking one.
        EXPECT_EQ(posted->take(), c.events);
    }
    // The camera's diopter empties the history: back has nowhere to go.
    post(GuiEvents::Event_ButtonSoftLLPressed);
    // This depends on the camera case being the last in the table, since the history that case
    // leaves is the one the back key is tried on. Add new cases above it.
    EXPECT_EQ(active(), "Home_QXW");
}

// Covers what the page shows rather than what it opens: whether the compensation row is enabled,
// which check box it carries, the unit after the distance and the colour of the shim value.
TEST_F(LensSelection, TheCompensationRowAndTheValuesFollowTheService)
{
    struct Case {
        Texts values;
        bool disabled, liveBox;
        const char* distance;
        unsigned shimColour;
    };
    // DisplayUnit 1 is metric and adds "cm", 2 is imperial and adds nothing, and 0 follows
    // CamUnit, where 0 is metric and 1 imperial. So 35.5 reads "35.5cm" for units 0 and 0, but
    // "35.5" for 0 and 1. The last two cases name no unit and use the baseline's metric one.
    const Case cases[] = {
        { { "DiopterType=1", "DisplayUnit=1" }, false, true, "35.5cm", 0xffffffff },
        { { "DiopterType=1", "DisplayUnit=0", "CamUnit=0" }, false, true, "35.5cm", 0xffffffff },
        { { "DiopterType=1", "DisplayUnit=0", "CamUnit=1" }, false, true, "35.5", 0xffffffff },
        { { "DiopterType=1", "DisplayUnit=2", "DiopterMatchesLens=0" }, true, false, "35.5", 0xffffffff },
        { { "DiopterType=2", "DiopterName=", "DiopterShimValid=0" }, true, true, "35.5cm", 0xffff8080 },
        { { "DiopterType=2", "DiopterName=Rear 1", "DiopterShimValid=1" }, false, true, "35.5cm", 0xffffffff },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values.front() + " " + c.values.back());
        SetUp();
        set({ "DiopterDistanceString=35.5", "DiopterShimValid=1" });
        set(c.values);
        // The page is opened after both sets of values. The case values come second, so a case can
        // override the valid shim that is set for all of them.
        open(home_lens_Diopters::page);
        EXPECT_EQ(disabled(home_lens_Diopters::compensation), c.disabled);
        // The box and the disabled state are separate. A type 1 diopter that does not match the
        // lens gets the inert box, while a type 2 diopter without a name is disabled and still
        // shows the live one.
        EXPECT_EQ(home_lens_Diopters::liveBox.isVisibleInTree(), c.liveBox);
        // With two booleans, "not equal" means that exactly one of the two boxes is shown, never
        // both and never neither.
        EXPECT_NE(home_lens_Diopters::inertBox.isVisibleInTree(), c.liveBox);
        EXPECT_STREQ(home_lens_Diopters::distanceValue.text(), c.distance);
        EXPECT_EQ(unsigned(home_lens_Diopters::shimValue.foregroundColor()), c.shimColour);
    }
}

// The values of the diopter rows stay whole beside their captions in every language: the caption
// is cut, a gap before the value, rather than drawn under it. The longest distances the key pad
// takes, and a long diopter name.
TEST_F(LensSelection, TheDiopterRowsNeverDrawAValueOverItsCaption)
{
    struct Row {
        const Engine::Label* caption;
        const Engine::Label* value;
    };
    using namespace home_lens_Diopters;
    // Both arrays must keep the same length. The loop below picks one with a conditional
    // expression, which stays an array only when both types match. With different lengths both
    // would decay to pointers and the range-for would not compile.
    const Row front[] = { { &typeName, &typeValue }, { &distanceName, &distanceValue }, { &powerName, &powerValue } };
    const Row rear[] = { { &typeName, &typeValue }, { &selectionName, &selectionValue }, { &shimName, &shimValue } };
    struct Case {
        const char* name;
        Texts values;
        bool rearRows;
    };
    // Each case takes wide texts for its rows, such as 99' 11.99 for an imperial distance, because
    // a short value would leave room for any caption and prove little.
    const Case cases[] = {
        { "metric", { "DiopterType=1", "DisplayUnit=1", "DiopterDistanceString=99.9", "DiopterPower=10" }, false },
        { "imperial", { "DiopterType=1", "DisplayUnit=2", "DiopterDistanceString=99' 11.99", "DiopterPower=10" }, false },
        { "a rear diopter", { "DiopterType=2", "DiopterName=Rear close-up 2", "DiopterShimThickness=2.85" }, true },
    };
    // SetUp above does not write Language, which is why the test sets it back to 0 after the
    // loops. Three cases in four languages make twelve passes.
    for (const char* language : { "0", "1", "2", "3" })
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in language " + language);
            SetUp();
            set({ std::string("Language=") + language });
            set(c.values);
            open(page);
            // The text positions are read only after a frame has been rendered with the language
            // and values of this case.
            manager().render(false);
            for (const Row& r : c.rearRows ? rear : front) {
                SCOPED_TRACE(r.caption->text());
                // A hidden value would make the position checks meaningless, so this is an ASSERT.
                // A failed ASSERT leaves the whole test, not just this row or case.
                ASSERT_TRUE(r.value->isVisibleInTree());
                // One pixel of tolerance is allowed: for a value that starts at x 120, the end of
                // the caption plus the gap may reach 121 but not 122.
                EXPECT_LE(r.caption->textEndX() + Engine::Label::captionGap, r.value->textStartX(painter) + 1)
                    << r.value->text();
                EXPECT_GE(r.value->textStartX(painter), 0) << "the value itself fits the row";
            }
            // The compensation caption keeps clear of its check box, in a smaller font where it must.
            const Engine::Icon& box = liveBox.isVisibleInTree() ? liveBox : inertBox;
            ASSERT_TRUE(compensationName.isVisibleInTree());
            // The image is dereferenced for its width just below, so the test has to stop here
            // when the icon has none.
            ASSERT_NE(box.image(), nullptr);
            // The image is taken as centred in its icon, so its left edge lies further right than
            // the icon's own. An icon at x 200 and 40 wide with an image 20 wide gives 200 + (40 -
            // 20) / 2 = 210.
            const int boxLeft = box.absoluteRect().x + (box.width() - box.image()->width) / 2;
            EXPECT_LE(compensationName.textEndX() + Engine::Label::captionGap, boxLeft) << compensationName.text();
        }
    set({ "Language=0" });
}

// ---- shim and power

TEST_F(LensSelection, ShimAndPowerRowsWriteTheirValueAndGoBack)
{
    struct Case {
        Engine::Page* page;
        Engine::List* list;
        int row;
        const char* variable;
        const char* value;
        const char* text;
    };
    // The shown text and the stored value are formatted differently. Shim rows show two decimals
    // and a unit, so "3.00 mm" writes 3. Power rows show a sign, so "+0.25" writes 0.25. Each
    // expected value differs from the baseline of 1, so a row that wrote nothing would fail.
    const Case cases[] = {
        { &home_lens_Diopter_Shim::page, &home_lens_Diopter_Shim::list, 0, "DiopterShimThickness", "0", "0.00 mm" },
        { &home_lens_Diopter_Shim::page, &home_lens_Diopter_Shim::list, 1, "DiopterShimThickness", "1.85", "1.85 mm" },
        { &home_lens_Diopter_Shim::page, &home_lens_Diopter_Shim::list, 3, "DiopterShimThickness", "3", "3.00 mm" },
        { &home_lens_Diopter_Power::page, &home_lens_Diopter_Power::list, 0, "DiopterPower", "0.25", "+0.25" },
        { &home_lens_Diopter_Power::page, &home_lens_Diopter_Power::list, 1, "DiopterPower", "0.5", "+0.5" },
        { &home_lens_Diopter_Power::page, &home_lens_Diopter_Power::list, 6, "DiopterPower", "4", "+4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        open(*c.page);
        selectRow(c.row, *c.list);
        EXPECT_STREQ(rowLabel(*c.list, c.row).text(), c.text);
        // Joystick right takes the highlighted row here, so this also covers the joystick's way of
        // confirming a choice.
        post(GuiEvents::Event_JoystickRight);
        cycles();
        expect({ std::string(c.variable) + "=" + c.value }, c.text);
        // Taking a value leaves the page by itself: no back key is posted before this check.
        EXPECT_EQ(active(), "Home_Lens");
    }
}

// The custom value is a round trip in two events: a key marks which variable is being edited and
// posts the editor's show event, then the editor's answer comes back. The editor is played by the
// test, which posts that answer itself.
TEST_F(LensSelection, CustomShimAndPowerOpenTheFloatEditorAndFollowItsAnswer)
{
    struct Case {
        const char* name;
        bool power;
        Texts before;   // set once the editor is open
        uint32_t answer;
        const char* page;
        const char* editVariable;
    };
    // Confirming leaves for Home_Lens, while cancelling stays on the page. The two pages treat the
    // marker differently afterwards: the power page clears EditVariable_Local from 102 to 0, and
    // the shim page leaves it at 49. In the last case the marker is changed to 49 while the power
    // page waits, so that page must ignore the answer.
    const Case cases[] = {
        { "shim confirmed", false, {}, GuiEvents::Event_EditConfirmed, "Home_Lens", "49" },
        { "shim cancelled", false, {}, GuiEvents::Event_EditCanceled, "home_lens_Diopter_Shim", "49" },
        { "power confirmed", true, {}, GuiEvents::Event_EditConfirmed, "Home_Lens", "0" },
        { "power cancelled", true, {}, GuiEvents::Event_EditCanceled, "home_lens_Diopter_Power", "0" },
        { "an answer for another value", true, { "EditVariable_Local=49" }, GuiEvents::Event_EditConfirmed,
          "home_lens_Diopter_Power", "49" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.power) {
            open(home_lens_Diopter_Power::page);
            // The power page has its own key for a custom value, so no row is selected first. On
            // the shim page the custom entry is row 4 of the list and is opened with the lower
            // right key.
            post(GuiEvents::Event_ButtonSoftLMPressed);
            expect({ "EditVariable_Local=102" }, "custom power");
        } else {
            open(home_lens_Diopter_Shim::page);
            selectRow(4, home_lens_Diopter_Shim::list);
            post(GuiEvents::Event_ButtonSoftLRPressed);
            expect({ "EditVariable_Local=49" }, "custom shim");
        }
        cycles();
        // Only the last posted event is compared, so others may come before it, but there must be
        // at least one for back() to be valid.
        EXPECT_EQ(posted->take().back(), "Event_EditOverlayFloatShow");
        set(c.before);
        // Posted after the case's own variables, so the page judges the answer by the marker as it
        // stands now and not as it was when the editor opened.
        post(c.answer);
        cycles();
        EXPECT_EQ(active(), c.page);
        expect({ std::string("EditVariable_Local=") + c.editVariable }, "answered");
    }
}

// ---- the distance key pad

TEST_F(LensSelection, TheDistanceKeyPadTypesIntoTheFieldsOfTheDisplayUnit)
{
    // Keys: digits, '.', '<' backspace, '_' the blank key, 'f' / 'i' a tap over the feet / inch
    // field, 'u' the unit key; "set" at the end, "back" leaves. The fields show empty: "set" before
    // any key keeps the distance, and once a key is typed an empty field is nought.
    struct Case {
        const char* name;
        Texts units;
        const char* keys;
        bool set;        // "set" at the end, else "back"
        bool requested;  // the diopter service asked to take the fields
        const char* major;
        const char* minor;
    };
    // Every case starts from 7 and 2. Metric writes only the major field, so its minor stays 2,
    // while an imperial entry writes both and turns an empty field into 0. For "i12.5" the 1 is
    // taken, the 2 is refused because 12 is not below 12, and ".5" follows, which gives 1.5. A
    // refused key still counts as an entry: "f4" commits 0 and 0 rather than keeping 7 and 2.
    const Case cases[] = {
        { "metric 12.5", { "DisplayUnit=1" }, "12.5", true, true, "12.5", "2" },
        { "metric by the camera's unit", { "DisplayUnit=0", "CamUnit=0" }, "45", true, true, "45", "2" },
        { "metric backspace", { "DisplayUnit=1" }, "12<3", true, true, "13", "2" },
        { "metric one decimal only", { "DisplayUnit=1" }, "3.55", true, true, "3.5", "2" },
        { "set at once keeps the distance", { "DisplayUnit=1" }, "", true, false, "7", "2" },
        { "imperial set at once keeps the distance", { "DisplayUnit=2" }, "", true, false, "7", "2" },
        { "a key typed and erased is an entry", { "DisplayUnit=1" }, "5<", true, true, "0", "2" },
        { "feet alone: no inches", { "DisplayUnit=2" }, "f3", true, true, "3", "0" },
        { "back writes nothing", { "DisplayUnit=1" }, "12", false, false, "7", "2" },
        { "imperial 3 ft 6 in", { "DisplayUnit=2" }, "f3i6", true, true, "3", "6" },
        { "imperial by the camera's unit", { "DisplayUnit=0", "CamUnit=1" }, "f2i6", true, true, "2", "6" },
        { "inches with two decimals", { "DisplayUnit=2" }, "i3.55", true, true, "0", "3.55" },
        { "the unit key swaps the fields", { "DisplayUnit=2" }, "2_u5", true, true, "2", "5" },
        // The feet field is the active one on entry: a digit typed at once is feet.
        { "a digit at once is feet", { "DisplayUnit=2" }, "3", true, true, "3", "0" },
        { "a digit at once is feet by the camera's unit", { "DisplayUnit=0", "CamUnit=1" }, "2", true, true, "2", "0" },
        // A digit past the fields' limits is refused: 99.9 cm, 3 ft (about as far) and inches below 12.
        { "metric refuses a third whole digit", { "DisplayUnit=1" }, "99999999", true, true, "99", "2" },
        { "metric to its limit", { "DisplayUnit=1" }, "99.99", true, true, "99.9", "2" },
        { "feet to 3", { "DisplayUnit=2" }, "f3", true, true, "3", "0" },
        { "feet refuse 4", { "DisplayUnit=2" }, "f4", true, true, "0", "0" },
        { "feet refuse a second digit", { "DisplayUnit=2" }, "f12", true, true, "1", "0" },
        { "inches below 12", { "DisplayUnit=2" }, "i12.5", true, true, "0", "1.5" },
        { "inches to 11.99", { "DisplayUnit=2" }, "i11.999", true, true, "0", "11.99" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        set({ "DiopterDistanceEditMajor=7", "DiopterDistanceEditMinor=2" });
        set(c.units);
        open(home_lens_Diopter_Distance_Keypad::page);
        // The toggle is false on entry, which makes feet the active field. The cases that type a
        // digit without tapping a field first depend on it.
        expect({ "DiopterDistanceInchToggle=false", "JoystickControlsGui=true" }, "entered");
        for (const char* k = c.keys; *k; ++k) {
            // The pad's keys: three columns of 78 px from x 40, four rows of 39 px from y 213.
            const std::string digits = "123456789";
            // The index of the digit gives its place in the grid. For '5' it is 4, so column 4 % 3
            // = 1 and row 4 / 3 = 1, and the tap lands at 40 + 78 = 118 and 213 + 39 = 252.
            const size_t at = digits.find(*k);
            // 0 is not in the digit string because it sits in the middle of the bottom row, at 213
            // + 3 * 39 = 330. '.' and '_' tap the same spot at the bottom left: it is a decimal
            // point on one pad and a blank key on the other, so the two characters only make the
            // tables readable.
            if (at != std::string::npos)
                tap(40 + 78 * int(at % 3), 213 + 39 * int(at / 3));
            else if (*k == '0')
                tap(118, 330);
            else if (*k == '.' || *k == '_')
                tap(40, 330);
            else if (*k == '<')
                tap(196, 330);
            else if (*k == 'f')
                tap(60, 100);
            else if (*k == 'i')
                tap(180, 100);
            else if (*k == 'u')
                post(GuiEvents::Event_ButtonSoftLMPressed);
        }
        post(c.set ? GuiEvents::Event_ButtonSoftLRPressed : GuiEvents::Event_ButtonSoftLLPressed);
        cycles();
        // Both keys end on the same page, so it is the commit flag and the two fields below that
        // tell "set" from "back".
        EXPECT_EQ(active(), "Home_Lens");
        expect({ std::string("DiopterDistanceEditMajor=") + c.major, std::string("DiopterDistanceEditMinor=") + c.minor,
                 std::string("DiopterDistanceEditCommit=") + (c.requested ? "true" : "false") },
               c.name);
    }
}

// Checks first which of the two field layouts and which pad are shown, then types one digit with
// the joystick to see that it reaches the field those imply.
TEST_F(LensSelection, TheDistanceFieldsPadsAndUnitKeyFollowTheUnitAndTheToggle)
{
    struct Case {
        Texts units;
        bool inchActive;   // a tap over the inch field after entry
        bool metric, wholePad, decimalPad;
        const char* unitKey;   // "" when hidden
        unsigned feetColour, inchColour;
    };
    // The field with colour 0xffffff80 is the active one. Feet get the pad without a decimal
    // point, while inches and metric get the one with it. The second case taps where the inch
    // field would be in metric: the toggle and the colours change, but the layout stays metric and
    // the unit key stays hidden.
    const Case cases[] = {
        { { "DisplayUnit=1" }, false, true, false, true, "", 0xffffff80, 0xffffffff },
        { { "DisplayUnit=0", "CamUnit=0" }, true, true, false, true, "", 0xffffffff, 0xffffff80 },
        { { "DisplayUnit=2" }, false, false, true, false, "feet", 0xffffff80, 0xffffffff },
        { { "DisplayUnit=2" }, true, false, false, true, "inch", 0xffffffff, 0xffffff80 },
        { { "DisplayUnit=0", "CamUnit=1" }, false, false, true, false, "feet", 0xffffff80, 0xffffffff },
    };
    using namespace home_lens_Diopter_Distance_Keypad;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units.back() + (c.inchActive ? " inches" : " feet"));
        SetUp();
        set(c.units);
        open(page);
        if (c.inchActive)
            tap(180, 100);
        EXPECT_EQ(metric.isVisibleInTree(), c.metric);
        EXPECT_EQ(unitLabel.isVisibleInTree(), c.metric);
        // The feet field and its mark are shown exactly when the metric field is not.
        EXPECT_NE(feet.isVisibleInTree(), c.metric);
        EXPECT_NE(feetMark.isVisibleInTree(), c.metric);
        EXPECT_EQ(wholeArea.isVisibleInTree(), c.wholePad);
        EXPECT_EQ(decimalArea.isVisibleInTree(), c.decimalPad);
        // A hidden key counts as an empty text, so one column of the table covers both visibility
        // and wording. The std::string on the right makes this compare characters instead of
        // pointers.
        EXPECT_EQ(unit.isVisibleInTree() ? unit.text() : "", std::string(c.unitKey));
        EXPECT_EQ(unsigned(feet.foregroundColor()), c.feetColour);
        EXPECT_EQ(unsigned(inch.foregroundColor()), c.inchColour);
        // The joystick moves the keys of the pad shown (laid out by a drawn frame): right, then
        // select types a 2.
        frame();
        post(GuiEvents::Event_JoystickRight);
        post(GuiEvents::Event_SelectCurrentEvent);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        cycles();
        // Metric has one field, so the 2 lands in the major value even when the toggle is on
        // inches. In imperial it follows the toggle, and the field left empty is committed as 0.
        expect({ std::string("DiopterDistanceEditMajor=") + (c.metric || !c.inchActive ? "2" : "0"),
                 std::string("DiopterDistanceEditMinor=") + (c.metric || !c.inchActive ? "0" : "2") },
               "typed by the joystick");
    }
}

// ---- favourites

TEST_F(LensSelection, FavouriteRowsShowTheFileNamesOfTheList)
{
    struct Case {
        const char* path;
        const char* text;
    };
    // The text is what stands between the last slash and the last dot, so "a.b.tab" gives "a.b". A
    // name without a dot, or with nothing after it, gives an empty text, yet its row is still
    // shown and still counts in the list.
    const Case cases[] = {
        { "/home/root/MVR/Prime35.tab", "Prime35" },
        { "/media/usb/KOVA/x/MVR/a.b.tab", "a.b" },
        { "/home/root/MVR/nodot", "" },
        { "/home/root/MVR/ends.", "" },
        { "", "" },
    };
    Texts paths;
    for (const Case& c : cases)
        paths.push_back(c.path);
    favourites(paths);
    set({ "LensFileFavouriteFolderDisplay=Internal/MVR" });
    open(home_lens_Favourite::page);
    const int count = int(std::size(cases));
    // The round brackets make a vector of count true flags. The one false added after it stands
    // for the first row past the list, which must be hidden.
    std::vector<bool> shown(size_t(count), true);
    shown.push_back(false);
    EXPECT_EQ(shownRows(home_lens_Favourite::list, count + 1), shown);
    for (int i = 0; i < count; ++i)
        EXPECT_STREQ(rowLabel(home_lens_Favourite::list, i).text(), cases[i].text) << cases[i].path;
    EXPECT_STREQ(home_lens_Favourite::titleLabel.text(), "Internal/MVR ★");
    // Eight steps are more than the four from row 0 to row 4, so the highlight must come to rest
    // on the last filled row.
    for (int i = 0; i < 8; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(home_lens_Favourite::list), count - 1) << "no wrap, hidden rows skipped";

    // The diopters' favourites are titled by the folder's display text too, not its path.
    set({ "DiopterFavouriteFolder=/home/root/DIOPTERS/sub", "DiopterFavouriteFolderDisplay=Internal/sub" });
    open(home_lens_Diopter_Favourite::page);
    EXPECT_STREQ(home_lens_Diopter_Favourite::titleLabel.text(), "Internal/sub ★");
}

// The use key does not open the file itself: it commits the highlighted index and a browser
// function, 1 for lens files and 3 for diopters, and moves to the page that goes with it.
TEST_F(LensSelection, TheFavouriteUseKeyAsksTheBrowserOfItsType)
{
    struct Case {
        const char* name;
        Engine::Page* page;
        const Engine::List* list;
        int favourites, row;
        const char* entered;   // the index committed on entry
        const char* after;     // the page after the use key
        Texts written;
    };
    const Case cases[] = {
        { "lens", &home_lens_Favourite::page, &home_lens_Favourite::list, 3, 1, "0", "Menu_Lens_File_List",
          { "FileBrowserType=1", "FileBrowserFavouriteHighlightIndex=1", "FileBrowserGuiFunction=1" } },
        { "diopter", &home_lens_Diopter_Favourite::page, &home_lens_Diopter_Favourite::list, 3, 2, "0", "Home_Lens",
          { "FileBrowserFavouriteHighlightIndex=2", "FileBrowserGuiFunction=3" } },
        // Nothing to use: the key is greyed and deaf.
        { "diopter, empty list", &home_lens_Diopter_Favourite::page, &home_lens_Diopter_Favourite::list, 0, -1, "-1",
          "home_lens_Diopter_Favourite", { "FileBrowserFavouriteHighlightIndex=-1", "FileBrowserGuiFunction=0" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The round brackets make this a list of that many equal paths, and of none for 0. Equal
        // paths are enough because the checks look at indexes only.
        favourites(Texts(size_t(c.favourites), "/home/root/DIOPTERS/r.dpt"));
        // The list keeps its row from the visit before: row 0 first.
        open(*c.page);
        // The first visit puts the highlight on row 0 and the second shows the index committed on
        // entry. Without them a row kept from an earlier visit could be committed instead of the 0
        // the case expects. The empty list has no row to select and commits -1.
        if (c.row > 0) {
            selectRow(0, *c.list);
            open(*c.page);
        }
        // FileBrowserHighlightIndex must still be 0: the favourite pages commit their row to an
        // index of their own and leave the one of the browser alone.
        expect({ std::string("FileBrowserFavouriteHighlightIndex=") + c.entered, "FileBrowserHighlightIndex=0",
                 std::string("FileBrowserType=") + (c.page == &home_lens_Favourite::page ? "1" : "4") },
               "entered");
        if (c.row >= 0)
            selectRow(c.row, *c.list);
        // Joystick right does the work of the use key. On the empty list it must do nothing, so
        // the function stays 0 and the page stays open.
        post(GuiEvents::Event_JoystickRight);
        cycles();
        EXPECT_EQ(active(), c.after);
        expect(c.written, c.name);
    }
    // A revisit highlights the row of the last visit and commits it.
    open(home_lens_Favourite::page);
    // The last case left an empty list, so six entries are needed before row 5 exists. Opening the
    // page once more must then commit 5 and not go back to 0.
    favourites(Texts(6, "/home/root/MVR/x.tab"));
    selectRow(5, home_lens_Favourite::list);
    open(home_lens_Favourite::page);
    expect({ "FileBrowserFavouriteHighlightIndex=5" }, "revisited");
}

// ---- the file browser select page

TEST_F(LensSelection, TheUseKeyByFileTypeAndRingAction)
{
    struct Case {
        Texts state;
        const char* text;
        const char* page;
        Texts written;
    };
    // The ring variables as they stand at the baseline, for the cases where the use key must not
    // touch them.
    const Texts none { "RingFileUploadStart=false", "RingProgrammingEditingActive=false", "CustomRingActionStart=false",
                       "MessageShow=0" };
    // Types 1, 3 and 4 each have one wording and one target page, while type 2 takes its wording
    // from CustomRingAction. For type 2 the place of the file matters too. With action 3 an
    // internal file opens the programming page, but an external one stays in the browser and shows
    // message 19. With action 1 an external file stays there with no message.
    const Case cases[] = {
        { { "FileBrowserType=1" }, "edit/use", "Menu_Lens_File_List", none },
        { { "FileBrowserType=4" }, "use", "home_lens_Diopters", none },
        { { "FileBrowserType=3" }, "load", "home_lens_File_Browser_Select", none },
        { { "FileBrowserType=2", "CustomRingAction=3", "FileBrowserIsInternal=1" }, "edit",
          "ring_programming_Ring_Programming_Knob_Direction",
          { "RingFileUploadStart=false", "RingProgrammingEditingActive=true", "CustomRingActionStart=true", "MessageShow=0" } },
        { { "FileBrowserType=2", "CustomRingAction=3", "FileBrowserIsInternal=0" }, "edit", "home_lens_File_Browser_Select",
          { "RingFileUploadStart=false", "RingProgrammingEditingActive=true", "CustomRingActionStart=true", "MessageShow=19" } },
        { { "FileBrowserType=2", "CustomRingAction=4", "FileBrowserIsInternal=1" }, "use",
          "ring_programming_Ring_Export_Configure",
          { "RingFileUploadStart=false", "RingProgrammingEditingActive=true", "CustomRingActionStart=true", "MessageShow=0" } },
        { { "FileBrowserType=2", "CustomRingAction=6", "FileBrowserIsInternal=1" }, "save", "Menu_Custom_Ring_File", none },
        { { "FileBrowserType=2", "CustomRingAction=5", "FileBrowserIsInternal=1", "CustomRingExportSelected=1" }, "flash",
          "home_lens_File_Browser_Select",
          { "RingFileUploadStart=true", "RingProgrammingEditingActive=false", "CustomRingActionStart=false", "MessageShow=0" } },
        { { "FileBrowserType=2", "CustomRingAction=1", "FileBrowserIsInternal=1" }, "edit/use", "Menu_Custom_Ring_File", none },
        { { "FileBrowserType=2", "CustomRingAction=1", "FileBrowserIsInternal=0" }, "edit/use",
          "home_lens_File_Browser_Select", none },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.front() + " " + c.state.back());
        SetUp();
        entries({ "▸Internal", "┣Prime 35.tab" });
        open(home_lens_File_Browser_Select::page);
        set(c.state);
        selectRow(1, home_lens_File_Browser_Select::list);
        set({ "FileBrowserIsFile=1", "FileBrowserGuiFunction=0" });
        // The key is shown because the entry was marked as a file just above. The function was
        // also put back to 0 there, so the 2 expected further down can only come from the key
        // press.
        EXPECT_TRUE(home_lens_File_Browser_Select::use.isVisibleInTree());
        EXPECT_STREQ(home_lens_File_Browser_Select::use.text(), c.text);
        post(GuiEvents::Event_ButtonSoftLRPressed);
        cycles();
        EXPECT_EQ(active(), c.page);
        // The committed row and function 2 are the same for every type and action, including the
        // cases that stay on the page. Only the extra values and the next page differ.
        expect({ "FileBrowserHighlightIndex=1", "FileBrowserGuiFunction=2" }, "used");
        expect(c.written, "used");
    }
}

// Several labels share one key position and at most one is meant to show there, depending on the
// state of the entry and on whether selection mode is on.
TEST_F(LensSelection, TheSelectPageKeysFollowTheHighlightedEntry)
{
    // The labels shown at the upper left, upper middle, lower middle and lower right, each as
    // text, text! when disabled, or "" for none.
    struct Case {
        Texts state;
        const char* upperLeft;
        const char* upperMiddle;
        const char* lowerMiddle;
        const char* lowerRight;
    };
    // A root entry disables only rename, while a read-only one disables add dir as well. In
    // selection mode erase and cut/copy take those places and stay disabled until something is
    // selected. There the lower right key reads "select" or "deselect" by FileBrowserSelectActive,
    // even when the entry is a file that would otherwise offer the use key.
    const Case cases[] = {
        { { "FileBrowserIsRoot=1", "FileBrowserExpandActive=1" }, "rename!", "add dir", "expand", "" },
        { { "FileBrowserIsReadOnly=1", "FileBrowserIsFile=1", "FileBrowserCollapseActive=1" }, "rename!", "add dir!",
          "collapse", "edit/use" },
        { { "FileBrowserFavouriteActive=1", "FileBrowserCollapseActive=1" }, "rename", "add dir", "collapse", "favorite" },
        { { "FileBrowserSelectionVisible=1", "FileBrowserSelectActive=1", "FileBrowserIsFile=1" }, "erase!", "cut/copy!", "",
          "select" },
        { { "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=2" }, "erase", "cut/copy", "", "deselect" },
    };
    // Returns the text of the first visible label in the group, so the order of the arrays below
    // decides if two were visible at once. A group with nothing visible gives an empty string, and
    // a disabled rename key gives "rename!".
    auto shown = [](const Engine::Label* const* labels, int count) {
        for (int i = 0; i < count; ++i)
            if (labels[i]->isVisibleInTree())
                return std::string(labels[i]->text()) + (labels[i]->isDisabledInTree() ? "!" : "");
        return std::string();
    };
    namespace S = home_lens_File_Browser_Select;
    const Engine::Label* upperLeft[] = { &S::rename, &S::erase };
    const Engine::Label* upperMiddle[] = { &S::addFolder, &S::cutCopy };
    const Engine::Label* lowerMiddle[] = { &S::expand };
    const Engine::Label* lowerRight[] = { &S::use, &S::select, &S::favourite };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state.front());
        SetUp();
        // The page is opened on the baseline and the state is set afterwards, so the keys have to
        // follow a change while the page is showing, not only on entry.
        open(S::page);
        set(c.state);
        EXPECT_EQ(shown(upperLeft, 2), c.upperLeft);
        EXPECT_EQ(shown(upperMiddle, 2), c.upperMiddle);
        EXPECT_EQ(shown(lowerMiddle, 1), c.lowerMiddle);
        EXPECT_EQ(shown(lowerRight, 3), c.lowerRight);
        EXPECT_TRUE(S::mode.isVisibleInTree());
    }
}

// Rename, erase and new folder each take two steps: the key only opens an editor or a question,
// and a second event, posted here by the test, starts the operation.
TEST_F(LensSelection, TheSelectPageKeysRequestTheirFunctionOrOperation)
{
    struct Case {
        const char* name;
        Texts state;
        uint32_t event;
        const char* page;
        Texts written;
        Texts events;
    };
    using namespace GuiEvents;
    // Rename writes operation 6 when its key is pressed and 5 when it is confirmed. Erase shows
    // message 11 first and writes operation 3 on the answer, but only if something is selected.
    // The ways out, back by joystick, the user button and the page key, all write function 3, and
    // those starting in selection mode end it too. The camera's diopter event closes the page only
    // while browser type 4 is set.
    const Case cases[] = {
        { "entry", {}, 0, "home_lens_File_Browser_Select",
          { "FileBrowserFilter=0", "FileBrowserFunction=5", "JoystickControlsGui=true" }, {} },
        { "rename", {}, Event_ButtonSoftULPressed, "home_lens_File_Browser_Select",
          { "FileBrowserOperation=6", "FileBrowserOperationStart=true", "EditVariable_Local=71" }, { "Event_EditOverlayShow" } },
        { "rename confirmed", {}, Event_FileBrowserRename, "home_lens_File_Browser_Select",
          { "FileBrowserOperation=5", "FileBrowserOperationStart=true" }, {} },
        { "rename cancelled", { "LastCommandResult=2" }, Event_EditCanceled, "home_lens_File_Browser_Select",
          { "LastCommandResult=0" }, {} },
        { "rename on a root does nothing", { "FileBrowserIsRoot=1" }, Event_ButtonSoftULPressed,
          "home_lens_File_Browser_Select", { "FileBrowserOperation=0", "EditVariable_Local=0" }, {} },
        { "erase asks first", { "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1" }, Event_ButtonSoftULPressed,
          "home_lens_File_Browser_Select", { "MessageShow=11", "FileBrowserOperation=0" }, {} },
        { "erase confirmed", { "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1" }, Event_FileBrowserDeleteFile,
          "home_lens_File_Browser_Select", { "FileBrowserOperation=3", "FileBrowserOperationStart=true" }, {} },
        { "erase with nothing selected", { "FileBrowserSelectionVisible=1" }, Event_FileBrowserDeleteFile,
          "home_lens_File_Browser_Select", { "FileBrowserOperation=0" }, {} },
        { "new folder", {}, Event_ButtonSoftUMPressed, "home_lens_File_Browser_Select",
          { "FileBrowserOperationArgument=", "EditVariable_Local=70" }, { "Event_EditOverlayShow" } },
        { "new folder confirmed", {}, Event_FileBrowserMakeDirectory, "home_lens_File_Browser_Select",
          { "FileBrowserOperation=4", "FileBrowserOperationStart=true" }, {} },
        { "cut/copy", { "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1" }, Event_ButtonSoftUMPressed,
          "home_lens_File_Browser_Target", {}, {} },
        { "mode", {}, Event_ButtonSoftURPressed, "home_lens_File_Browser_Select", { "FileBrowserSelectionVisible=true" }, {} },
        { "expand", { "FileBrowserExpandActive=1" }, Event_ButtonSoftLMPressed, "home_lens_File_Browser_Select",
          { "FileBrowserFunction=4" }, {} },
        { "joystick right on a folder", { "FileBrowserExpandActive=1" }, Event_JoystickRight, "home_lens_File_Browser_Select",
          { "FileBrowserFunction=7" }, {} },
        { "joystick left collapses", { "FileBrowserCollapseActive=1" }, Event_JoystickLeft, "home_lens_File_Browser_Select",
          { "FileBrowserFunction=6" }, {} },
        { "joystick left on a closed root goes back", { "FileBrowserSelectionVisible=1" }, Event_JoystickLeft, "Home_Lens",
          { "FileBrowserFunction=3", "FileBrowserSelectionVisible=false" }, {} },
        { "select toggles", { "FileBrowserSelectionVisible=1" }, Event_ButtonSoftLRPressed, "home_lens_File_Browser_Select",
          { "FileBrowserFunction=1" }, {} },
        { "favourite", { "FileBrowserFavouriteActive=1" }, Event_ButtonSoftLRPressed, "home_lens_File_Browser_Select",
          { "FileBrowserFunction=8" }, {} },
        { "user button 2 goes back", {}, Event_ButtonSoftUser2Pressed, "Home_Lens", { "FileBrowserFunction=3" }, {} },
        { "page key", { "FileBrowserSelectionVisible=1" }, Event_ButtonSoftPagePressed, "Home_QXW",
          { "FileBrowserFunction=3", "FileBrowserSelectionVisible=false" }, {} },
        { "a diopter of the camera while diopters are browsed", { "FileBrowserType=4" }, Event_CamDiopterPresentTrue,
          "Home_QXW", {}, {} },
        { "a diopter of the camera while lens files are browsed", {}, Event_CamDiopterPresentTrue,
          "home_lens_File_Browser_Select", {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // A root, a folder and a file inside it, so the page has a filled list to work on. What
        // the highlighted entry is comes from the flags in each case, not from these texts.
        entries({ "▸Internal", "┣▸Set 2.1", "┃┣a.b.tab" });
        set({ "FileBrowserFilter=1" });
        open(home_lens_File_Browser_Select::page);
        set(c.state);
        // Event 0 marks the case that checks what opening the page wrote. Entry writes function 5,
        // so the other cases clear it first, and any function they find then comes from their own
        // event.
        if (c.event) {
            set({ "FileBrowserFunction=0" });
            post(c.event);
            cycles();
        }
        EXPECT_EQ(active(), c.page);
        expect(c.written, c.name);
        EXPECT_EQ(posted->take(), c.events);
    }
}

// The browser cuts names by other rules than the favourite pages: here a name without an extension
// stays whole instead of turning empty.
TEST_F(LensSelection, TheBrowserRowsShowTheEntriesWithoutTheirLastExtension)
{
    struct Case {
        const char* entry;
        const char* name;
    };
    // The last dot and what follows are cut, for folders as well as files, so "┣▸Set 2.1" shows as
    // "┣▸Set 2" and "┣a..b" as "┣a.". The text stays whole when the dot is its first character,
    // when nothing follows the dot, or when a space or colon comes after it, as in "┣Zoom 2.x y".
    const Case cases[] = {
        { "┣a.b.tab|☐", "┣a.b" }, { "┣▸Set 2.1|★", "┣▸Set 2" }, { "┣.tab", "┣" }, { ".tab", ".tab" },
        { "┣▸Archive.old", "┣▸Archive" }, { "┣Prime 35", "┣Prime 35" }, { "┣a..b", "┣a." }, { "┣Zoom.", "┣Zoom." },
        { "┣Zoom 2.x y", "┣Zoom 2.x y" }, { "┣Zoom:2.x:y", "┣Zoom:2.x:y" }, { "", "" },
    };
    Texts rows;
    for (const Case& c : cases)
        rows.push_back(c.entry);
    entries(rows);
    open(home_lens_File_Browser_Select::page);
    const int count = int(std::size(cases));
    for (int i = 0; i < count; ++i)
        EXPECT_STREQ(rowLabel(home_lens_File_Browser_Select::list, i).text(), cases[i].name) << cases[i].entry;
    EXPECT_STREQ(rowLabel(home_lens_File_Browser_Select::list, 0, 1).text(), "☐");
    EXPECT_STREQ(rowLabel(home_lens_File_Browser_Select::list, 1, 1).text(), "★");
    // The list has eleven entries, the last with an empty text. That one still counts as a row, so
    // the first hidden row is the one at index count.
    EXPECT_FALSE(home_lens_File_Browser_Select::list.row(count)->isVisibleInTree());
    // The library's answer moves the highlight to the row it names; down and up stop at the ends.
    set({ "FileBrowserHighlightIndex=4" });
    // Setting the index alone is not what is tested: the finished event is what makes the list
    // take over row 4.
    post(GuiEvents::Event_FileBrowserFunctionFinished);
    EXPECT_EQ(selected(home_lens_File_Browser_Select::list), 4);
    // Ten steps are more than the six from row 4 to the last row, 10, so the extra ones must
    // neither wrap round nor run past the end.
    for (int i = 0; i < 10; ++i)
        post(GuiEvents::Event_JoystickDown);
    EXPECT_EQ(selected(home_lens_File_Browser_Select::list), count - 1);
    expect({ "FileBrowserHighlightIndex=" + std::to_string(count - 1) }, "each move committed");
}

// A folder's rows going away restore the list's selection once, not once for each row: hundreds of
// selection events would fill the event ring ahead of the next touch.
TEST_F(LensSelection, RowsThatGoAskTheBrowserListForItsSelectionOnce)
{
    // Starting with 256 rows and going down to 3 hides 253 at once, so one event for each hidden
    // row would be plain to see in the queue.
    entries(Texts(256, "┣Lens.lens"));
    open(home_lens_File_Browser_Select::page);
    ASSERT_TRUE(home_lens_File_Browser_Select::list.select(9));
    cycles();
    // The queue must be empty before the count is changed, or events left from the selection would
    // be counted against the limit below.
    ASSERT_EQ(manager().queuedEventCount(), 0u);
    std::string error;
    // Written straight to render, so that the queue can be read before cycles() has handled it.
    // Reading it after that call would say nothing about how many events had been queued.
    ASSERT_TRUE(render->set("FileBrowserEntryList.count=3", error)) << error;
    EXPECT_LE(manager().queuedEventCount(), 2u);
    cycles();
    // Row 9 was selected and only rows 0 to 2 remain, so the selection falls back to 2 and not to
    // the top of the list.
    EXPECT_EQ(selected(home_lens_File_Browser_Select::list), 2) << "the nearest row that stays";
    EXPECT_FALSE(home_lens_File_Browser_Select::list.row(3)->isVisibleInTree());
}

// ---- the target page

TEST_F(LensSelection, TheTargetPageCopiesOrMovesIntoTheHighlightedFolder)
{
    struct Case {
        const char* name;
        Texts state;
        int tapY;         // 0: the event instead
        uint32_t event;
        const char* page;
        Texts written;
    };
    using namespace GuiEvents;
    // Rows of 20 px from y 34: row 1 at 54..73; three rows end at y 94.
    const Case cases[] = {
        { "copy key", {}, 0, Event_ButtonSoftLRPressed, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=1", "FileBrowserOperationStart=true", "FileBrowserHighlightIndex=1" } },
        { "move key", {}, 0, Event_ButtonSoftURPressed, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=2", "FileBrowserOperationStart=true", "FileBrowserHighlightIndex=1" } },
        { "a tap on a row copies into it", {}, 84, 0, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=1", "FileBrowserOperationStart=true", "FileBrowserHighlightIndex=2" } },
        { "a tap on the highlighted row copies into it", {}, 64, 0, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=1", "FileBrowserOperationStart=true", "FileBrowserHighlightIndex=1" } },
        { "a tap below the last row does nothing", {}, 200, 0, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=0", "FileBrowserOperationStart=false", "FileBrowserHighlightIndex=1" } },
        { "the command started goes back", { "FileBrowserOperation=1" }, 0, Event_LastCommandResultChanged,
          "home_lens_File_Browser_Select", {} },
        { "a result of another operation stays", { "FileBrowserOperation=4" }, 0, Event_LastCommandResultChanged,
          "home_lens_File_Browser_Target", {} },
        { "new folder confirmed", {}, 0, Event_FileBrowserMakeDirectory, "home_lens_File_Browser_Target",
          { "FileBrowserOperation=4", "FileBrowserOperationStart=true" } },
        { "back cancels", { "FileBrowserSelectionVisible=1" }, 0, Event_ButtonSoftLLPressed, "home_lens_File_Browser_Select",
          { "FileBrowserSelectionVisible=false", "FileBrowserOperation=0", "FileBrowserFunction=5" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        entries({ "▸Internal", "┣▸Clips", "┣▸Old" });
        set({ "FileBrowserType=1", "FileBrowserSelectionVisible=1", "FileBrowserSelectionCount=1" });
        // The target page is reached through the cut/copy key of the select page, which needs
        // selection mode and a selected entry. Coming this way also puts the select page behind
        // it, which is where the cases that go back expect to land.
        open(home_lens_File_Browser_Select::page);
        post(GuiEvents::Event_ButtonSoftUMPressed);
        cycles();
        ASSERT_EQ(active(), "home_lens_File_Browser_Target");
        // The target page sets the filter to 1 on entry, while the select page sets it to 0. The
        // cases that return expect function 5, the same one the select page requests when it
        // opens.
        expect({ "FileBrowserFilter=1" }, "entered");
        // The list keeps its row between visits: to the top, then one down.
        for (int i = 0; i < 3; ++i)
            post(GuiEvents::Event_JoystickUp);
        // With three rows, three steps up reach row 0 from anywhere, and this one step down makes
        // row 1 the start of each case. That is the index 1 the key cases expect.
        post(GuiEvents::Event_JoystickDown);
        set(c.state);
        // A tap picks its row by height: y 84 gives (84 - 34) / 20 = row 2 and y 64 gives row 1,
        // which is already highlighted and must still copy. At y 200 the tap is below the third
        // row's end at 94, so no operation may start and the highlight must stay.
        if (c.tapY)
            tap(100, c.tapY);
        else
            post(c.event);
        cycles();
        EXPECT_EQ(active(), c.page);
        expect(c.written, c.name);
    }
}

} // namespace
