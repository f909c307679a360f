#include "widget-engine/StringEdit.h"

#include "widget-engine/Glue.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Engine {
namespace {

bool isContinuation(char c) { return (uint8_t(c) & 0xc0) == 0x80; }

const char* orEmpty(const char* text) { return text ? text : ""; }

} // namespace

StringEdit::StringEdit(const Descriptor& d)
    : EditWidget(*d.edit)
    , m_text(d.text)
    , m_rollbackText(d.rollbackText)
    , m_maxLength(std::max(0, d.bufferSize - 2))
{
    if (d.bufferSize > 0) {
        m_text[d.bufferSize - 1] = 0;
        m_rollbackText[d.bufferSize - 1] = 0;
    }
    m_text[0] = 0;
    m_rollbackText[0] = 0;
    setText(m_text, nullptr);
}

int StringEdit::nextBoundary(int position) const
{
    int p = position + 1;
    while (p < m_length && isContinuation(m_text[p]))
        ++p;
    return std::min(p, int(m_length));
}

int StringEdit::previousBoundary(int position) const
{
    int p = position - 1;
    while (p > 0 && isContinuation(m_text[p]))
        --p;
    return std::max(p, 0);
}

void StringEdit::publishEnds(bool atFirst, bool atLast)
{
    publish(atFirstVariable(), atFirst);
    publish(atLastVariable(), atLast);
    publishPosition(m_cursor);
}

void StringEdit::publishLength()
{
    if (lengthVariable())
        Engine::setVariable(lengthVariable(), int(m_length));
}

void StringEdit::replace(int from, int to, const char* bytes, int count, int cursor)
{
    invalidate();
    std::memmove(m_text + from + count, m_text + to, size_t(m_length - to + 1));
    std::memcpy(m_text + from, bytes, size_t(count));
    const int length = m_length + count - (to - from);
    const bool grew = length != m_length;
    m_length = length;
    m_cursor = cursor;
    if (grew)
        publishLength();
}

void StringEdit::moveCursor(int position)
{
    if (position == m_cursor)
        return;
    invalidate();
    m_cursor = position;
}

void StringEdit::setText(char* buffer, const char* source)
{
    source = orEmpty(source);
    const size_t available = std::strlen(source);
    size_t n = std::min(available, size_t(m_maxLength));
    // Half a sequence would end the text for every reader.
    while (n > 0 && n < available && isContinuation(source[n]))
        --n;
    if (buffer == m_text) {
        // The source may lie in the text itself: it is copied aside first.
        const std::string copy(source, n);
        replace(0, m_length, copy.data(), int(n), int(n));
    } else {
        std::memmove(buffer, source, n);
        buffer[n] = 0;
        m_length = int32_t(n);
        m_cursor = m_length;
    }
    publishLength();
    publishEnds(m_length == 0, true);
}

void StringEdit::changed()
{
    if (commitsOnChange())
        commit(false);
}

void StringEdit::setTextAndCommit(const char* source)
{
    setText(m_text, source);
    changed();
}

bool StringEdit::selectNext(bool)
{
    if (m_cursor >= m_length)
        return false;
    moveCursor(nextBoundary(m_cursor));
    publishEnds(false, m_cursor == m_length);
    return true;
}

bool StringEdit::selectPrevious(bool)
{
    if (m_cursor <= 0)
        return false;
    moveCursor(previousBoundary(m_cursor));
    publishEnds(m_cursor == 0, false);
    return true;
}

bool StringEdit::select(int position)
{
    int p = std::clamp(position, 0, int(m_length));
    while (p > 0 && p < m_length && isContinuation(m_text[p]))
        --p;
    moveCursor(p);
    publishEnds(m_cursor == 0, m_cursor == m_length);
    return true;
}

bool StringEdit::commit(bool updateRollback)
{
    if (!m_variable)
        return false;
    if (updateRollback)
        setText(m_rollbackText, m_text);
    const bool accepted = Engine::setVariable(m_variable, static_cast<const char*>(m_text));
    if (!accepted)
        loadFromVariable(false, false);
    return accepted;
}

void StringEdit::loadFromVariable(bool force, bool setRollback)
{
    if (!m_variable)
        return;
    if (hasFocus() && !force)
        return;
    setText(m_text, m_variable->value());
    if (setRollback || !force)
        setText(m_rollbackText, m_variable->value());
}

void StringEdit::rollback()
{
    if (m_variable && std::strcmp(orEmpty(m_variable->value()), m_rollbackText) != 0) {
        Engine::setVariable(m_variable, static_cast<const char*>(m_rollbackText));
        // The notification reloads only a widget that is not being edited.
        setText(m_text, m_variable->value());
        return;
    }
    setText(m_text, m_rollbackText);
}

void StringEdit::step(int amount)
{
    char c = 0;
    if (m_cursor == m_length) {
        if (m_length >= m_maxLength) {
            // Nothing changes, but the editor shows the refused step as every step.
            invalidate();
            return;
        }
        // The new character starts as a copy of the one before it, a blank in an empty text
        // or after a character that is not ASCII.
        const char before = m_cursor > 0 ? m_text[m_cursor - 1] : ' ';
        c = uint8_t(before) < 0x80 ? before : ' ';
        c = char(uint8_t(uint8_t(c) + amount));
        replace(m_cursor, m_cursor, &c, 1, m_cursor);
    } else {
        c = char(uint8_t(uint8_t(m_text[m_cursor]) + amount));
        replace(m_cursor, m_cursor + 1, &c, 1, m_cursor);
    }
    changed();
}

void StringEdit::increase(int amount, bool) { step(amount); }
void StringEdit::decrease(int amount, bool) { step(-amount); }

void StringEdit::setToMinimum()
{
    clear();
    changed();
}

void StringEdit::setToMaximum()
{
    invalidate();
    changed();
}

void StringEdit::clear() { setTextAndCommit(nullptr); }

bool StringEdit::insertCharacter(char c)
{
    // A zero byte would end the text in the middle of the buffer.
    if (m_length >= m_maxLength || c == 0)
        return false;
    replace(m_cursor, m_cursor, &c, 1, m_cursor + 1);
    changed();
    publish(atLastVariable(), m_cursor == m_length);
    publishPosition(m_cursor);
    return true;
}

void StringEdit::overwriteCharacter(char c)
{
    if (m_cursor >= m_maxLength || c == 0)
        return;
    // The whole character at the cursor is replaced, not the first byte of its sequence.
    replace(m_cursor, m_cursor == m_length ? m_cursor : nextBoundary(m_cursor), &c, 1, m_cursor + 1);
    changed();
    publishEnds(false, m_cursor == m_length);
}

void StringEdit::backspace()
{
    if (m_cursor == 0)
        return;
    const int start = previousBoundary(m_cursor);
    replace(start, m_cursor, "", 0, start);
    changed();
    publishEnds(m_cursor == 0, m_cursor == m_length);
}

void StringEdit::drawContent(Painter& painter, const Rect& rect)
{
    // The cursor as a character index, as the text is drawn.
    int characters = 0;
    for (int i = 0; i < m_cursor; ++i)
        characters += !isContinuation(m_text[i]);
    drawTextWithCursor(painter, rect, m_text, characters, 1);
}

} // namespace Engine
