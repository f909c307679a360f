/*
 * Writes log lines about drawing, events, actions, variables and pages, each behind a check of its
 * category's bit. Draw begins and ends share one nesting depth, which indents their lines, so they
 * must be called in pairs. Frame begins and ends keep the running draw time figures in the same
 * way.
 */
#include "widget-engine/Trace.h"

#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"

namespace Engine {
namespace {

// Indexed directly by event id, so the order must follow the ids of the system events. A name too
// many does not compile, but a missing one leaves a null pointer at the end.
constexpr const char* systemEventNames[systemEventCount] = {
    "Event_PageEntered",
    "Event_PageExited",
    "Event_EditingStarted",
    "Event_EditingFinished",
    "Event_EngineStarted",
    "Event_TouchStart",
    "Event_TouchEnd",
    "Event_TouchTouched",
    "Event_TouchMoved",
    "Event_SelectionOnTouchChanged",
    "Event_GotSelection",
    "Event_SwipeLeft",
    "Event_SwipeRight",
    "Event_SwipeUp",
    "Event_SwipeDown",
};

// The indent buffer needs one char more than this, for the terminating zero.
constexpr unsigned maxDepth = 7;

} // namespace

Trace& Trace::instance()
{
    static Trace trace;
    return trace;
}

// Keeps the pointer without copying, so the table must outlive its use here.
void Trace::setUserEventNames(const char* const* names, uint32_t count)
{
    m_userEventNames = names;
    m_userEventCount = count;
}

// User ids count from firstUserEvent: firstUserEvent + 2 reads entry 2 of the user's table. No
// table, an index past its end or a null entry all give the fallback name, so the result can go
// straight to %s.
const char* Trace::eventName(uint32_t id) const
{
    if (id >= firstUserEvent) {
        const uint32_t index = id - firstUserEvent;
        if (m_userEventNames && index < m_userEventCount && m_userEventNames[index])
            return m_userEventNames[index];
        return "UnknownUserEvent";
    }
    return id < systemEventCount ? systemEventNames[id] : "UnknownSystemEvent";
}

// A repaint that checks a frame traces nothing and counts no frame.
bool Trace::isEnabled(uint32_t mask) const
{
    // The mask applies to word 1 of the categories alone; isOn reaches the other words.
    return m_categories && !QuietRepaint::active() && (m_categories[1] & mask) != 0;
}

bool Trace::isOn(Category category) const
{
    // The word is checked against recordWords before it serves as an index, and without categories
    // everything is off.
    return m_categories && !QuietRepaint::active() && category.word < recordWords &&
           (m_categories[category.word] & category.bit) != 0;
}

// Rebuilds the indent as one blank per level. Depth stops at 7, so deeper begins share the indent
// of level 7.
void Trace::setDepth(unsigned depth)
{
    m_depth = depth > maxDepth ? maxDepth : depth;
    for (unsigned i = 0; i < m_depth; ++i)
        m_indent[i] = ' ';
    m_indent[m_depth] = '\0';
}

void Trace::widgetDrawBegin(const char* name, int x, int y, int width, int height, const uint32_t colors[6])
{
    if (!isOn(WidgetDraw))
        return;
    // The colours are printed as three pairs, so the caller must pass six values.
    ENGINE_LOG(Trace, "%sDRAW>%s(%i|%i,%i|%i)(%08x|%08x,%08x|%08x,%08x|%08x)", m_indent, name, x, y, width, height,
               colors[0], colors[1], colors[2], colors[3], colors[4], colors[5]);
    setDepth(m_depth + 1);
}

void Trace::drawEnd(Category category, const char* name)
{
    if (!isOn(category))
        return;
    // Steps back before logging, so the end line gets the indent of its begin line; at depth 0 it
    // stays there, as the unsigned value would wrap.
    setDepth(m_depth == 0 ? 0 : m_depth - 1);
    ENGINE_LOG(Trace, "%sDRAW<%s", m_indent, name);
}

void Trace::widgetDrawEnd(const char* name) { drawEnd(WidgetDraw, name); }

void Trace::borderDrawBegin(const char* name, uint32_t color, int width)
{
    if (!isOn(BorderDraw))
        return;
    ENGINE_LOG(Trace, "%sDRAW>%s(%08x,%i)", m_indent, name, color, width);
    setDepth(m_depth + 1);
}

void Trace::borderDrawEnd(const char* name) { drawEnd(BorderDraw, name); }

void Trace::frameBegin()
{
    if (!isOn(Frames))
        return;
    m_frameStart = nowMs();
    // The count rises only in frameEnd, so adding 1 here gives both lines of a frame the same
    // number.
    ENGINE_LOG(Trace, "DRAW>%u@%u", m_frameCount + 1, m_frameStart);
}

void Trace::frameEnd()
{
    if (!isOn(Frames))
        return;
    // Unsigned subtraction keeps the duration right across a wrap of the millisecond clock.
    const uint32_t duration = nowMs() - m_frameStart;
    m_totalDrawTime += duration;
    // Counted before the average below divides by it, so the first frame divides by 1.
    ++m_frameCount;
    if (duration > m_maxDrawTime)
        m_maxDrawTime = duration;
    if (duration < m_minDrawTime)
        m_minDrawTime = duration;
    ENGINE_LOG(Trace, "DRAW<%u, %u(%u|%u|%u)", m_frameCount, duration, m_minDrawTime, m_totalDrawTime / m_frameCount,
               m_maxDrawTime);
}

void Trace::eventPost(uint32_t id)
{
    if (isOn(EventPost))
        ENGINE_LOG(Trace, "EVENT(post) '%s' (%d)", eventName(id), int(id));
}

void Trace::eventStep(const char* step, uint32_t id)
{
    if (isOn(EventDispatch))
        ENGINE_LOG(Trace, "EVENT(%s) '%s' (%d)", step, eventName(id), int(id));
}

void Trace::eventModal(uint32_t id, const char* pageName)
{
    if (isOn(EventDispatch))
        ENGINE_LOG(Trace, "EVENT '%s' (%d) will be sent to modal page %s only", eventName(id), int(id), pageName);
}

void Trace::eventTouch(const char* pageName, int x, int y)
{
    if (isOn(EventDispatch))
        ENGINE_LOG(Trace, "EVENT(TOUCH) '%s' (%dx%d)", pageName, x, y);
}

void Trace::reaction(const char* step, const char* name, const char* owner)
{
    if (isOn(Reactions))
        ENGINE_LOG(Trace, "REACTION(%s) '%s' attached to %s)", step, name, owner);
}

void Trace::action(const char* step, const char* name)
{
    if (isOn(Actions))
        ENGINE_LOG(Trace, "ACTION(%s) '%s')", step, name);
}

void Trace::focus(bool set, const char* pageName, const char* widgetName)
{
    // Both formats take the same two arguments in the same order; a change to one must keep that.
    if (isOn(Focus))
        ENGINE_LOG(Trace, set ? "FOCUS(  SET) '%s'/'%s'" : "FOCUS(CLEAR) '%s'/'%s'", pageName, widgetName);
}

void Trace::variable(const char* name, const char* value)
{
    if (isOn(Variables))
        ENGINE_LOG(Trace, "VAR(toVal) '%s' = %s", name, value);
}

void Trace::variableByAction(const char* name, const char* value, const char* action)
{
    if (isOn(Variables))
        ENGINE_LOG(Trace, "VAR(toVal) '%s' = %s by Action %s", name, value, action);
}

void Trace::variableCopy(const char* name, const char* source, const char* value)
{
    if (isOn(VariableCopies))
        ENGINE_LOG(Trace, "VAR(toVar) '%s' = '%s' (%s)", name, source, value);
}

void Trace::list(const char* what, int index)
{
    if (isOn(Lists))
        ENGINE_LOG(Trace, "LIST(%s) @ %i", what, index);
}

void Trace::edit(const char* variable, const char* what)
{
    if (isOn(Edits))
        ENGINE_LOG(Trace, "EDIT(%s) %s", variable ? variable : "", what);
}

// A null name is logged as ZERO, since passing null to %s is undefined.
void Trace::pageEnter(const char* name)
{
    if (isOn(PageEnter))
        ENGINE_LOG(Trace, "PAGE(enter) '%s'", name ? name : "ZERO");
}

void Trace::pageLeave(const char* name)
{
    if (isOn(PageLeave))
        ENGINE_LOG(Trace, "PAGE(leave) '%s'", name ? name : "ZERO");
}

} // namespace Engine
