// The key pad reached by touch and by key actions, the actions that drive widgets and edits,
// the modifiers that move variable changes into widget properties, lists that follow an array
// variable, and the mappings that copy a list's selection to and from a variable.

#include "InputEditSupport.h"

#include "widget-engine/Fonts.h"
#include "widget-engine/Icon.h"
#include "widget-engine/KeyPad.h"
#include "widget-engine/Label.h"
#include "widget-engine/List.h"
#include "widget-engine/Modifiers.h"
#include "widget-engine/NumberEdit.h"
#include "widget-engine/WidgetActions.h"

#include <string>

using namespace Engine;
using namespace EngineTest;

namespace {

// The result keeps the pointers it is given, so the widget descriptor and the template label must
// outlive it. The tests hold them as members or locals declared earlier.
EditWidget::Descriptor editOf(const Widget::Descriptor* widget, uint8_t style, Label* templateLabel = nullptr)
{
    return EditWidget::Descriptor { widget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, templateLabel, style,
                                    0, 0, 0 };
}

// The numeric pad of the GUI: three keys a row, then ".", 0 and backspace.
const KeyPad::Key numericKeys[] = {
    { '1', nullptr }, { '2', nullptr }, { '3', nullptr }, { '\n', nullptr }, { '4', nullptr },
    { '5', nullptr }, { '6', nullptr }, { '\n', nullptr }, { '7', nullptr }, { '8', nullptr },
    { '9', nullptr }, { '\n', nullptr }, { '.', nullptr }, { '0', nullptr }, { 8, "<" },
};
// The 15 counts the three row ends as well as the twelve keys. Cursor values are indexes into this
// array, so '4' is at 4, not at 3, and backspace is at 14.
const KeyPad::Layout numericLayout[] = { { numericKeys, 15 } };

// A key pad with the chain of descriptors it needs. Members are built in the order they are
// declared, and the later ones hold addresses of the earlier ones, so the order matters: the
// template label, then the widget and edit descriptors, then the pad itself. A copied Pad would
// still point into the one it was copied from.
struct Pad {
    explicit Pad(const KeyPad::Layout* layouts = numericLayout, int height = 300)
        : widget(boxAt(0, 0, 200, int16_t(height)))
        , edit(editOf(&widget, 0, &key))
        , descriptor { &edit, 0, 0, 0, layouts, 1 }
    {
    }
    // The side of a key: the template's line height and margins.
    int unit() const { return font16.lineHeight() + 2 * keyWidget.innerMargin; }
    // The font has to stay the one unit() measures. With another font here the touch points worked
    // out from unit() would no longer fall in the middle of the keys.
    Widget::Descriptor keyWidget { boxAt(0, 0, 20, 20, &font16, 2) };
    Label::Descriptor keyDescriptor { &keyWidget, 0, nullptr, 0, 0, false };
    Label key { keyDescriptor };
    Widget::Descriptor widget;
    EditWidget::Descriptor edit;
    KeyPad::Descriptor descriptor;
    KeyPad pad { descriptor };
};

// A whole-number editor bound to a variable (or to none) through its converter.
struct WholeNumber {
    // The body runs once the members below exist, so the converter and the edit can be joined
    // here. With a null variable the converter is left unbound, which is enough for an edit that
    // just has to take the focus.
    explicit WholeNumber(ScalarVariable<int>* variable, int16_t y = 0)
        : widget(boxAt(0, y, 100, 20))
        , edit(editOf(&widget, NumberEdit::Whole))
    {
        // The edit is made known before the variable, the same order as in the test that types
        // into a float entry.
        converter.setOwner(&number);
        if (variable)
            converter.setVariable(variable);
    }
    Widget::Descriptor widget;
    EditWidget::Descriptor edit;
    NumberEdit::IntegerConverter converter;
    NumberEdit::Descriptor descriptor { &edit, &converter, 0, 0, 0 };
    NumberEdit number { descriptor };
};

// One page with room for a single child, shared by the tests that go through show(). Tests that
// need two widgets or a second page hand over their own arrays.
class KeyPads : public GuiFixture {
protected:
    // Makes the widget the sole child of the page, then enters the page and renders once. Row
    // counts, touches and the message about too many rows are checked after this call. A test that
    // builds a widget per loop pass calls it in each pass, as the pointer from the pass before is
    // no longer valid.
    void show(Widget* widget)
    {
        children[0] = widget;
        page.setChildren(children, 1);
        gui.setActivePage(&page);
        gui.processEvents();
        gui.render(false);
    }
    // Press and release at the same point, in page coordinates. The pads here sit at 0, 0, so
    // these are pad coordinates too. No events are processed in between: the tests read the cursor
    // straight after.
    void tap(int x, int y)
    {
        gui.handleTouch(TouchPoint { x, y, TouchPoint::Touch, 0 });
        gui.handleTouch(TouchPoint { x, y, TouchPoint::Release, 0 });
    }
    Page page { pageDescriptor("Pad") };
    Widget* children[1] {};
};

} // namespace

// Cursor 13 is '0' in the second column, so one step down with wrap lands on '2' at the top of
// that column. selectNext and selectPrevious go round at the ends even when passed false, from 14
// to 0 and back, whereas navigate with false stops at the edge.
TEST_F(KeyPads, TheNumericPadDrawsFourRowsOfThreeKeys)
{
    Pad p;
    show(&p.pad);
    EXPECT_EQ(p.pad.rowCount(), 4);
    p.pad.setCursor(2);
    p.pad.navigate(1, 0, false);
    EXPECT_EQ(p.pad.currentCharacter(), '3') << "the last key of a row stays";
    p.pad.setCursor(13);
    p.pad.navigate(0, 1, true);
    EXPECT_EQ(p.pad.currentCharacter(), '2') << "below the bottom row comes the top row";
    p.pad.setCursor(2);
    p.pad.selectNext(false);
    EXPECT_EQ(p.pad.cursor(), 4) << "the row end is passed over";
    p.pad.setCursor(14);
    p.pad.selectNext(false);
    EXPECT_EQ(p.pad.cursor(), 0);
    p.pad.selectPrevious(false);
    EXPECT_EQ(p.pad.cursor(), 14);
    p.pad.selectPrevious(false);
    EXPECT_EQ(p.pad.cursor(), 13);
}

// Reaches the same key in two ways and compares both with the expected code. Column 2, row 3 is
// touched at 2u + u/2, 3u + u/2, and is also reached from '1' by two steps right and three down:
// both must give backspace, code 8.
TEST_F(KeyPads, TouchAndNavigationReachTheSameKey)
{
    const struct {
        int column, row; // of the key touched in its middle
        int columns, lines; // navigated from the first key
        char code;
    } cases[] = {
        { 0, 0, 0, 0, '1' }, { 1, 1, 1, 1, '5' }, { 2, 2, 2, 2, '9' },
        { 0, 3, 0, 3, '.' }, { 1, 3, 1, 3, '0' }, { 2, 3, 2, 3, 8 },
    };
    for (const auto& c : cases) {
        Pad p;
        show(&p.pad);
        const int u = p.unit();
        tap(c.column * u + u / 2, c.row * u + u / 2);
        // Read before the cursor is put back to 0, as the navigation below replaces what the touch
        // selected.
        const char touched = p.pad.currentCharacter();
        p.pad.setCursor(0);
        p.pad.navigate(c.columns, c.lines, false);
        EXPECT_EQ(touched, c.code) << c.column << "," << c.row;
        EXPECT_EQ(p.pad.currentCharacter(), c.code) << c.columns << "," << c.lines;
    }
}

TEST_F(KeyPads, ATouchOutsideTheKeysClearsTheCursorAndTypesNothing)
{
    Pad p;
    show(&p.pad);
    const int u = p.unit();
    // The first point lies below the fourth row, the second to the right of the third column.
    for (const auto& [x, y] : { std::pair { u / 2, 4 * u + u / 2 }, std::pair { 3 * u + u / 2, u / 2 } }) {
        p.pad.setCursor(0);
        // Processing and rendering clear what setCursor marked as dirty. Without this the dirty
        // check after the tap would pass whether or not the tap caused a redraw.
        gui.processEvents();
        gui.render(false);
        ASSERT_FALSE(page.isDirty());
        tap(x, y);
        EXPECT_EQ(p.pad.cursor(), -1) << x << "," << y;
        EXPECT_TRUE(page.isDirty()) << "the key that was selected is drawn unselected";
        EXPECT_EQ(p.pad.currentCharacter(), 0);
    }
    Widget::Descriptor w = boxAt(0, 0, 100, 20);
    EditWidget::Descriptor e = editOf(&w, EditWidget::InlineNumber);
    NumberEdit::Descriptor d { &e, nullptr, 0, 0, 2 };
    NumberEdit entry(d);
    // The cursor is still -1 from the last tap, so the pad reports character 0 and the insertion
    // must be refused.
    EditInsertCharacter insert(&entry, &p.pad);
    EXPECT_FALSE(insert.execute());
}

// The pad and the entry don't know each other: a tap or a navigation just moves the pad's cursor,
// and the insert action then takes the character under it. The text grows as 4, 42, 42., 42.5,
// loses the 5 to backspace and ends as 42.7.
TEST_F(KeyPads, KeysTypedIntoANumberEntry)
{
    Pad p;
    show(&p.pad);
    RangedVariable<float> variable(0.f, 0.f, 100.f);
    Widget::Descriptor w = boxAt(0, 0, 100, 20);
    EditWidget::Descriptor e = editOf(&w, EditWidget::InlineNumber);
    NumberEdit::FloatConverter converter;
    NumberEdit::Descriptor d { &e, &converter, 0, 0, 0 };
    NumberEdit entry(d);
    entry.setFormat("0.2");
    converter.setOwner(&entry);
    converter.setVariable(&variable);
    EditClearString clear(&entry);
    EditInsertCharacter insert(&entry, &p.pad);
    KeypadNavigate right(&p.pad, 1, 0, false);
    EditCommit commit(&entry);
    // The entry starts with the variable's value, so the text is emptied before the first key, or
    // the digits would join what is there.
    clear.execute();
    const int u = p.unit();
    // 4 by touch, 2 by the keys, ".", 5, then the backspace key and 7.
    tap(u / 2, u + u / 2);
    EXPECT_TRUE(insert.execute());
    p.pad.setCursor(0);
    right.execute();
    EXPECT_TRUE(insert.execute());
    for (auto [column, row] : { std::pair { 0, 3 }, std::pair { 1, 1 }, std::pair { 2, 3 }, std::pair { 0, 2 } }) {
        tap(column * u + u / 2, row * u + u / 2);
        EXPECT_TRUE(insert.execute());
    }
    char text[32];
    // Checking the text before the commit tells a wrong keystroke from a wrong conversion into the
    // variable.
    entry.formatValue(text, sizeof text);
    EXPECT_STREQ(text, "42.7");
    EXPECT_TRUE(commit.execute());
    EXPECT_FLOAT_EQ(variable.value(), 42.7f);
}

TEST_F(KeyPads, MoreThanEightRowsAreCutWithAMessage)
{
    // Even entries are letters and odd ones row ends, so the 20 entries make ten rows of one key,
    // 'a' to 'j', two more than the pad keeps.
    static KeyPad::Key keys[20];
    for (int i = 0; i < 20; ++i)
        keys[i] = KeyPad::Key { i % 2 ? '\n' : char('a' + i / 2), nullptr };
    static const KeyPad::Layout tall[] = { { keys, 20 } };
    Pad p(tall, 470);
    // Taken before show(), because the message is written while the pad is first shown.
    const size_t mark = LogFile::mark();
    show(&p.pad);
    EXPECT_NE(LogFile::since(mark).find("Number of lines too large (8); increase MAX_LINES."), std::string::npos);
    EXPECT_EQ(p.pad.rowCount(), 8);
}

// ---- Actions ---------------------------------------------------------------------------------

TEST_F(KeyPads, SelectionMovesOnAListAndAnEditWidget)
{
    Widget::Descriptor lw = boxAt(0, 0, 100, 60);
    EditWidget::Descriptor le = editOf(&lw, EditWidget::PlainList);
    List::Descriptor ld { &le, nullptr, 0 };
    List list(ld);
    TestWidget a("a", 0, 0, 100, 20), b("b", 0, 0, 100, 20), c("c", 0, 0, 100, 20);
    Widget* rows[] = { &a, &b, &c };
    list.setItems(rows, 3);
    show(&list);

    list.select(0);
    // Without wrap there is nothing before row 0, so the action answers false and the selection
    // stays.
    WidgetSelectPrevious previous(&list, false);
    EXPECT_FALSE(previous.execute());
    EXPECT_EQ(list.selectedIndex(), 0);
    list.select(2);
    WidgetMoveSelection forwardWrap(true, &list, true);
    EXPECT_TRUE(forwardWrap.execute());
    EXPECT_EQ(list.selectedIndex(), 0);
    EXPECT_STREQ(forwardWrap.typeName(), "WidgetMoveSelection");

    WidgetSelectIndex beyond(&list, 7);
    EXPECT_TRUE(beyond.execute()) << "a list always answers true";
    TestWidget plain("plain", 0, 0, 10, 10);
    WidgetSelectIndex onPlain(&plain, 1);
    EXPECT_FALSE(onPlain.execute());
    // No mapping is set on the list, so there is no row to look up: the action still answers true
    // and leaves row 1 selected.
    ListSelectFromMappingVar unmapped(&list, 0);
    list.select(1);
    EXPECT_TRUE(unmapped.execute());
    EXPECT_EQ(list.selectedIndex(), 1);
}

// Follows one value through the edit, which is limited to -10 to 10: 5 + 3 = 8, then 8 + 3 = 11
// passes the maximum and wraps to -10, negated 10, minus 1 is 9. The commit writes 9 to the
// variable and makes it the rollback value as well.
TEST_F(KeyPads, EditActionsForwardToTheEdit)
{
    RangedVariable<int> variable(5, -10, 10);
    WholeNumber edit(&variable);
    NumberEdit& number = edit.number;
    number.setFocus(true);

    EditUp up(&number, 3);
    EditDown down(&number, 1);
    EditNegate negate(&number);
    EditCommit commit(&number);
    EditRollback rollback(&number);
    EditReset reset(&number);
    EXPECT_TRUE(up.execute());
    EXPECT_EQ(number.value(), 8);
    up.setFlag(Action::Wrap, true);
    EXPECT_TRUE(up.execute());
    EXPECT_EQ(number.value(), -10) << "wrap passes on to the edit";
    EXPECT_TRUE(negate.execute());
    EXPECT_TRUE(down.execute());
    EXPECT_EQ(number.value(), 9);
    EXPECT_TRUE(commit.execute());
    EXPECT_EQ(variable.value(), 9);
    EXPECT_EQ(number.rollbackValue(), 9);
    up.setFlag(Action::Wrap, false);
    // The outcome of this step isn't checked. It just moves the edit away from the committed 9, so
    // that the rollback has something to undo.
    up.execute();
    EXPECT_TRUE(rollback.execute());
    EXPECT_EQ(number.value(), 9);

    // A reset reloads while the widget is edited; only with SetRollback does the rollback follow.
    variable.setValue(2);
    EXPECT_EQ(number.value(), 9);
    EXPECT_TRUE(reset.execute());
    EXPECT_EQ(number.value(), 2);
    EXPECT_EQ(number.rollbackValue(), 9);
    reset.setFlag(Action::SetRollback, true);
    reset.execute();
    EXPECT_EQ(number.rollbackValue(), 2);
}

// A closed editor gives up the focus: a change made elsewhere afterwards is not rolled back when
// another widget takes the focus, and clearing a widget without the focus is refused.
TEST_F(KeyPads, ClearingTheFocusLeavesNothingToRollBack)
{
    RangedVariable<int> variable(5, -10, 10);
    WholeNumber edit(&variable);
    WholeNumber otherEdit(nullptr, 30);
    NumberEdit& number = edit.number;
    NumberEdit& other = otherEdit.number;
    // Both edits have to be on the active page, so that giving the focus to one takes it from the
    // other.
    Widget* both[] = { &number, &other };
    page.setChildren(both, 2);
    gui.setActivePage(&page);

    WidgetSetFocus focus(&number);
    WidgetClearFocus clear(&number);
    WidgetSetFocus focusOther(&other);
    ASSERT_TRUE(focus.execute());
    // Makes 5 the rollback value. It is the value that comes back at the end of this test.
    EditCommit(&number).execute();
    EXPECT_TRUE(clear.execute());
    EXPECT_FALSE(number.hasFocus());
    EXPECT_FALSE(clear.execute()) << "no focus to take";
    variable.setValue(7);
    ASSERT_TRUE(focusOther.execute());
    EXPECT_EQ(variable.value(), 7);

    // Without the clearing the old rollback value comes back: what the clearing prevents.
    ASSERT_TRUE(focus.execute());
    variable.setValue(-3);
    ASSERT_TRUE(focusOther.execute());
    // The result is 5, not 7: taking the focus a second time did not replace the rollback value
    // with what the variable held by then.
    EXPECT_EQ(variable.value(), 5) << "the rollback value of the last opening";
}

// ---- Modifiers -------------------------------------------------------------------------------

TEST_F(KeyPads, EachModifierKindMovesAVariableChangeIntoAProperty)
{
    EngineTest::BoolVariable flag("Flag", false);
    RangedVariable<int> position(0, 0, 500);
    TestWidget widget("w", 0, 0, 40, 40);
    Icon::Descriptor id { nullptr, nullptr, 0, 0, 0 };
    Widget::Descriptor iw = boxAt(0, 0, 10, 10);
    id.widget = &iw;
    Icon icon(id);
    Image on {}, off {};
    std::vector<std::string> log;
    RecordingAction target(log, "a");

    Modifier<Widget, bool> visible(&widget, &Widget::setVisible, &flag);
    InverseModifier<Widget> enabled(&widget, &Widget::setDisabled, &flag);
    // The third type is the one the setter takes: the variable holds an int, the position is an
    // int16_t, and the modifier converts between them.
    Modifier<Widget, int, int16_t> x(&widget, &Widget::setX, &position);
    Modifier<Action, bool> action(&target, &Action::setEnabled, &flag);
    BoolIconModifier image(&icon, &on, &off, &flag);
    // The modifiers are entered as observers by hand. setValue reaches them through this list, so
    // one left out would never see a change.
    flag.observers = { &visible, &enabled, &action, &image };
    position.observers = { &x };

    // The flag starts false, so beginning with true makes each of the three steps a real change,
    // and both directions are covered.
    for (bool value : { true, false, true }) {
        flag.setValue(value);
        EXPECT_EQ(widget.hasFlag(Object::Visible), value);
        EXPECT_EQ(widget.hasFlag(Object::Disabled), !value) << "the inverse modifier enables on true";
        EXPECT_EQ(target.isEnabled(), value);
        EXPECT_EQ(icon.image(), value ? &on : &off);
    }
    position.setValue(123);
    EXPECT_EQ(widget.x(), 123);
}

namespace {

// An array of rows with a property word each, an int and a text column.
class RowArray : public Engine::ArrayVariable {
public:
    // Row i holds i * 10 in column 0 and "row" with its number in column 1, so row 2 gives 20 and
    // "row2". The loop goes by props because the argument has been moved from.
    explicit RowArray(std::vector<int> properties)
        : props(std::move(properties))
    {
        for (size_t i = 0; i < props.size(); ++i) {
            ints.push_back(std::make_unique<IntVariable>("Id", int(i * 10)));
            texts.push_back(std::make_unique<EngineTest::StringVariable>("Name"));
            texts.back()->text = "row" + std::to_string(i);
        }
    }
    const char* name() const override { return "Rows"; }
    uint8_t* address() const override { return nullptr; }
    unsigned width() const override { return 2; }
    unsigned rowSize() const override { return rows; }
    unsigned columnSize() const override { return 2; }
    // Checked against the property words, not against rows: a row cut off by a smaller rows still
    // reports its word. Past the last word the answer is 0.
    int properties(unsigned row) const override { return row < props.size() ? props[row] : 0; }
    // A null answer is how the array says that the column has another type or that the row isn't
    // held. The modifiers log their message about a missing row on it.
    ScalarVariable<int>* getIntVariable(unsigned column, unsigned row) const override
    {
        return column == 0 && row < rows ? ints[row].get() : nullptr;
    }
    ScalarVariable<float>* getFloatVariable(unsigned, unsigned) const override { return nullptr; }
    Engine::StringVariable* getStringVariable(unsigned column, unsigned row) const override
    {
        return column == 1 && row < rows ? texts[row].get() : nullptr;
    }
    std::vector<int> props;
    // How many rows the array claims to hold; tests change it to let rows come and go. It must not
    // exceed the size of props, since the getters check against it alone before indexing. It is
    // declared after props because its initial value is read from there.
    unsigned rows { unsigned(props.size()) };
    std::vector<std::unique_ptr<IntVariable>> ints;
    std::vector<std::unique_ptr<EngineTest::StringVariable>> texts;
};

// A list of five row widgets. The constructor body runs after the members below are initialised,
// so the list already exists when it is given its items.
struct RowList {
    RowList()
    {
        for (int i = 0; i < 5; ++i) {
            rows.push_back(std::make_unique<TestWidget>("row", 0, 0, 100, 20));
            pointers[i] = rows.back().get();
        }
        list.setItems(pointers, 5);
    }
    Widget::Descriptor widget { boxAt(0, 0, 100, 100) };
    EditWidget::Descriptor edit { editOf(&widget, EditWidget::PlainList) };
    List::Descriptor descriptor { &edit, nullptr, 0 };
    List list { descriptor };
    std::vector<std::unique_ptr<TestWidget>> rows;
    Widget* pointers[5] {};
};

} // namespace

// Bit 1 of a property word shows a row. Bit 2 enables it, or bit 4 when the third bit is used: 5
// is visible but disabled without that option and enabled with it, while 3 is the other way round.
// Rows past the held count are hidden but not disabled, as the 'e' under each '-' of the first
// case shows; a held row with word 0 is both hidden and disabled.
TEST_F(KeyPads, AListFollowsItsArrayAsRowsAppearAndDisappear)
{
    const struct {
        std::vector<int> properties;
        unsigned held;
        bool useThirdBit;
        const char* shown;   // per row widget: v visible, - hidden
        const char* enabled; // e enabled, d disabled
    } cases[] = {
        { { 3, 3, 3, 3, 3 }, 3, false, "vvv--", "eeeee" },
        { { 3, 3, 3, 3, 3 }, 5, false, "vvvvv", "eeeee" },
        { { 5, 5, 1, 0, 3 }, 5, false, "vvv-v", "dddde" },
        { { 5, 5, 1, 0, 3 }, 5, true, "vvv-v", "eeddd" },
        { { 3, 3, 3, 3, 3 }, 0, false, "-----", "eeeee" },
    };
    for (const auto& c : cases) {
        RowList rows;
        show(&rows.list);
        RowArray array(c.properties);
        array.rows = c.held;
        ListModifier modifier(&rows.list, &array, c.useThirdBit);
        // The page has been entered by show(), so the update takes effect at once. On a page not
        // yet entered it would only be armed, as the next test checks.
        modifier.update();
        std::string shown, enabled;
        for (auto& row : rows.rows) {
            shown += row->hasFlag(Object::Visible) ? 'v' : '-';
            enabled += row->hasFlag(Object::Disabled) ? 'd' : 'e';
        }
        EXPECT_EQ(shown, c.shown) << c.held << (c.useThirdBit ? " third bit" : "");
        EXPECT_EQ(enabled, c.enabled) << c.held << (c.useThirdBit ? " third bit" : "");
    }
}

// The array holds 5, then 2, then 4 rows before the page is entered. Row 3 visible rules out an
// update made with 2 rows, and row 4 hidden rules out one made with 5, so the count must have been
// read on entering.
TEST_F(KeyPads, AListModifierOnAPageNotEnteredRunsOnceThePageIsEntered)
{
    RowList rows;
    Page other { pageDescriptor("Other") };
    Widget* onOther[] = { &rows.list };
    other.setChildren(onOther, 1);
    RowArray array({ 3, 3, 3, 3, 3 });
    ListModifier modifier(&rows.list, &array, false);
    modifier.update();
    EXPECT_TRUE(modifier.armed());
    // Rows change while the page is away; every later update only asks to run on entering.
    array.rows = 2;
    modifier.update();
    modifier.update();
    // No update is asked for after this change; the one already armed has to pick it up.
    array.rows = 4;
    gui.setActivePage(&other);
    gui.processEvents();
    EXPECT_TRUE(rows.rows[3]->hasFlag(Object::Visible)) << "the update ran on entering with the rows of then";
    EXPECT_FALSE(rows.rows[4]->hasFlag(Object::Visible));
}

TEST_F(KeyPads, ArrayRowsFeedAStringProvider)
{
    RowArray array({ 3, 3, 3 });
    StringProvider<const char*> text("%s");
    ArrayModifierFormat<const char*> format(&array, 1, &text);
    RangedVariable<int> row(1, 0, 10);
    Modifier<ArrayModifier, int> follow(&format, &ArrayModifier::setRow, &row);
    row.observers = { &follow };
    row.setValue(2);
    EXPECT_EQ(text.text(), std::string("row2"));
    const size_t mark = LogFile::mark();
    // A negative row means that no row is picked: nothing is logged and the text stays. Row 7 of
    // three, below, leaves the text alone too but is logged.
    row.setValue(-1);
    EXPECT_EQ(LogFile::since(mark), "");
    EXPECT_EQ(text.text(), std::string("row2"));
    row.setValue(7);
    EXPECT_NE(LogFile::since(mark).find("Couldn't get variable from array Rows, column 1, row 7."), std::string::npos);
    EXPECT_EQ(text.text(), std::string("row2"));
}

// A row beyond the array comes again at every change of the value that picks it (a camera's
// clip beyond the list, changing with every frame of a bad link, shown on more than one page):
// one line when it begins, one a minute with the count, one when rows have been found alone for
// a while, whichever modifier asks; the text is the first row's. Every element type the same.
template <typename T>
void expectMissingRowsLoggedByTheRule(const char* name, unsigned column, const char* format)
{
    // Names the element type in a failure message, as the same checks run for more than one type.
    SCOPED_TRACE(name);
    RowArray array({ 3, 3, 3 });
    StringProvider<T> shown(format);
    StringProvider<T> shownElsewhere(format);
    ArrayModifierFormat<T> element(&array, column, &shown);
    ArrayModifierFormat<T> elsewhere(&array, column, &shownElsewhere);
    RangedVariable<int> row(0, 0, 100000);
    Modifier<ArrayModifier, int> follow(&element, &ArrayModifier::setRow, &row);
    Modifier<ArrayModifier, int> followElsewhere(&elsewhere, &ArrayModifier::setRow, &row);
    // Both modifiers ask for each row, so a missing row is missed twice, yet the line counts below
    // must be the same as for one.
    row.observers = { &follow, &followElsewhere };
    const std::string first = "Couldn't get variable from array Rows, column " + std::to_string(column) + ", row 500.";
    const size_t mark = LogFile::mark();
    const auto count = [&] {
        const std::string log = LogFile::since(mark);
        int lines = 0;
        // Searching on from one past the last match finds the next line; from the match itself it
        // would find the same one for ever.
        for (size_t at = log.find("Couldn't get variable"); at != std::string::npos; at = log.find("Couldn't get", at + 1))
            ++lines;
        return lines;
    };
    // 61 s: a row beyond every 20 ms, a row that exists between them.
    for (int i = 0; i < 61000 / 20; ++i) {
        // Runs 3050 times, for rows 500 to 3549. The row number differs each time, so the rule
        // can't depend on the same row coming again; the one line checked in full names the first,
        // row 500.
        row.setValue(500 + i);
        FakeClock::now += 10;
        row.setValue(i % 3);
        FakeClock::now += 10;
    }
    EXPECT_EQ(count(), 2) << LogFile::since(mark);
    EXPECT_NE(LogFile::since(mark).find(first), std::string::npos) << LogFile::since(mark);
    EXPECT_NE(LogFile::since(mark).find("times more in the last minute)"), std::string::npos);
    // The loop above ended on row 3049 % 3 = 1, so the 2 set here, ten seconds later, is the first
    // value that differs. By then the closing line must have been written.
    for (int i = 0; i < 2; ++i) {
        FakeClock::now += 5000;
        row.setValue(i + 1);
    }
    EXPECT_EQ(count(), 3) << LogFile::since(mark);
    EXPECT_NE(LogFile::since(mark).find("times more, then it ended)"), std::string::npos);
}

TEST_F(KeyPads, RowsBeyondAnArrayAreLoggedOnceThenOnceAMinute)
{
    // The column and the format have to suit the type: column 1 holds the texts, column 0 the
    // numbers. The other pairing would give null for the rows that exist as well.
    expectMissingRowsLoggedByTheRule<const char*>("text column", 1, "%s");
    expectMissingRowsLoggedByTheRule<int>("number column", 0, "%d");
}

TEST_F(KeyPads, MappingsKeepTheValueTheListReplaced)
{
    RowArray array({ 3, 3, 3 });
    EngineTest::StringVariable name("Target");
    name.text = "before";
    SyncMapping<const char*> mapping(&array, 1, &name);
    // With true the value written also becomes the saved one. With false, as further down, the
    // saved value stays and restore() can bring it back.
    mapping.apply(2, true);
    EXPECT_EQ(name.text, "row2");
    EXPECT_EQ(mapping.saved(), "row2");
    EXPECT_TRUE(mapping.matches(2));
    EXPECT_FALSE(mapping.matches(1));
    EXPECT_FALSE(mapping.matches(9));
    name.text = "elsewhere";
    // The text was changed directly, which tells no observer, so the mapping is updated by hand to
    // save "elsewhere".
    mapping.update();
    mapping.apply(1, false);
    EXPECT_EQ(name.text, "row1");
    mapping.restore();
    EXPECT_EQ(name.text, "elsewhere");

    IntVariable id("Id", 7);
    SyncMapping<int> ids(&array, 0, &id);
    // The mapping now hears of its own write: apply() sets the variable to 10, which calls back
    // into the mapping. If that were taken for a change from elsewhere, 10 would replace the saved
    // 7 and restore() would have nothing to go back to.
    id.observers = { &ids };
    ids.update();
    ids.apply(1, false);
    EXPECT_EQ(id.value(), 10);
    EXPECT_EQ(ids.saved(), 7) << "its own write does not overwrite the saved value";
    ids.restore();
    EXPECT_EQ(id.value(), 7);
}

TEST_F(KeyPads, ASelectedRowThatDisappearsMovesTheSelectionOfACommittingList)
{
    RowList rows;
    // Set before the local list is built from the same descriptors. That list is the one shown and
    // tested; the one inside RowList just supplies the row widgets.
    rows.edit.commitOnChange = 1;
    List list(rows.descriptor);
    Widget* pointers[5];
    for (int i = 0; i < 5; ++i)
        pointers[i] = rows.rows[i].get();
    list.setItems(pointers, 5);
    IntVariable index("Index", 0);
    list.setIndexVariable(&index);
    show(&list);
    RowArray array({ 3, 3, 3, 3, 3 });
    ListModifier modifier(&list, &array, false);
    modifier.update();
    list.select(4);
    EXPECT_EQ(list.selectedIndex(), 4);

    // Rows 3 and 4 go, and with them the selected row 4. The nearest one left before it is 2, and
    // as the list commits on change the index variable follows without a separate commit.
    array.rows = 3;
    modifier.update();
    EXPECT_EQ(list.selectedIndex(), 2) << "the nearest row before the one that went";
    EXPECT_EQ(index.value(), 2);
    array.rows = 5;
    modifier.update();
    EXPECT_EQ(list.selectedIndex(), 2) << "a selection that is still there stays";
}
