#include "widget-engine/StringEdit.h"

#include "widget-engine/Glue.h"

#include <algorithm>
#include <cstring>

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

void StringEdit::setText(char* buffer, const char* source)
{
    source = orEmpty(source);
    const size_t available = std::strlen(source);
    size_t n = std::min(available, size_t(m_maxLength));
    // Half a sequence would end the text for every reader.
    while (n > 0 && n < available && isContinuation(source[n]))
        --n;
    std::memmove(buffer, source, n);
    buffer[n] = 0;
    m_length = int32_t(n);
    publishLength();
    m_cursor = m_length;
    publishEnds(m_length == 0, true);
}

void StringEdit::changed()
{
    if (commitsOnChange())
        commit(false);
}

void StringEdit::setTextAndCommit(const char* source)
{
    invalidate();
    setText(m_text, source);
    changed();
}

bool StringEdit::selectNext(bool)
{
    invalidate();
    if (m_cursor >= m_length)
        return false;
    m_cursor = nextBoundary(m_cursor);
    publishEnds(false, m_cursor == m_length);
    return true;
}

bool StringEdit::selectPrevious(bool)
{
    invalidate();
    if (m_cursor <= 0)
        return false;
    m_cursor = previousBoundary(m_cursor);
    publishEnds(m_cursor == 0, false);
    return true;
}

bool StringEdit::select(int position)
{
    invalidate();
    int p = std::clamp(position, 0, int(m_length));
    while (p > 0 && p < m_length && isContinuation(m_text[p]))
        --p;
    m_cursor = p;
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
    invalidate();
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
    invalidate();
    if (m_cursor == m_length) {
        if (m_length >= m_maxLength)
            return;
        // The new character starts as a copy of the one before it, a blank in an empty text
        // or after a character that is not ASCII.
        const char before = m_cursor > 0 ? m_text[m_cursor - 1] : ' ';
        m_text[m_length] = uint8_t(before) < 0x80 ? before : ' ';
        m_text[++m_length] = 0;
        publishLength();
    }
    m_text[m_cursor] = char(uint8_t(uint8_t(m_text[m_cursor]) + amount));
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
    std::memmove(m_text + m_cursor + 1, m_text + m_cursor, size_t(m_length - m_cursor + 1));
    m_text[m_cursor] = c;
    ++m_cursor;
    ++m_length;
    publishLength();
    changed();
    publish(atLastVariable(), m_cursor == m_length);
    publishPosition(m_cursor);
    return true;
}

void StringEdit::overwriteCharacter(char c)
{
    if (m_cursor >= m_maxLength || c == 0)
        return;
    invalidate();
    if (m_cursor == m_length) {
        m_text[++m_length] = 0;
        publishLength();
    } else {
        // The whole character at the cursor is replaced, not the first byte of its sequence.
        const int end = nextBoundary(m_cursor);
        std::memmove(m_text + m_cursor + 1, m_text + end, size_t(m_length - end + 1));
        m_length -= end - m_cursor - 1;
        if (end - m_cursor > 1)
            publishLength();
    }
    m_text[m_cursor] = c;
    ++m_cursor;
    changed();
    publishEnds(false, m_cursor == m_length);
}

void StringEdit::backspace()
{
    if (m_cursor == 0)
        return;
    invalidate();
    const int start = previousBoundary(m_cursor);
    std::memmove(m_text + start, m_text + m_cursor, size_t(m_length - m_cursor + 1));
    m_length -= m_cursor - start;
    m_cursor = start;
    publishLength();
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
