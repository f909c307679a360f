/*
 * Lays out and draws a pad of keys from a table of layouts, and moves a cursor over them by step,
 * by row and column, or by touch. Drawing flows the keys into rows and records where each row
 * starts and how many units wide its keys are. navigate and selectAt work from those records, so
 * they need a draw first and see the geometry of the latest one. The cursor is a flat index into
 * the current layout's keys, with -1 meaning none.
 */
#include "widget-engine/KeyPad.h"

#include "widget-engine/Border.h"
#include "widget-engine/DrawStash.h"
#include "widget-engine/Font.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Label.h"

#include <cstring>

namespace Engine {

KeyPad::KeyPad(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_showWindow(d.showWindow)
    , m_gapX(d.gapX)
    , m_gapY(d.gapY)
    , m_layouts(d.layouts)
    , m_layoutCount(d.layoutCount)
{
    if (Label* key = templateLabel())
        key->setParent(this);
}

const KeyPad::Layout* KeyPad::currentLayoutKeys() const
{
    if (!m_layouts || m_currentLayout < 0 || m_currentLayout >= m_layoutCount)
        return nullptr;
    return &m_layouts[m_currentLayout];
}

int KeyPad::keyCount() const
{
    // A missing layout or key array counts as 0 keys, so an index checked against this count can
    // be used on the layout without a null check.
    const Layout* layout = currentLayoutKeys();
    return layout && layout->keys ? layout->keyCount : 0;
}

const char* KeyPad::keyText(int index, char (&single)[2]) const
{
    // The index must be in range. A key without a label has its code written into the caller's
    // buffer, so the result may last no longer than that buffer.
    const Key& key = currentLayoutKeys()->keys[index];
    if (key.label)
        return key.label;
    single[0] = key.code;
    single[1] = '\0';
    return single;
}

bool KeyPad::isSkipped(int index) const
{
    char single[2];
    return keyText(index, single)[0] == Hidden;
}

int KeyPad::keyUnit() const
{
    const Label* key = templateLabel();
    if (!key || !key->font())
        return 0;
    const int padding = key->innerMargin() + (key->border() ? key->border()->width() : 0);
    // A unit is the height of a key and the step its width is rounded to. Line height 16, inner
    // margin 2 and border 1 give 16 + 2 * 3 = 22.
    return key->font()->lineHeight() + 2 * padding;
}

char KeyPad::currentCharacter() const
{
    if (m_cursor < 0 || m_cursor >= keyCount())
        return 0;
    return currentLayoutKeys()->keys[m_cursor].code;
}

void KeyPad::setCursor(int cursor)
{
    // The value is not checked: currentCharacter answers 0 for one out of range, and stepCursor
    // brings it back in.
    m_cursor = cursor;
    invalidate();
}

void KeyPad::setGapX(int16_t gap)
{
    if (gap == m_gapX)
        return;
    m_gapX = gap;
    invalidate();
}

void KeyPad::setGapY(int16_t gap)
{
    if (gap == m_gapY)
        return;
    m_gapY = gap;
    invalidate();
}

void KeyPad::setLayouts(const Layout* layouts, int32_t count)
{
    // The table is kept by pointer and must stay alive. Both indexes restart at 0 because the old
    // ones may not exist in the new table.
    m_layouts = layouts;
    m_layoutCount = count;
    m_currentLayout = 0;
    m_cursor = 0;
    invalidate();
}

void KeyPad::changeLayout(int step)
{
    if (m_layoutCount <= 0)
        return;
    // Adding the count before the second modulo keeps the result non-negative: with 3 layouts,
    // stepping -1 from 0 gives (-1 + 3) % 3 = 2.
    m_currentLayout = ((m_currentLayout + step) % m_layoutCount + m_layoutCount) % m_layoutCount;
    if (m_cursor >= keyCount())
        m_cursor = keyCount() - 1;
    invalidate();
}

void KeyPad::nextLayout() { changeLayout(1); }
void KeyPad::previousLayout() { changeLayout(-1); }

int KeyPad::currentRow() const
{
    int row = -1;
    // Row starts ascend, so the last one at or before the cursor wins. The result stays -1 when
    // the cursor lies before the first row or nothing has been drawn.
    for (int r = 0; r < m_rowCount; ++r)
        if (m_rowStart[r] <= m_cursor)
            row = r;
    return row;
}

// Row ends and hidden keys are passed over; past either end the cursor comes round.
void KeyPad::stepCursor(int direction)
{
    const int count = keyCount();
    if (count > 0) {
        int c = m_cursor;
        // Looking at no more than count keys ends the search even when every key is hidden or a
        // row end.
        for (int looked = 0; looked < count; ++looked) {
            if (direction > 0)
                c = c < 0 || c + 1 >= count ? 0 : c + 1;
            else
                c = c <= 0 || c > count ? count - 1 : c - 1;
            const char code = currentLayoutKeys()->keys[c].code;
            if (code != Hidden && code != RowEnd)
                break;
        }
        m_cursor = c;
    }
    invalidate();
}

bool KeyPad::selectNext(bool)
{
    stepCursor(1);
    return true;
}

bool KeyPad::selectPrevious(bool)
{
    stepCursor(-1);
    return true;
}

void KeyPad::navigate(int columns, int lines, bool wrap)
{
    const int count = keyCount();
    if (m_rowCount == 0 || count == 0)
        return;
    // A cursor of -1 counts as row 0. If that row starts at 0, its column is -1, so one step right
    // lands on key 0.
    const int r = currentRow() < 0 ? 0 : currentRow();
    int row = r + lines;
    int column = m_cursor - m_rowStart[r] + columns;
    if (wrap) {
        row = (row % m_rowCount + m_rowCount) % m_rowCount;
        // The column may run beyond its row and carries on through the flat index. With rows
        // starting at 0, 4 and 8 and 11 keys, one right from key 10 gives 11 % 11 = 0.
        m_cursor = ((m_rowStart[row] + column) % count + count) % count;
    } else {
        row = row < 0 ? 0 : row;
        column = column < 0 ? 0 : column;
        if (row < m_rowCount) {
            int c = m_rowStart[row] + column;
            c = c > count - 1 ? count - 1 : c;
            // The key before the row end closes every row but the last.
            if (row < m_rowCount - 1 && c > m_rowStart[row + 1] - 2)
                c = m_rowStart[row + 1] - 2;
            m_cursor = c;
        } else {
            // Moving below the last row keeps to that row, so a plain step down from it leaves the
            // cursor in place.
            const int c = m_rowStart[m_rowCount - 1] + column;
            m_cursor = c > count - 1 ? count - 1 : c;
        }
    }
    invalidate();
}

void KeyPad::keepDrawState(DrawStash& stash)
{
    // These are the members drawContent rewrites and the cursor methods read back.
    stash.keep(m_keyWidths);
    stash.keep(m_rowStart);
    stash.keep(m_rowCount);
    EditWidget::keepDrawState(stash);
}

void KeyPad::drawContent(Painter& painter, const Rect& rect)
{
    painter.background = backgroundColor();
    painter.setColors(painter.foreground, painter.background);
    painter.fillRect(rect);
    applyStyle(painter);
    Label* key = templateLabel();
    const int count = keyCount();
    const int unit = keyUnit();
    if (!key || unit <= 0 || count <= 0)
        return;
    painter.font = key->font();
    // selectAt stops at a zero width, so widths left from a longer row would otherwise still
    // answer touches.
    std::memset(m_keyWidths, 0, sizeof m_keyWidths);
    std::memset(m_rowStart, 0, sizeof m_rowStart);

    int first = 0, last = count;
    if (m_showWindow) {
        const int fitting = (width() / unit) * (height() / unit);
        if (fitting < count) {
            // The window is centred on the cursor and may begin before key 0. With 30 keys
            // fitting, 50 in all and the cursor at 5, it runs from -10 up to 20, and negative
            // indexes become blank keys.
            first = m_cursor - fitting / 2;
            last = first + fitting < count ? first + fitting : count;
        }
    }
    const int borderWidth = border() ? border()->width() : 0;
    const int padding = key->innerMargin() + (key->border() ? key->border()->width() : 0);
    const int left = m_gapX + borderWidth;
    int x = left, y = m_gapY + borderWidth;
    int rows = 1;
    m_rowStart[0] = first;
    for (int i = first; i < last; ++i) {
        char single[2] = { ' ', '\0' };
        const bool blank = i < 0;
        const char* text = blank ? single : keyText(i, single);
        if (text[0] == Hidden)
            continue;
        const bool rowEnd = !blank && currentLayoutKeys()->keys[i].code == RowEnd;
        int16_t textWidth = 0;
        if (!rowEnd)
            painter.measureText(text, Rect { 0, 0, width(), height() }, &textWidth, nullptr);
        // Rounds up to whole units: text 30 wide, padding 3 and unit 22 give (30 + 6 + 21) / 22 =
        // 2, a key 44 wide.
        const int units = (textWidth + 2 * padding + unit - 1) / unit;
        // The first key of a row never overflows, so one wider than the pad is still drawn instead
        // of leaving an empty row.
        const bool overflows = !rowEnd && x > left && x + units * unit > width();
        if (rowEnd || overflows) {
            // Checked before the row start is written, since the table has no slot for another
            // row; the remaining keys are not drawn.
            if (rows == maxLines) {
                ENGINE_LOG(Error, "Number of lines too large (%d); increase MAX_LINES.", maxLines);
                break;
            }
            // A row end is consumed and the next row starts after it, while an overflowing key
            // opens the new row itself and is drawn below.
            m_rowStart[rows++] = rowEnd ? i + 1 : i;
            x = left;
            y += unit + 2 * m_gapY;
            if (rowEnd)
                continue;
        }
        const int column = i - m_rowStart[rows - 1];
        if (column >= 0 && column < maxKeysPerLine)
            m_keyWidths[rows - 1][column] = int8_t(units);
        // One template label serves as a stamp for every key, so its state must be set in full
        // before each draw; afterwards it holds the last key's values.
        key->setSelected(i == m_cursor);
        key->setX(int16_t(x));
        key->setY(int16_t(y));
        key->setWidth(int16_t(units * unit));
        key->setHeight(int16_t(unit));
        key->setText(text);
        key->draw(painter);
        x += units * unit + 2 * m_gapX;
    }
    m_rowCount = rows;
}

bool KeyPad::selectAt(int px, int py)
{
    toLocal(px, py);
    const int unit = keyUnit();
    int found = -1;
    if (px >= 0 && py >= 0 && unit > 0) {
        const int row = py / (unit + 2 * m_gapY);
        if (row < maxLines) {
            const int units = px / (unit + 2 * m_gapX);
            int covered = 0;
            // Widths are summed until they pass the touched unit. With unit 20, no gaps and widths
            // 1, 3, 1, a touch at 70 is unit 3; the sums 1 and 4 pick column 1. Rows that were not
            // drawn have zero widths and match nothing.
            for (int column = 0; column < maxKeysPerLine && m_keyWidths[row][column] > 0; ++column) {
                covered += m_keyWidths[row][column];
                if (units < covered) {
                    found = m_rowStart[row] + column;
                    break;
                }
            }
        }
    }
    // A touch beside the keys leaves none selected: the key that was is drawn unselected.
    if (found < 0 || found >= keyCount())
        found = -1;
    if (found != m_cursor) {
        m_cursor = found;
        invalidate();
    }
    // Touching the key already under the cursor still counts as a hit, though nothing is redrawn.
    return found >= 0;
}

} // namespace Engine
