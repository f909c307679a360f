/*
 * Gives each view a slot that touches are routed by, and turns calls on the view into requests
 * with ids of their own. begin() does the common part: it finds the connection, sets the queue key
 * and priority for the next packet and draws the request id. Texts are followed further: sentTexts
 * holds a request until answered() hears of it, and a refused text is repeated at once up to three
 * tries, then kept in refusedTexts for resendRefusedTexts(). The slots, the id counter and both
 * text tables are shared by all views.
 */
#include "View.h"

#include "AddonBase.h"
#include "AddonClock.h"
#include "AddonLog.h"

#include <map>
#include <stdexcept>
#include <vector>

namespace {

// Creation and removal share this priority and, with key 0, are not merged. PacketQueue puts the
// earlier queued first among equals, so a view's create goes out before its remove.
constexpr uint32_t createPriority = 99;

} // namespace

uint16_t View::ViewId::requestId = 0;

View::ViewId::~ViewId()
{
    // A negative index holds no slot, so there is nothing to give back.
    if (index >= 0)
        ViewIdList::Instance().ReleaseId(index);
}

uint16_t View::ViewId::nextRequestId()
{
    // Sixteen bits wide and shared by all views: after 65535 it goes on with 0.
    return requestId++;
}

View::ViewIdList& View::ViewIdList::Instance()
{
    static ViewIdList list;
    return list;
}

View::ViewIdList::~ViewIdList()
{
    for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot)
        slot->handler = nullptr;
}

int32_t View::ViewIdList::AssignId()
{
    // The lowest free slot is taken, so the number of a destroyed view can soon be used again.
    for (int32_t i = 0; i < slotCount; ++i) {
        if (!slots[size_t(i)].used) {
            slots[size_t(i)].used = true;
            return i;
        }
    }
    addon_lib_log(1, "View::ViewIdList::AssignId: ViewIds Exhausted");
    throw std::overflow_error("ViewIds Exhausted");
}

int32_t View::ViewIdList::AssignIdWithHandler(const TouchHandler& handler)
{
    int32_t slot;
    try {
        slot = AssignId();
    } catch (const std::overflow_error&) {
        throw std::overflow_error("ViewIds Exhausted");
    }
    slots[size_t(slot)].handler = handler;
    return slot;
}

void View::ViewIdList::ReleaseId(int32_t slot)
{
    if (slot < 0 || slot >= slotCount)
        return;
    slots[size_t(slot)].used = false;
    // Without its handler the slot ignores late touches, and whatever the handler had captured is
    // released.
    slots[size_t(slot)].handler = nullptr;
}

void View::ViewIdList::DispatchTouch(int viewUid, addon_api_touch_type type, int startX, int startY, int curX,
                                     int curY)
{
    // View uids start at 1 and slots at 0, so uid 1 belongs to slot 0.
    if (viewUid < 1 || viewUid > slotCount)
        return;
    // A copy: the handler may destroy the view that holds it.
    TouchHandler handler = slots[size_t(viewUid - 1)].handler;
    if (handler)
        handler(type, startX, startY, curX, curY);
}

View::View(AddonBase* addon, int32_t priority)
    : addon(addon), id(ViewIdList::Instance().AssignId()), m_parentUid(-2), m_priority(priority)
{
}

// Keeps the parent's uid, not the parent itself. A priority of 0 means the parent's: 0 under a
// parent at 14 gives 14.
View::View(AddonBase* addon, const View& parent, int32_t priority)
    : addon(addon), id(ViewIdList::Instance().AssignId()), m_parentUid(parent.uid()),
      m_priority(priority == 0 ? parent.priority() : priority)
{
}

View::View(AddonBase* addon, const TouchHandler& handler, int32_t priority)
    : addon(addon), id(ViewIdList::Instance().AssignIdWithHandler(handler)), m_parentUid(-2), m_priority(priority)
{
}

View::View(AddonBase* addon, const TouchHandler& handler, const View& parent, int32_t priority)
    : addon(addon), id(ViewIdList::Instance().AssignIdWithHandler(handler)), m_parentUid(parent.uid()),
      m_priority(priority == 0 ? parent.priority() : priority)
{
}

addon_lib_connection* View::begin(uint32_t queueKey, uint32_t queuePriority, int* requestId)
{
    addon_lib_connection* connection = addon->connection();
    if (!connection)
        return nullptr;
    // This applies to the next packet, so the caller's request must follow with nothing else sent
    // in between.
    addon->queueNextPacket(queueKey, queuePriority);
    *requestId = ViewId::nextRequestId();
    return connection;
}

void View::create(int viewType, const ViewDescription& description)
{
    int request;
    if (addon_lib_connection* connection = begin(0, createPriority, &request))
        addon_api_request_view_create(connection, request, addon->instance(), uid(), viewType, m_parentUid,
                                      &description);
}

void View::remove()
{
    int request;
    if (addon_lib_connection* connection = begin(0, createPriority, &request))
        addon_api_request_view_remove(connection, request, addon->instance(), uid());
}

void View::setSize(int width, int height)
{
    int request;
    // The numbers 0 to 5 given to key() keep the kinds of change apart, so that a new size is not
    // taken for a waiting position.
    if (addon_lib_connection* connection = begin(key(0), uint32_t(m_priority), &request))
        addon_api_set_view_size(connection, request, addon->instance(), uid(), width, height);
}

void View::setPosition(int x, int y)
{
    int request;
    if (addon_lib_connection* connection = begin(key(1), uint32_t(m_priority), &request))
        addon_api_set_view_position(connection, request, addon->instance(), uid(), x, y);
}

void View::setVisible(bool visible)
{
    int request;
    if (addon_lib_connection* connection = begin(key(2), uint32_t(m_priority), &request))
        addon_api_set_view_visible(connection, request, addon->instance(), uid(), visible);
}

void View::setBorderColor(unsigned color, unsigned char alpha)
{
    int request;
    if (addon_lib_connection* connection = begin(key(3), uint32_t(m_priority), &request))
        addon_api_set_view_border_color(connection, request, addon->instance(), uid(), wireColor(color, alpha));
}

void View::setBackgroundColor(unsigned color, unsigned char alpha)
{
    int request;
    if (addon_lib_connection* connection = begin(key(4), uint32_t(m_priority), &request))
        addon_api_set_view_background_color(connection, request, addon->instance(), uid(),
                                             wireColor(color, alpha));
}

namespace {

constexpr int textTries = 3;
// After textTries refusals in a row a text is asked for at this pace until the host takes it.
constexpr int32_t slowTextMs = 2000;

struct SentText {
    View* view;
    std::string text;
    int tries;
};

// The texts refused textTries times and more, by view, with when each is asked for next.
struct RefusedText {
    std::string text;
    int tries;
    int32_t due;
};

std::map<const View*, RefusedText>& refusedTexts()
{
    static std::map<const View*, RefusedText> refused;
    return refused;
}

// The text requests not answered yet, at most one a view: a newer text replaces an older one.
std::map<int, SentText>& sentTexts()
{
    static std::map<int, SentText> sent;
    return sent;
}

void forgetTextsOf(const View* view)
{
    std::erase_if(sentTexts(), [view](const auto& entry) { return entry.second.view == view; });
}

// A text is due from the very millisecond on: due 1000 and now 1000 give 0, which passes, while
// now 999 gives -1.
bool dueBy(int32_t due, int32_t now)
{
    // Signed 32-bit differences, so the wrap of the clock does no harm.
    return int32_t(uint32_t(now) - uint32_t(due)) >= 0;
}

} // namespace

View::~View()
{
    // Both tables hold bare pointers to this view, which a late answer or a resend would otherwise
    // follow.
    forgetTextsOf(this);
    refusedTexts().erase(this);
}

void View::setText(const std::string& text)
{
    // A newer text replaces one the host kept refusing.
    refusedTexts().erase(this);
    sendText(text, 1);
}

void View::sendText(const std::string& text, int tries)
{
    int request;
    addon_lib_connection* connection = begin(key(5), uint32_t(m_priority), &request);
    if (!connection)
        return;
    // An answer to the older text then finds no entry, so its refusal cannot bring the old text
    // back.
    forgetTextsOf(this);
    sentTexts()[request] = SentText { this, text, tries };
    addon_api_set_view_text(connection, request, addon->instance(), uid(), text.c_str());
}

void View::answered(int requestId, bool done)
{
    const auto found = sentTexts().find(requestId);
    if (found == sentTexts().end())
        return;
    // Copied because the entry is erased next, before its text and view are used.
    const SentText sent = found->second;
    sentTexts().erase(found);
    if (done) {
        if (sent.tries > textTries)
            addon_lib_log(1, "Text of view %i taken after %i tries", sent.view->uid(), sent.tries);
        return;
    }
    // The count belongs to the request just answered: refusals of tries 1 and 2 go out again at
    // once as 2 and 3. The third waits 2000 ms, goes out as 4, and waits again if refused.
    if (sent.tries < textTries) {
        addon_lib_log(1, "Text of view %i sent again", sent.view->uid());
        sent.view->sendText(sent.text, sent.tries + 1);
        return;
    }
    // The host would keep showing the text before it: asked for again, slowly, until taken.
    if (sent.tries == textTries)
        addon_lib_log(0, "Text of view %i refused %i times, asked for every %i ms until taken", sent.view->uid(),
                      sent.tries, int(slowTextMs));
    refusedTexts()[sent.view] = RefusedText { sent.text, sent.tries, addonclock::rawMilliseconds() + slowTextMs };
}

void View::resendRefusedTexts()
{
    const int32_t now = addonclock::rawMilliseconds();
    std::vector<std::pair<View*, RefusedText>> due;
    // Due texts are collected first, since sending them erases from the map this loop walks.
    for (const auto& [view, refused] : refusedTexts()) {
        if (dueBy(refused.due, now))
            due.emplace_back(const_cast<View*>(view), refused);
    }
    for (const auto& [view, refused] : due) {
        refusedTexts().erase(view);
        // The count goes on instead of starting over, so another refusal leads back to the slow
        // wait and not to quick repeats.
        view->sendText(refused.text, refused.tries + 1);
    }
}

void View::forgetRefusedTexts()
{
    refusedTexts().clear();
}

void View::DispatchTouch(int viewUid, addon_api_touch_type type, int startX, int startY, int curX, int curY)
{
    ViewIdList::Instance().DispatchTouch(viewUid, type, startX, startY, curX, curY);
}
