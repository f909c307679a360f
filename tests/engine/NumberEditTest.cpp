// Number edits: the fixed-point working value and its texts, stepping by field and by digit
// within the limits, typing on an inline entry (also at the edge of 32 bits), the integer and
// float converters, commit and rollback, and a wheel dragged through the GUI manager.

#include "InputEditSupport.h"

#include "widget-engine/Fonts.h"
#include "widget-engine/Label.h"
#include "widget-engine/NumberEdit.h"
#include "widget-engine/Trace.h"

#include <climits>
#include <string>
#include <vector>

using namespace Engine;
using namespace EngineTest;

namespace {

// A number edit on an int variable; the format and the style say how it shows the value.
struct IntEdit {
    // Builds a whole edit from the outside in: the widget descriptor goes into the edit
    // descriptor, that one and the converter into the number's descriptor, and the number is made
    // from the last. The three calls in the body then give the number its format and tie the
    // converter to the edit and the variable, so a test case starts with the value already loaded.
    IntEdit(uint8_t style, const char* format, int value, int low, int high, bool commitOnChange = false)
        : variable(value, low, high)
        , edit { &widget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, nullptr, style,
                 uint8_t(commitOnChange), 0, 0 }
        , descriptor { &edit, &converter, 0, 0, 0 }
    {
        number.setFormat(format);
        // The link between edit and converter runs both ways: the descriptor gave the number its
        // converter, and this gives the converter its number.
        converter.setOwner(&number);
        converter.setVariable(&variable);
    }
    std::string text() const
    {
        char buffer[48];
        number.formatValue(buffer, sizeof buffer);
        return buffer;
    }
    // Members are built in the order they are declared, and the later ones take the addresses of
    // the earlier ones, so this order has to stay: variable, widget, edit, converter, descriptor,
    // number. Destruction runs the other way, so the number goes before everything it points to.
    // Because of those addresses an IntEdit must stay where it was built.
    RangedVariable<int> variable;
    Widget::Descriptor widget { boxAt(0, 0, 100, 30) };
    EditWidget::Descriptor edit;
    NumberEdit::IntegerConverter converter;
    NumberEdit::Descriptor descriptor;
    NumberEdit number { descriptor };
};

// Typed keys: digits, "." and others are typed; "B" is a backspace, "P" moves the cursor back.
void type(NumberEdit& edit, const std::string& keys, bool* lastResult = nullptr)
{
    // Only an inserted character writes lastResult. A string of nothing but "B" and "P" leaves it
    // as the caller set it, and in a mixed string the last inserted character decides.
    for (char c : keys) {
        if (c == 'B') {
            edit.backspace();
        } else if (c == 'P') {
            edit.selectPrevious(false);
        } else {
            const bool taken = edit.insertCharacter(c);
            if (lastResult)
                *lastResult = taken;
        }
    }
}

class NumberEdits : public GuiFixture {};

} // namespace

TEST_F(NumberEdits, TextsFollowTheFormatAndTheStyle)
{
    // The value is a whole number counted in units of the last fraction digit, so with two
    // fraction digits 12345 reads 123.45 and -5 reads -0.05. The digit before the point in the
    // format is a minimum that is filled with zeros: "3" turns -7 into -007, while "0.2" still
    // shows all of 123. In the last case the magnitude, 2147483648, is one more than an int can
    // hold, so the text cannot come from simply negating the value.
    const struct {
        uint8_t style;
        const char* format;
        int value;
        const char* text;
    } cases[] = {
        { NumberEdit::Fields, "+2.1", 5, "+00.5" },
        { NumberEdit::Whole, "3", -7, "-007" },
        { NumberEdit::Whole, "0.2", 12345, "123.45" },
        { NumberEdit::Whole, "0.2", -5, "-0.05" },
        { NumberEdit::Whole, "", 0, "0" },
        // Twelve integer digits: the count is read in decimal.
        { NumberEdit::Whole, "12.3", 1, "000000000000.001" },
        { NumberEdit::FractionField, "1.2", 305, ".05" },
        { NumberEdit::Whole, "0.9", INT_MIN, "-2.147483648" },
    };
    for (const auto& c : cases) {
        // The limits span the whole int range, so that no value in the table, INT_MIN included,
        // lies outside them.
        IntEdit e(c.style, c.format, c.value, INT_MIN, INT_MAX);
        EXPECT_EQ(e.text(), c.text) << c.format << " " << c.value;
    }
}

TEST_F(NumberEdits, FormatMistakesAreLoggedAndTheRestIsRead)
{
    // The mark is taken before the edit exists because its constructor sets the format, and that
    // is when the messages are written.
    const size_t mark = LogFile::mark();
    IntEdit e(NumberEdit::Whole, "2+.1.x", 5, 0, 100);
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find("+ has to be the first char in the format string"), std::string::npos);
    EXPECT_NE(log.find("Only one . is allowed in format string"), std::string::npos);
    EXPECT_NE(log.find("Invalid character in format string"), std::string::npos);
    // What remains of "2+.1.x" is "2.1": the late plus, the second point and the x are dropped one
    // by one without ending the parse. The text therefore has two integer digits, one fraction
    // digit and no plus sign.
    EXPECT_EQ(e.number.integerDigits(), 2);
    EXPECT_EQ(e.number.fractionDigits(), 1);
    EXPECT_EQ(e.text(), "00.5");
}

TEST_F(NumberEdits, StepsChangeTheFieldOrDigitUnderTheCursorWithinTheLimits)
{
    enum Op { Up, Down };
    const struct {
        uint8_t style;
        const char* format;
        int value;
        int cursor; // selectNext steps from 0
        Op op;
        int amount;
        bool wrap;
        int low, high;
        // How far a step reaches depends on the style and the cursor. In Fields with "1.2", cursor
        // 0 steps the integer part, so 150 up by 2 gives 350, and cursor 1 steps the hundredths,
        // where 99 plus 1 wraps to 00 and turns 199 into 100. In Digits with "3", cursor 1 is the
        // tens digit, so 190 wraps to 100, while RunningDigits carries and gives 200. In
        // FractionDigits cursor 0 is already the first fraction digit: 105 becomes 115.
        int expected;
    } cases[] = {
        { NumberEdit::Whole, "", -5, 0, Down, 1, false, -100, 100, -6 },
        { NumberEdit::Whole, "", -5, 0, Up, 1, false, -100, 100, -4 },
        { NumberEdit::Whole, "", 100, 0, Up, 1, false, 0, 100, 100 },
        { NumberEdit::Whole, "", 100, 0, Up, 1, true, 0, 100, 0 },
        { NumberEdit::Whole, "", 0, 0, Down, 1, true, 0, 100, 100 },
        // The fraction field wraps within itself and never carries into the integer part.
        { NumberEdit::Fields, "1.2", 199, 1, Up, 1, true, 0, 1000, 100 },
        { NumberEdit::Fields, "1.2", 199, 1, Up, 1, false, 0, 1000, 199 },
        { NumberEdit::Fields, "1.2", 100, 1, Down, 1, true, 0, 1000, 199 },
        { NumberEdit::Fields, "1.2", 150, 0, Up, 2, false, 0, 1000, 350 },
        // Digits: the highlighted digit wraps or clamps within 0..9.
        { NumberEdit::Digits, "3", 190, 1, Up, 1, true, 0, 999, 100 },
        { NumberEdit::Digits, "3", 190, 1, Up, 1, false, 0, 999, 190 },
        { NumberEdit::Digits, "3", 190, 2, Down, 1, true, 0, 999, 199 },
        { NumberEdit::Digits, "2.1", 123, 2, Up, 1, false, 0, 999, 124 },
        // A negative value steps its magnitude.
        { NumberEdit::Digits, "3", -190, 0, Up, 1, false, -999, 999, -90 },
        // Running digits carry into their neighbours and never wrap at the limits.
        { NumberEdit::RunningDigits, "3", 190, 1, Up, 1, true, 0, 999, 200 },
        { NumberEdit::RunningDigits, "3", 990, 0, Up, 1, true, 0, 999, 999 },
        { NumberEdit::FractionDigits, "1.2", 105, 0, Up, 1, true, 0, 999, 115 },
        // No integer digit count: the digits of the value are counted.
        { NumberEdit::Digits, "", 4321, 3, Up, 1, false, 0, 9999, 4322 },
        { NumberEdit::Whole, "", INT_MAX, 0, Up, 1, false, INT_MIN, INT_MAX, INT_MAX },
    };
    for (const auto& c : cases) {
        IntEdit e(c.style, c.format, c.value, c.low, c.high);
        // A new edit has its cursor at 0, so this many moves without wrapping reach the wanted
        // position, provided the format and value offer that many.
        for (int i = 0; i < c.cursor; ++i)
            e.number.selectNext(false);
        // An assert and not an expect, since a step taken at another position would say nothing
        // about the expected value. A failure here ends the test with its remaining cases.
        ASSERT_EQ(e.number.cursor(), c.cursor) << c.format << " " << c.value;
        c.op == Up ? e.number.increase(c.amount, c.wrap) : e.number.decrease(c.amount, c.wrap);
        EXPECT_EQ(e.number.value(), c.expected) << "style " << int(c.style) << " " << c.format << " from " << c.value
                                                << (c.op == Up ? " up " : " down ") << c.amount
                                                << (c.wrap ? " wrap" : "");
    }
}

// "2.1" gives three digit positions, 0 to 2. Without wrapping a move at the last one stays there;
// with wrapping it goes from 2 to 0, and a move back goes from 0 to 2. The two flags are checked
// on arrival at either end.
TEST_F(NumberEdits, CursorMovesStopOrWrapAtTheLastField)
{
    EngineTest::BoolVariable atFirst("AtFirst", false), atLast("AtLast", false);
    IntEdit e(NumberEdit::Digits, "2.1", 0, 0, 999);
    e.number.setAtFirstVariable(&atFirst);
    e.number.setAtLastVariable(&atLast);
    e.number.selectNext(false);
    e.number.selectNext(false);
    EXPECT_EQ(e.number.cursor(), 2);
    EXPECT_TRUE(atLast.value());
    e.number.selectNext(false);
    EXPECT_EQ(e.number.cursor(), 2);
    e.number.selectNext(true);
    EXPECT_EQ(e.number.cursor(), 0);
    EXPECT_TRUE(atFirst.value());
    e.number.selectPrevious(true);
    EXPECT_EQ(e.number.cursor(), 2);
}

TEST_F(NumberEdits, TypingDigitsBackspaceAndSignAcrossTheLimits)
{
    const struct {
        const char* format;
        int start; // loaded from the variable; 0 with an empty entry
        bool empty;
        int low, high;
        const char* keys;
        // What the last typed character returned. False means the limits refused it, as when 49
        // followed by 9 would make 499 over a limit of 400. A key that is merely ignored, such as
        // x, a second point or a surplus fraction digit, still returns true, and so does a digit
        // that would overflow 32 bits.
        bool lastResult;
        int value;
        // On an inline entry the cursor tells how much of the fraction is typed: 0 is the integer
        // part, 1 is just after the point, and each fraction digit adds one. So "42.125" ends at
        // 3, its third fraction digit being ignored, and the text shows the fraction only as far
        // as the cursor.
        int cursor;
        // Moving back and erasing can show the same text over different values. From 2147483.63,
        // "PPP" only hides the fraction and keeps 214748363, while "BBB" erases it and leaves
        // 214748300. Without a fraction, 214748364 followed by 7 lands exactly on INT_MAX and is
        // taken, but 8 would be one beyond it.
        const char* text;
    } cases[] = {
        { "0.2", 0, true, 0, 100000, "1.2", true, 120, 2, "1.2" },
        { "0.2", 0, true, 0, 100000, "1.2B", true, 100, 1, "1." },
        { "0.2", 0, true, 0, 100000, "1.2BB", true, 100, 0, "1" },
        { "0.2", 0, true, 0, 100000, "1.2BBB", true, 0, 0, "" },
        { "0.2", 0, true, 0, 100000, "42.125", true, 4212, 3, "42.12" },
        { "0.2", 0, true, 0, 100000, "1..5", true, 150, 2, "1.5" },
        { "0.2", 0, true, 0, 100000, "x", true, 0, 0, "0" },
        { "0", 0, true, 0, 500, "49", true, 49, 0, "49" },
        // A digit that would leave the limits is refused and changes nothing.
        { "0", 0, true, 0, 400, "499", false, 49, 0, "49" },
        { "0", -5, false, -20, 20, "3", false, -5, 0, "-5" },
        { "0", -1, false, -20, 20, "2", true, -12, 0, "-12" },
        // Loaded entries start with every fraction digit typed.
        { "0.2", 1234, false, 0, 100000, "B", true, 1230, 2, "12.3" },
        { "0.2", 1234, false, 0, 100000, "BB", true, 1200, 1, "12." },
        { "0.2", 1234, false, 0, 100000, "BBB", true, 1200, 0, "12" },
        { "0.2", 1234, false, 0, 100000, "BBBB", true, 100, 0, "1" },
        // Ten times the value plus a digit at its place does not fit 32 bits: not taken.
        { "0.2", 214748363, false, 0, INT_MAX, "PPP9", true, 214748363, 0, "2147483" },
        { "0", 214748364, false, 0, INT_MAX, "7", true, INT_MAX, 0, "2147483647" },
        { "0", 214748364, false, 0, INT_MAX, "8", true, 214748364, 0, "214748364" },
        { "0", -214748364, false, INT_MIN, INT_MAX, "8", true, INT_MIN, 0, "-2147483648" },
        { "0.2", 214748363, false, 0, INT_MAX, "BBB9", true, 214748300, 0, "2147483" },
    };
    for (const auto& c : cases) {
        IntEdit e(NumberEdit::InlineNumber, c.format, c.start, c.low, c.high);
        // The constructor has already loaded the start value, so an empty entry has to be made by
        // clearing it afterwards.
        if (c.empty)
            e.number.clear();
        // Starts as true because the cases that only erase never write it and expect true.
        bool result = true;
        type(e.number, c.keys, &result);
        EXPECT_EQ(result, c.lastResult) << c.format << " " << c.start << " " << c.keys;
        EXPECT_EQ(e.number.value(), c.value) << c.format << " " << c.start << " " << c.keys;
        EXPECT_EQ(e.number.cursor(), c.cursor) << c.format << " " << c.start << " " << c.keys;
        EXPECT_EQ(e.text(), c.text) << c.format << " " << c.start << " " << c.keys;
    }
}

// An empty entry has no typed place to step by, so up goes straight to the maximum and down to the
// minimum. Once something is typed, the step is one unit of the last typed place: "3" is 300, and
// one step up adds 100. Typing ".1" after that makes 410, and two steps of a tenth add 20, giving
// 430.
TEST_F(NumberEdits, AnEmptyEntryStepsToTheLimitsThenByTheLastTypedPlace)
{
    IntEdit e(NumberEdit::InlineNumber, "0.2", 0, -500, 900);
    e.number.clear();
    e.number.increase(1, false);
    EXPECT_EQ(e.number.value(), 900);
    e.number.clear();
    e.number.decrease(1, false);
    EXPECT_EQ(e.number.value(), -500);
    // Cleared once more, so that the 3 starts a new number instead of being appended to -500.
    e.number.clear();
    type(e.number, "3");
    e.number.increase(1, false);
    EXPECT_EQ(e.number.value(), 400);
    type(e.number, ".1");
    e.number.increase(2, false);
    EXPECT_EQ(e.number.value(), 430);
}

// The edit is built to commit on change, so the variable is expected to follow each call although
// commit is never called. The limits of -10 and 10 leave room for both 7 and its negative.
TEST_F(NumberEdits, NegateSetToLimitsAndCommitOnChange)
{
    IntEdit e(NumberEdit::Whole, "", 7, -10, 10, true);
    e.number.negate();
    EXPECT_EQ(e.variable.value(), -7);
    e.number.setToMaximum();
    EXPECT_EQ(e.variable.value(), 10);
    e.number.setToMinimum();
    EXPECT_EQ(e.variable.value(), -10);
}

// Commit writes the working value to the variable, and its argument decides what a later rollback
// returns to. After commit(false) the variable holds 8, yet rollback brings back the 5 from before
// the edit.
TEST_F(NumberEdits, CommitRollbackAndARefusedWrite)
{
    IntEdit e(NumberEdit::Whole, "", 5, 0, 100);
    e.number.setFocus(true);
    e.number.increase(3, false);
    EXPECT_EQ(e.variable.value(), 5) << "nothing is stored before the commit";
    EXPECT_TRUE(e.number.commit(false));
    EXPECT_EQ(e.variable.value(), 8);
    e.number.rollback();
    EXPECT_EQ(e.variable.value(), 5);
    EXPECT_EQ(e.number.value(), 5);

    // The variable now turns down exactly 9, which is what 5 plus 4 makes. The commit has to
    // report the failure, and the variable has to keep its old value.
    e.variable.refuse = [](int v) { return v == 9; };
    e.number.increase(4, false);
    EXPECT_FALSE(e.number.commit(true));
    EXPECT_EQ(e.variable.value(), 5);
}

// With the edit category on, every step, commit and rollback leaves an EDIT line naming the
// variable; with it off, none.
TEST_F(NumberEdits, StepsCommitsAndRollbacksAreTracedUnderTheEditCategory)
{
    // The third word holds the category bits. The trace reads this array in place, as the change
    // of record[2] further down takes effect without another setCategories call, so the array has
    // to live as long as it is set.
    uint32_t record[Trace::recordWords] = { 0, 0, Trace::Edits.bit, 0 };
    Trace::instance().setCategories(record);
    IntEdit e(NumberEdit::Whole, "", 5, 0, 100);
    e.number.setFocus(true);
    size_t mark = LogFile::mark();
    e.number.increase(3, false);
    e.number.decrease(1, false);
    // Passing true moves the rollback point: this commit still logs 5 as the value to return to,
    // but the rollback after the next step goes from 17 back to 7 and not to 5.
    e.number.commit(true);
    e.number.increase(10, false);
    e.number.rollback();
    std::string log = LogFile::since(mark);
    size_t at = 0;
    for (const char* line : { "EDIT(Number) increase(3) = 8", "EDIT(Number) decrease(1) = 7",
                              "EDIT(Number) commit(7): RB 5", "EDIT(Number) increase(10) = 17",
                              "EDIT(Number) rollback(17): RB 7" }) {
        // Each search starts where the previous line was found, so the lines must also appear in
        // this order. After one miss the position is npos, and the searches for the remaining
        // lines fail as well.
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in\n" << log;
    }

    // Another category is switched on instead of clearing the word, so that tracing stays active
    // and only the edit lines have to be absent.
    record[2] = Trace::Variables.bit;
    mark = LogFile::mark();
    e.number.increase(1, false);
    e.number.commit(false);
    log = LogFile::since(mark);
    EXPECT_EQ(log.find("EDIT("), std::string::npos) << log;
    // Detaches the trace from the local array before it goes out of scope. The checks above are
    // all expects, which do not leave the test early, so this line is reached even when one of
    // them fails.
    Trace::instance().setCategories(nullptr);
}

// The live variable receives the working value on every change without a commit, while the edited
// variable keeps its 5 to the end. The range flag is computed against the limits of the edited
// variable, 0 to 10, so 7 sets it and 11 clears it; the live variable's own limits are the whole
// int range.
TEST_F(NumberEdits, ALiveVariableAndTheRangeFlagFollowEveryChange)
{
    IntEdit e(NumberEdit::Whole, "", 5, 0, 10);
    RangedVariable<int> live(0, INT_MIN, INT_MAX);
    EngineTest::BoolVariable inRange("InRange", false);
    e.converter.setLiveVariable(&live);
    e.number.setInRangeVariable(&inRange);
    e.number.setValue(7);
    EXPECT_EQ(live.value(), 7);
    EXPECT_TRUE(inRange.value());
    e.number.setValue(11);
    EXPECT_FALSE(inRange.value());
    EXPECT_EQ(e.variable.value(), 5);
}

TEST_F(NumberEdits, FloatValuesShowAtTheirPrecisionAndStoreBack)
{
    // The float is scaled by the fraction digits and must be rounded, not cut: 0.29f lies slightly
    // below 0.29, and cutting a hundred times that would show 0.28. 1e20f does not fit the 32-bit
    // working value even unscaled, so it shows as INT_MAX with one fraction digit, 214748364.7.
    const struct {
        const char* format;
        float value;
        const char* text;
    } cases[] = {
        { "0.1", 2.3f, "2.3" },
        { "0.2", 0.29f, "0.29" },
        { "0.1", 0.1f, "0.1" },
        { "0.2", -1.15f, "-1.15" },
        { "0.3", 1.001f, "1.001" },
        { "0.1", 1e20f, "214748364.7" },
    };
    for (const auto& c : cases) {
        // The variable's limits are wider than every value in the table, so the clamped text of
        // 1e20f comes from the 32-bit range and not from these limits.
        RangedVariable<float> variable(c.value, -1e30f, 1e30f);
        Widget::Descriptor widget = boxAt(0, 0, 100, 30);
        EditWidget::Descriptor edit { &widget, 0, 0, 0, 0, nullptr, NumberEdit::Whole, 0, 0, 0 };
        NumberEdit::FloatConverter converter;
        NumberEdit::Descriptor descriptor { &edit, &converter, 0, 0, 0 };
        NumberEdit number(descriptor);
        number.setFormat(c.format);
        converter.setOwner(&number);
        converter.setVariable(&variable);
        char text[48];
        number.formatValue(text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
        // The largest value is left out because its text was clamped, and storing that back could
        // not give 1e20f again. For the others the comparison is exact: 29 divided back by a
        // hundred must be the very float that was loaded.
        if (std::abs(c.value) < 1e6f) {
            EXPECT_TRUE(number.commit(true));
            EXPECT_EQ(variable.value(), c.value) << "the shown value stores back unchanged";
        }
    }
}

TEST_F(NumberEdits, FloatLimitsBeyond32BitsAreClamped)
{
    RangedVariable<float> variable(0.f, -1e12f, 1e12f);
    NumberEdit::FloatConverter converter;
    converter.setVariable(&variable);
    // Limits are scaled like values, so with two fraction digits 1e12 becomes 1e14, far beyond an
    // int. They have to be clamped before the conversion, since converting a float that is out of
    // range to int is undefined in C++.
    EXPECT_EQ(converter.minimum(2), INT_MIN);
    EXPECT_EQ(converter.maximum(2), INT_MAX);
    // A converter without variables loads 0 and fails to store, as there is nowhere to put the
    // value. Storing live still succeeds, because a missing live variable is no error.
    NumberEdit::IntegerConverter none;
    EXPECT_EQ(none.load(0), 0);
    EXPECT_FALSE(none.store(1, 0));
    EXPECT_TRUE(none.storeLive(1, 0));
}

TEST_F(NumberEdits, ATapOnAnInlineEntryLeavesTheTypedValue)
{
    RangedVariable<int> variable(0, -1000, 1000);
    Widget::Descriptor box = boxAt(0, 0, 100, 30, &font16, 2);
    EditWidget::Descriptor edit { &box, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, nullptr,
                                  NumberEdit::InlineNumber, 0, 0, 0 };
    NumberEdit::IntegerConverter converter;
    NumberEdit::Descriptor descriptor { &edit, &converter, 0, 0, 0 };
    NumberEdit number(descriptor);
    number.setFormat("0.1");
    converter.setOwner(&number);
    converter.setVariable(&variable);
    number.clear();
    // Makes the working value 125, in tenths. The variable still holds 0, so a tap that reloaded
    // the entry or picked a value would show up in the final check.
    type(number, "12.5");
    number.setFocus(true);
    Page page { pageDescriptor("Inline") };
    Widget* onPage[] = { &number };
    page.setChildren(onPage, 1);
    gui.setActivePage(&page);
    gui.processEvents();
    gui.render(false);
    // Press and release at the same point, in the middle of the 100 by 30 box, make a tap and not
    // a drag.
    gui.handleTouch(TouchPoint { 50, 15, TouchPoint::Touch, 0 });
    gui.handleTouch(TouchPoint { 50, 15, TouchPoint::Release, 0 });
    gui.processEvents();
    EXPECT_EQ(number.value(), 125);
    // The page and the edit are locals of this test, so the manager must let go of them before
    // they are destroyed.
    gui.setActivePage(nullptr);
}

TEST_F(NumberEdits, AWheelOfAllValuesStepsByOneForMoreThanHalfAnItem)
{
    const struct {
        // Finger movements in pixels, upwards when negative. The first case adds up to 8 and the
        // others to 14, against half of the template label's height of 20. Moving up leads to the
        // higher value.
        std::vector<int> steps;
        int expected;
    } cases[] = {
        { { -4, -4 }, 30 },         // less than half an item: back to rest
        { { -4, -4, -3, -3 }, 31 }, // more than half: the next value
        { { 4, 4, 3, 3 }, 29 },     // and the other way
    };
    for (const auto& c : cases) {
        Widget::Descriptor labelWidget = boxAt(0, 0, 100, 20, &font16, 2);
        Label::Descriptor labelDescriptor { &labelWidget, 0, nullptr, 0, 0, false };
        Label label(labelDescriptor);
        // Only the variable of this IntEdit is used, with its limits of 0 to 59. The wheel on the
        // page is the separate number below, because its descriptor has to name the template
        // label.
        IntEdit e(NumberEdit::NumberWheel, "", 30, 0, 59, true);
        // The wheel draws its values through a template label.
        Widget::Descriptor wheelWidget = boxAt(0, 0, 100, 60);
        EditWidget::Descriptor wheel { &wheelWidget, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, &label,
                                       NumberEdit::NumberWheel, 1, 0, 0 };
        NumberEdit::IntegerConverter converter;
        NumberEdit::Descriptor descriptor { &wheel, &converter, 0, 0, 0 };
        NumberEdit number(descriptor);
        Widget* children[] = { &label };
        number.setChildren(children, 1);
        converter.setOwner(&number);
        converter.setVariable(&e.variable);
        // One item for each value from 0 to 59, both ends included.
        EXPECT_EQ(number.itemCount(), 60);
        number.setFocus(true);
        Page page { pageDescriptor("Wheel") };
        Widget* onPage[] = { &number };
        page.setChildren(onPage, 1);
        gui.setActivePage(&page);
        gui.processEvents();
        gui.render(false);
        int y = 5;
        gui.handleTouch(TouchPoint { 50, y, TouchPoint::Touch, 0 });
        // This first long move starts the drag and does not count towards the value: were its 26
        // pixels added, the first case would end 18 pixels down, nearly a whole item, and not at
        // rest on 30.
        y += 26;
        gui.handleTouch(TouchPoint { 50, y, TouchPoint::Move, 0 });
        for (int step : c.steps) {
            y += step;
            gui.handleTouch(TouchPoint { 50, y, TouchPoint::Move, 0 });
        }
        gui.handleTouch(TouchPoint { 50, y, TouchPoint::Release, 0 });
        // After the release the wheel may stand between two values, so it gets thirty frames to
        // settle before the value is read.
        for (int i = 0; i < 30; ++i) {
            gui.processEvents();
            gui.render(false);
        }
        EXPECT_EQ(number.value(), c.expected) << c.steps.size() << " steps of " << c.steps[0];
        // The descriptor's commit-on-change field is 1, so the variable follows the wheel without
        // a call to commit.
        EXPECT_EQ(e.variable.value(), c.expected);
        gui.setActivePage(nullptr);
    }
}

TEST_F(NumberEdits, ATapPicksTheValueUnderItOnAListButLeavesAnInlineEntry)
{
    const struct {
        const char* what;
        uint8_t style;
        // Both cases start from 30, so 2 shows that the tap picked a line and 30 that it left the
        // entry alone.
        int expected;
    } cases[] = {
        { "a list of values", NumberEdit::PlainList, 2 },
        { "an inline entry", NumberEdit::InlineNumber, 30 },
    };
    for (const auto& c : cases) {
        RangedVariable<int> variable(30, 0, 59);
        Widget::Descriptor box = boxAt(0, 0, 100, 200, &font16);
        // Apart from the style, both cases share the same box, limits and tap point, so a
        // different result can only come from the style.
        EditWidget::Descriptor edit { &box, 0xffffffff, 0xff404040, 0xff000000, 0xffffd000, nullptr, c.style, 1, 0, 0 };
        NumberEdit::IntegerConverter converter;
        NumberEdit::Descriptor descriptor { &edit, &converter, 0, 0, 0 };
        NumberEdit number(descriptor);
        converter.setOwner(&number);
        converter.setVariable(&variable);
        number.setFocus(true);
        Page page { pageDescriptor("Tap") };
        Widget* onPage[] = { &number };
        page.setChildren(onPage, 1);
        gui.setActivePage(&page);
        gui.processEvents();
        gui.render(false);
        // The third line from the top, where a list from 0 holds the value 2.
        const int y = 2 * font16.lineHeight() + 2;
        gui.handleTouch(TouchPoint { 50, y, TouchPoint::Touch, 0 });
        gui.handleTouch(TouchPoint { 50, y, TouchPoint::Release, 0 });
        gui.processEvents();
        EXPECT_EQ(number.value(), c.expected) << c.what;
        // The page lives for one pass of the loop only, so it is taken out of the manager before
        // the pass ends.
        gui.setActivePage(nullptr);
    }
}
