/*
 * Edits a number held as an int scaled by a power of ten: with two fraction digits, 12.34 is held
 * as 1234. The converters carry that int to and from int or float variables, so formatting, limits
 * and steps share one integer form. An edit changes m_value, passes it on through setValue in most
 * paths, and ends in changed, which commits if the widget commits on change. rollback returns to
 * the value remembered by a load or by commit(true). The edit style decides what m_cursor counts:
 * fields, digits or, in an inline entry, how far typing has got.
 */
#include "widget-engine/NumberEdit.h"

#include "widget-engine/DrawStash.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Label.h"
#include "widget-engine/Trace.h"


#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Engine {

namespace {

// Wide enough for every place a digit cursor can reach in a 32-bit value and beyond.
constexpr long long powers[] = { 1LL,          10LL,          100LL,          1000LL,          10000LL,
                                 100000LL,     1000000LL,     10000000LL,     100000000LL,     1000000000LL,
                                 10000000000LL, 100000000000LL, 1000000000000LL };

long long power(int exponent)
{
    if (exponent <= 0)
        return 1;
    return powers[exponent < 12 ? exponent : 12];
}

int clampToInt(long long v) { return v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : int(v); }

int scaledFloat(float value, int f)
{
    const double scaled = std::nearbyint(double(value) * double(power(f)));
    // The negated test is also true for NaN, which fails each ordered comparison. NaN becomes 0
    // and anything below the int range becomes INT_MIN, since converting either to int is
    // undefined.
    if (!(scaled >= double(INT_MIN)))
        return std::isnan(scaled) ? 0 : INT_MIN;
    return scaled > double(INT_MAX) ? INT_MAX : int(scaled);
}

int decimalDigits(long long magnitude)
{
    int digits = 1;
    while (magnitude >= 10) {
        magnitude /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

bool NumberEdit::IntegerConverter::store(int value, int) { return m_variable && Engine::setVariable(m_variable, value); }
bool NumberEdit::IntegerConverter::storeLive(int value, int)
{
    return !m_liveVariable || Engine::setVariable(m_liveVariable, value);
}
int NumberEdit::IntegerConverter::load(int) const { return m_variable ? m_variable->value() : 0; }
int NumberEdit::IntegerConverter::minimum(int) const { return m_variable ? m_variable->min() : 0; }
int NumberEdit::IntegerConverter::maximum(int) const { return m_variable ? m_variable->max() : 0; }

bool NumberEdit::FloatConverter::store(int value, int f)
{
    // Divides in double and narrows last, so an int of more than 24 significant bits is not
    // rounded before the division.
    return m_variable && Engine::setVariable(m_variable, float(double(value) / double(power(f))));
}
bool NumberEdit::FloatConverter::storeLive(int value, int f)
{
    return !m_liveVariable || Engine::setVariable(m_liveVariable, float(double(value) / double(power(f))));
}
int NumberEdit::FloatConverter::load(int f) const { return m_variable ? scaledFloat(m_variable->value(), f) : 0; }
int NumberEdit::FloatConverter::minimum(int f) const { return m_variable ? scaledFloat(m_variable->min(), f) : 0; }
int NumberEdit::FloatConverter::maximum(int f) const { return m_variable ? scaledFloat(m_variable->max(), f) : 0; }

NumberEdit::NumberEdit(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_converter(d.converter)
    , m_integerDigits(uint8_t(d.integerDigits))
    , m_fractionDigits(uint8_t(d.fractionDigits > maxFractionDigits ? maxFractionDigits : d.fractionDigits))
{
    if (d.showPlus)
        setFlag(PlusSign, true);
}

int NumberEdit::minimum() const { return m_converter ? m_converter->minimum(m_fractionDigits) : INT_MIN; }
int NumberEdit::maximum() const
{
    return std::min<int>(m_converter ? m_converter->maximum(m_fractionDigits) : INT_MAX, m_ownMaximum);
}

void NumberEdit::setFormat(const char* format)
{
    // Each call starts from nothing, so a null or empty format leaves no plus sign, no minimum
    // integer digits and no fraction. "+3.2" gives a plus sign, 3 integer digits and 2 fraction
    // digits. An invalid character is logged and skipped, and the rest still takes effect.
    setFlag(PlusSign, false);
    m_integerDigits = 0;
    m_fractionDigits = 0;
    bool fraction = false;
    for (const char* c = format; c && *c; ++c) {
        if (*c == '+') {
            if (c == format)
                setFlag(PlusSign, true);
            else
                ENGINE_LOG(Error, "+ has to be the first char in the format string");
        } else if (*c == '.') {
            if (fraction)
                ENGINE_LOG(Error, "Only one . is allowed in format string");
            fraction = true;
        } else if (*c >= '0' && *c <= '9') {
            uint8_t& count = fraction ? m_fractionDigits : m_integerDigits;
            count = uint8_t(count * 10 + (*c - '0'));
        } else {
            ENGINE_LOG(Error, "Invalid character in format string");
        }
    }
    // The powers of ten end at 10^9; more fraction digits cannot be shown in 32 bits.
    if (m_fractionDigits > maxFractionDigits)
        m_fractionDigits = maxFractionDigits;
    invalidate();
}

int NumberEdit::formatNumber(char* buffer, int size, int value, bool entry) const
{
    if (size <= 0)
        return 0;
    buffer[0] = '\0';
    if (entry && !hasFlag(Present))
        return 0;
    const char* sign = value < 0 ? "-" : hasFlag(PlusSign) ? "+" : "";
    const long long magnitude = std::llabs(static_cast<long long>(value));
    const int f = m_fractionDigits;
    const long long unit = power(f);
    const unsigned integer = unsigned(magnitude / unit);
    const unsigned fraction = unsigned(magnitude % unit);
    const bool fractionOnly = editStyle() == FractionField || editStyle() == FractionDigits;
    int length = fractionOnly ? std::snprintf(buffer, size_t(size), "%s", sign)
                              : std::snprintf(buffer, size_t(size), "%s%0*u", sign, int(m_integerDigits), integer);
    // snprintf returns the length it wanted, which may pass size. append then writes nothing more,
    // and the final return reports what the buffer really holds.
    auto append = [&](const char* format, int width, unsigned number) {
        if (length < size)
            length += std::snprintf(buffer + length, size_t(size - length), format, width, number);
    };
    // An entry shows just the fraction digits typed so far. With 1234, two fraction digits and
    // m_cursor 2, the text is 12.3, as 34 / 10 is 3; m_cursor 1 shows the bare point.
    if (entry) {
        if (m_cursor == 1 && f > 0 && length < size)
            length += std::snprintf(buffer + length, size_t(size - length), ".");
        else if (m_cursor > 1)
            append(".%0*u", m_cursor - 1, unsigned(fraction / power(f - m_cursor + 1)));
    } else if (f > 0) {
        append(".%0*u", f, fraction);
    }
    return length < size ? length : size - 1;
}

int NumberEdit::formatValue(char* buffer, int size) const
{
    return formatNumber(buffer, size, m_value, editStyle() == InlineNumber);
}

void NumberEdit::setValue(int value)
{
    // Takes any value: the limits are not applied here, only reported through inRangeVariable.
    // Flags and m_cursor must be up to date before the call, because the text length published
    // below depends on them.
    m_value = value;
    if (m_converter) {
        m_converter->storeLive(value, m_fractionDigits);
        publish(inRangeVariable(), minimum() <= value && value <= maximum());
    }
    if (ScalarVariable<int>* length = lengthVariable()) {
        char text[48];
        Engine::setVariable(length, formatValue(text, sizeof text));
    }
    invalidate();
}

void NumberEdit::changed()
{
    // Committing without updating the rollback value lets rollback undo edits that were already
    // stored one by one.
    if (commitsOnChange())
        commit(false);
}

void NumberEdit::negate()
{
    setValue(m_value == INT_MIN ? INT_MAX : -m_value);
    changed();
}

int NumberEdit::shownIntegerDigits() const
{
    // Without a fixed width the count follows the value: 1234 with two fraction digits has 12
    // before the point, so 2.
    return m_integerDigits ? m_integerDigits : decimalDigits(std::llabs(static_cast<long long>(m_value)) / power(m_fractionDigits));
}

int NumberEdit::lastCursor() const
{
    // Positions count from 0, so 3 integer and 2 fraction digits end at 4. The styles that cover
    // fraction digits alone give -1 when there are none.
    switch (editStyle()) {
    case Fields:
        return 1;
    case Digits:
    case RunningDigits:
    case NumberWheel:
        return shownIntegerDigits() + m_fractionDigits - 1;
    case FractionDigits:
    case InlineNumber:
        return m_fractionDigits - 1;
    default:
        return 0;
    }
}

bool NumberEdit::selectNext(bool wrap)
{
    invalidate();
    const int last = lastCursor();
    if (m_cursor < last)
        ++m_cursor;
    else if (wrap)
        m_cursor = 0;
    publish(atFirstVariable(), m_cursor == 0);
    publish(atLastVariable(), m_cursor >= last);
    publishPosition(m_cursor);
    return true;
}

bool NumberEdit::selectPrevious(bool wrap)
{
    invalidate();
    const int last = lastCursor();
    // last can be -1, which would become 255 as a uint8_t, so wrapping backwards needs at least
    // two positions.
    if (m_cursor > 0)
        --m_cursor;
    else if (wrap && last > 0)
        m_cursor = uint8_t(last);
    publish(atFirstVariable(), m_cursor == 0);
    publish(atLastVariable(), m_cursor >= last);
    publishPosition(m_cursor);
    return true;
}

// amount is positive for an increment, negative for a decrement, of a magnitude that is not
// negative (increase and decrease mirror negative values around this).
void NumberEdit::stepAtCursor(long long amount, bool wrap)
{
    const long long unit = power(m_fractionDigits);
    long long v = m_value;
    const uint8_t style = editStyle();
    switch (style) {
    case Whole:
        v += amount;
        break;
    case Fields:
    case FractionField:
    case NumberWheel:
        if (m_cursor == 0) {
            v += amount * unit;
        } else {
            // The fraction field never carries into the integer part.
            const long long r = v % unit;
            // With 1995, two fraction digits and amount 10, r is 95 and next is 105: wrapping
            // gives 1905, otherwise the result is 1999.
            long long next = r + amount;
            if (next >= unit)
                next = wrap ? next % unit : unit - 1;
            else if (next < 0)
                next = wrap ? (next % unit + unit) % unit : 0;
            v = v - r + next;
        }
        break;
    case Digits:
    case FractionDigits:
    case RunningDigits: {
        const int integerDigits = shownIntegerDigits();
        // In FractionDigits m_cursor counts from the first digit after the point, so it is shifted
        // past the integer digits.
        const int index = style == FractionDigits ? integerDigits + m_cursor : m_cursor;
        const int digits = integerDigits + m_fractionDigits;
        const long long place = index < digits ? power(digits - index - 1) : 1;
        // Running digits carry into their neighbours, plain digits do not. For 1294 at place 10,
        // one step up gives 1304 here; below, it gives 1204 with wrap and stays 1294 without.
        if (style == RunningDigits) {
            v += amount * place;
            break;
        }
        const long long digit = (v / place) % 10;
        long long next = digit + amount;
        if (wrap)
            next = (next % 10 + 10) % 10;
        else
            next = next < 0 ? 0 : next > 9 ? 9 : next;
        v -= place * (digit - next);
        break;
    }
    case InlineNumber: {
        // An empty entry has no digit to step, so the first step fills in a limit: the maximum
        // going up, the minimum going down.
        if (!hasFlag(Present)) {
            v = amount > 0 ? maximum() : minimum();
            setFlag(Present, true);
            break;
        }
        const int index = m_fractionDigits == 0 ? m_cursor : m_cursor >= 2 ? m_cursor - 2 : -1;
        v += amount * power(m_integerDigits + m_fractionDigits - index - 1);
        break;
    }
    default:
        break;
    }
    m_value = clampToInt(v);
}

void NumberEdit::applyLimits(bool wrap)
{
    if (!m_converter)
        return;
    // Wrapping jumps to the opposite limit rather than carrying the excess over: in 0 to 59, 61
    // becomes 0. Running digits stop at the limit even when wrap is set.
    const bool wraps = wrap && editStyle() != RunningDigits;
    const int low = minimum(), high = maximum();
    if (m_value < low)
        m_value = wraps ? high : low;
    else if (m_value > high)
        m_value = wraps ? low : high;
}

// The lowest int has no positive counterpart; its magnitude is stepped one unit short.
static int magnitudeOf(int value) { return value == INT_MIN ? INT_MAX : -value; }

void NumberEdit::traceEdit(const char* format, int first, int second) const
{
    Trace& trace = Trace::instance();
    // Checked first, so that edits cost no formatting while this trace is off.
    if (!trace.isOn(Trace::Edits))
        return;
    char what[48];
    std::snprintf(what, sizeof what, format, first, second);
    const ValueProviderBase* variable = m_converter ? m_converter->boundVariable() : nullptr;
    trace.edit(variable ? variable->name() : "", what);
}

void NumberEdit::increase(int amount, bool wrap)
{
    // A negative value is stepped as its magnitude in the opposite direction, so the digit
    // arithmetic starts from a value that is not negative. With a unit of 100, -50 becomes 50,
    // steps down to -50 and turns back into 50.
    if (m_value < 0) {
        m_value = magnitudeOf(m_value);
        decrementAtCursor(amount, wrap);
        m_value = magnitudeOf(m_value);
    } else {
        incrementAtCursor(amount, wrap);
    }
    // The limits come before setValue, so the live variable and the length are set from the final
    // value.
    applyLimits(wrap);
    setValue(m_value);
    traceEdit("increase(%i) = %i", amount, m_value);
    changed();
}

void NumberEdit::decrease(int amount, bool wrap)
{
    if (m_value < 0) {
        m_value = magnitudeOf(m_value);
        incrementAtCursor(amount, wrap);
        m_value = magnitudeOf(m_value);
    } else {
        decrementAtCursor(amount, wrap);
    }
    applyLimits(wrap);
    setValue(m_value);
    traceEdit("decrease(%i) = %i", amount, m_value);
    changed();
}

void NumberEdit::setToMinimum()
{
    setValue(minimum());
    changed();
}

void NumberEdit::setToMaximum()
{
    setValue(maximum());
    changed();
}

void NumberEdit::clear()
{
    // Zero is set even when it lies outside the limits. Present is cleared before setValue, so
    // that an inline entry reports length 0.
    m_cursor = 0;
    setFlag(Present, false);
    setValue(0);
    changed();
}

bool NumberEdit::insertCharacter(char c)
{
    const int f = m_fractionDigits;
    if (c >= '0' && c <= '9' && m_cursor <= f) {
        const int digit = c - '0';
        // At m_cursor 0 a digit shifts the integer part; after the point it fills the next
        // fraction place. With two fraction digits, 1200 and '3' give 12300, and at m_cursor 1 a
        // '4' then gives 12340.
        const long long magnitude = std::llabs(static_cast<long long>(m_value));
        // 64 bits: ten times a 32-bit value plus a digit at its place cannot overflow here.
        long long m = m_cursor == 0 ? 10 * magnitude + digit * power(f) : magnitude + digit * power(f - m_cursor);
        if (m_value < 0)
            m = -m;
        // A result outside int is dropped and the call still returns true; one inside int but
        // beyond the limits is refused with nothing changed.
        if (m >= INT_MIN && m <= INT_MAX) {
            if (m < minimum() || m > maximum())
                return false;
            m_value = int(m);
            if (m_cursor > 0)
                ++m_cursor;
        }
        if (m_value > maximum() && m_cursor == 0 && f > 0)
            m_cursor = 1;
    } else if (c == '.' && m_cursor == 0 && f > 0) {
        m_cursor = 1;
    }
    setFlag(Present, true);
    setValue(m_value);
    changed();
    return true;
}

void NumberEdit::backspace()
{
    const long long unit = power(m_fractionDigits);
    if (m_cursor == 0) {
        // Dropping a digit can leave part of a unit, which is cut off: with two fraction digits,
        // 12300 becomes 1230 and then 1200.
        const int shorter = m_value / 10;
        m_value = int(shorter - shorter % unit);
    } else if (m_cursor == 1) {
        m_cursor = 0;
    } else {
        --m_cursor;
        // Clears the fraction place just stepped back over: with two fraction digits, 12345 and
        // m_cursor going from 3 to 2, the result is 12340.
        m_value = int(m_value - m_value % power(m_fractionDigits - m_cursor + 1));
    }
    if (m_value == 0)
        setFlag(Present, false);
    setValue(m_value);
    changed();
}

bool NumberEdit::commit(bool updateRollback)
{
    if (!m_converter)
        return false;
    traceEdit("commit(%i): RB %i", m_value, m_rollbackValue);
    if (updateRollback)
        m_rollbackValue = m_value;
    // A refused value is replaced by the variable's own, except while the widget has the focus,
    // when this unforced load does nothing.
    const bool accepted = m_converter->store(m_value, m_fractionDigits);
    if (!accepted)
        loadFromVariable(false, false);
    return accepted;
}

void NumberEdit::rollback()
{
    traceEdit("rollback(%i): RB %i", m_value, m_rollbackValue);
    if (!m_converter) {
        setValue(m_rollbackValue);
        return;
    }
    // Edits may have been stored since the rollback value was taken, so the variable is compared
    // with it. If they agree, the variable needs no write and just the edited value goes back.
    const int stored = m_converter->load(m_fractionDigits);
    if (stored != m_rollbackValue) {
        m_converter->store(m_rollbackValue, m_fractionDigits);
        // The notification reloads only a widget that is not being edited.
        if (hasFocus())
            setValue(m_converter->load(m_fractionDigits));
    } else {
        setValue(stored);
    }
}

void NumberEdit::loadFromVariable(bool force, bool setRollback)
{
    if (!m_converter || (hasFocus() && !force))
        return;
    setFlag(Present, true);
    // An inline entry resumes behind its last fraction digit: two fraction digits put m_cursor at
    // 3, so both are shown. This comes before setValue, whose text length depends on it.
    m_cursor = editStyle() == InlineNumber && m_fractionDigits > 0 ? uint8_t(m_fractionDigits + 1) : 0;
    setValue(m_converter->load(m_fractionDigits));
    // Only a forced load can leave the rollback value as it was; an unforced one renews it
    // whatever setRollback says.
    if (setRollback || !force)
        m_rollbackValue = m_value;
    publish(atFirstVariable(), m_cursor == 0);
}

// A number wheel selects the value that comes to rest in its band while it draws.
void NumberEdit::keepDrawState(DrawStash& stash)
{
    stash.keep(m_value);
    EditWidget::keepDrawState(stash);
}

void NumberEdit::drawContent(Painter& painter, const Rect& rect)
{
    const uint8_t style = editStyle();
    if (style == NumberWheel) {
        drawItems(painter, rect, int(static_cast<long long>(m_value) - minimum()), 3);
        return;
    }
    char text[48];
    const int length = formatValue(text, sizeof text);
    const int signWidth = (m_value < 0 || hasFlag(PlusSign)) ? 1 : 0;
    const int f = m_fractionDigits;
    switch (style) {
    case Whole:
    case FractionField:
        drawTextWithCursor(painter, rect, text, 0, length);
        break;
    case Fields:
        // In 12.34 the length is 5 and f is 2: the integer part is 5 - 2 - 1 characters from 0,
        // the fraction 2 characters from 3.
        if (m_cursor == 0)
            drawTextWithCursor(painter, rect, text, 0, length - f - (f > 0 ? 1 : 0));
        else
            drawTextWithCursor(painter, rect, text, length - f, f);
        break;
    case Digits:
    case RunningDigits: {
        // Past the integer digits the point takes one more character: in +12.34, m_cursor 2 marks
        // character 2 + 1 + 1, the 3.
        const bool inFraction = m_cursor >= shownIntegerDigits();
        drawTextWithCursor(painter, rect, text, m_cursor + signWidth + (inFraction ? 1 : 0), 1);
        break;
    }
    case FractionDigits:
        drawTextWithCursor(painter, rect, text, m_cursor + 1 + signWidth, 1);
        break;
    case InlineNumber:
        drawTextWithCursor(painter, rect, text, length, 1);
        break;
    default:
        break;
    }
}

int NumberEdit::itemCount() const
{
    // Counted in 64 bits, as the full int range holds 2^32 values; such a count is held at
    // INT_MAX.
    return clampToInt(static_cast<long long>(maximum()) - minimum() + 1);
}

bool NumberEdit::isItemSelected(int index) const { return static_cast<long long>(minimum()) + index == m_value; }

bool NumberEdit::select(int index)
{
    // An inline entry is typed, not picked from items: a tap on it leaves the typed value.
    if (editStyle() == InlineNumber)
        return false;
    settleScroll();
    invalidate();
    // Items are numbered from the minimum: with a minimum of -5, index 7 is 2. An index beyond the
    // limits leaves the value alone.
    const long long v = static_cast<long long>(minimum()) + index;
    if (v < minimum() || v > maximum())
        return false;
    m_value = int(v);
    changed();
    return true;
}

void NumberEdit::stepItem(bool later)
{
    const long long v = static_cast<long long>(m_value) + (later ? 1 : -1) * power(m_fractionDigits);
    m_value = clampToInt(v);
    invalidate();
    changed();
}

void NumberEdit::setScrollOffset(int16_t offset, bool trackVelocity)
{
    EditWidget::setScrollOffset(offset, trackVelocity);
    if (editStyle() == NumberWheel)
        snapScroll();
}

void NumberEdit::drawItem(Painter& painter, const Rect& rect, int index)
{
    // One template label serves each item in turn: it gets this item's text and place and is drawn
    // at once. The text is not formatted as an entry, since m_cursor and Present describe the
    // edited value.
    Label* label = templateLabel();
    if (!label) {
        logMissingTemplate();
        return;
    }
    char text[48];
    formatNumber(text, sizeof text, clampToInt(static_cast<long long>(minimum()) + index), false);
    label->setText(text);
    int x = rect.x, y = rect.y;
    toLocal(x, y);
    label->setX(int16_t(x));
    label->setY(int16_t(y));
    label->setWidth(rect.width);
    label->setHeight(rect.height);
    label->draw(painter);
}

} // namespace Engine
