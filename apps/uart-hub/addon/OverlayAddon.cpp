/*
 * Turns menu options, touches and connection events from the host, and setter calls from the
 * program, into changes on five fixed items and a map of focus assists. While instance 0 is open,
 * update() calls create() on an item that has not been created and update() on one that has, so
 * recorded changes wait for the next pass. The end of the connection clears the created marks,
 * which makes a later pass build the views again. The move and resize options act on whichever
 * assist FocusAssist::selected() returns.
 */
#include "OverlayAddon.h"

#include "AddonLog.h"

#include <stdexcept>

namespace {

constexpr float moveStep = 0.005f;
// Growing multiplies by this and shrinking divides by it, so one step each way returns to the
// starting size, apart from rounding.
constexpr float resizeFactor = 1.1f;

// Shared by every assist: after a handled move or resize the host's next direction-0 event is
// its echo and is swallowed once; the first one after start is too.
bool moveGuard = true;
bool resizeGuard = true;

Ui::Geometry geometry(float x, float y, float width, float height)
{
    return Ui::Geometry { { Ui::Pair(x, y), true }, { Ui::Pair(width, height), true } };
}

constexpr addon_api_menu_option toggleOption(const char* name, int32_t uid)
{
    return { .node_type = toggle, .name = name, .UID = uid, .options = nullptr, .option_count = 0, .increment = 0,
             .default_value = 0 };
}

constexpr addon_api_menu_option controlOption(const char* name, int32_t uid)
{
    return { .node_type = control, .name = name, .UID = uid, .options = nullptr, .option_count = 0, .increment = 0,
             .default_value = 0 };
}

constexpr addon_api_menu_option rangeOption(const char* name, int32_t uid, int32_t min, int32_t max, int32_t step,
                                            int32_t initial)
{
    return { .node_type = range, .name = name, .UID = uid, .min = min, .max = max, .increment = step,
             .default_value = initial };
}

// The texts stand inside a JSON string as they are: their quotes come escaped.
const char logo[] =
    "<svg viewBox=\\\"0 0 500 500\\\"><path transform=\\\"matrix(1 0 0 1 0 0)\\\" "
    "style=\\\"fill: rgb(255, 0, 0);\\\" d=\\\"M250 40 L460 250 L250 460 L40 250 Z M250 150 L350 250 L250 350 "
    "L150 250 Z\\\"/></svg>";
// The argument must be a string literal, as it is joined to its neighbours at compile time. In the
// 2 by 2 square, 0,1 2,0 2,2 has its tip at the middle of the left side.
#define TRIANGLE(points)                                                                                     \
    "<svg height=\\\"2\\\" width=\\\"2\\\" xmlns=\\\"http://www.w3.org/2000/svg\\\"><polygon points=\\\"" points \
    "\\\" fill=\\\"#ff0\\\"/></svg>"

} // namespace

// The UIDs are the case numbers in onOptionChanged and the length is repeated in registrationInfo
// and the header, so a new option means changing them together.
const addon_api_menu_option OverlayAddon::_addonOptions[10] = {
    toggleOption("Enable Iris", 1),
    toggleOption("Enable Iris Text", 2),
    toggleOption("Enable Focus", 3),
    toggleOption("Enable Focus Text", 4),
    toggleOption("Enable Zoom", 5),
    toggleOption("Enable Focus Assist", 6),
    controlOption("Focus Assist Position", 7),
    controlOption("Focus Assist Size", 8),
    rangeOption("Transparency", 9, 0, 100, 25, 0),
    rangeOption("UI Size", 10, 0, 2, 1, 1),
};

// After the logo come triangles pointing left, right, up and down. The length is repeated in
// resourceInfo.
const addon_api_resource OverlayAddon::s_addonResources[5] = {
    { 0, 1, logo },
    { 0, 3, TRIANGLE("0,1 2,0 2,2") },
    { 0, 2, TRIANGLE("0,0 2,1 0,2") },
    { 0, 4, TRIANGLE("1,0 2,2 0,2") },
    { 0, 5, TRIANGLE("0,0 2,0 1,2") },
};
#undef TRIANGLE

// The list takes the addresses of the members built before it, readouts first and then the scales,
// and update() visits them in that order. Assists stay out of it, as they come and go.
OverlayAddon::OverlayAddon()
    : irisText(this, geometry(0.1375f, 0.6675f, 0.1f, 0.065f), 14)
    , focusText(this, geometry(0.785f, 0.4675f, 0.1f, 0.065f), 24)
    , zoomText(this, geometry(0.45f, 0.835f, 0.1f, 0.065f), 10)
    , irisScale(this, geometry(0.0f, 0.0f, 0.1125f, 1.0f), 0.0f)
    , focusScale(this, geometry(0.8875f, 0.0f, 0.1125f, 1.0f), DoF {})
    , items { &irisText, &focusText, &zoomText, &irisScale, &focusScale }
{
}

OverlayAddon::~OverlayAddon()
{
    // The assists were given a pointer to focusScale, so they are destroyed while it still exists.
    // Unlike removeFocusAssist, this does not call remove().
    focusAssists.clear();
}

void OverlayAddon::update()
{
    if (!active)
        return;
    View::resendRefusedTexts();
    // An item created in this pass gets its first update() from here one pass later, not in the
    // same one.
    for (Ui::Item* item : items) {
        if (item->isCreated())
            item->update();
        else
            item->create();
    }
    for (auto& [id, assist] : focusAssists) {
        if (assist->isCreated())
            assist->update();
        else
            assist->create();
    }
}

void OverlayAddon::registrationInfo(const char** name, int* icon, int* maxInstances,
                                    const addon_api_menu_option** options, int* optionCount)
{
    *name = "WVX APP";
    *icon = 1;
    *maxInstances = 1;
    *options = _addonOptions;
    *optionCount = 10;
}

int OverlayAddon::onInstanceAdd(int number)
{
    if (number != 0)
        return -1;
    active = true;
    // Without a connection the instance still counts as open; just the two view queries are left
    // out.
    if (addon_lib_connection* c = connection()) {
        addon_api_request_view_info(c, 0, -1);
        addon_api_request_view_info(c, 0, -2);
    }
    return 0;
}

int OverlayAddon::onInstanceRemove(int number)
{
    if (number != 0)
        return -1;
    active = false;
    return 0;
}

void OverlayAddon::resourceInfo(const addon_api_resource** resources, int* resourceCount)
{
    *resources = s_addonResources;
    *resourceCount = 5;
}

int OverlayAddon::optionType(int uid)
{
    for (const addon_api_menu_option& option : _addonOptions)
        if (option.UID == uid)
            return option.node_type;
    return 0;
}

void OverlayAddon::onOptionChanged(int number, int uid, addon_api_option_value* value)
{
    if (number != 0)
        return;
    addon_lib_log(2, "Option changed: %i", uid);
    const int32_t* w = value->words;
    // The low byte alone picks the option, so 0x107 is handled like 7, while optionType compares
    // the whole uid.
    switch (uid & 0xFF) {
    case 1:
        irisScale.setVisible(w[0] != 0);
        break;
    case 2:
        irisText.setVisible(w[0] != 0);
        break;
    case 3:
        focusScale.setVisible(w[0] != 0);
        break;
    case 4:
        focusText.setVisible(w[0] != 0);
        break;
    case 5:
        zoomText.setVisible(w[0] != 0);
        break;
    case 6:
        for (auto& [id, assist] : focusAssists)
            assist->setVisible(w[0] != 0);
        break;
    case 7:
        // The first word tells the form: 0 brings a direction in the second word, 1 brings a touch
        // point in the second and third. Other values do nothing.
        if (w[0] == 0)
            moveSelectedFocusAssist(w[1]);
        else if (w[0] == 1)
            placeSelectedFocusAssist(w[1], w[2]);
        break;
    case 8:
        if (w[0] == 0)
            resizeSelectedFocusAssist(w[1]);
        else if (w[0] == 1)
            resizeSelectedFocusAssistAt(w[1], w[2]);
        break;
    case 9:
        // Integer arithmetic, rounded down: 25 gives 63, 50 gives 127 and 100 gives 255.
        // Multiplying comes first because 25 / 100 would already be 0.
        setAlpha(static_cast<unsigned char>((255 * w[0]) / 100));
        break;
    case 10:
        setUiSize(static_cast<UiSize>(w[0]));
        break;
    default:
        break;
    }
}

void OverlayAddon::onTouchEvent(int number, int viewUid, addon_api_touch_type eventType, int startX, int startY,
                                int curX, int curY)
{
    if (number != 0)
        return;
    addon_lib_log(3, "Touch Event: %d, %d, %i, %i, %i, %i", viewUid, eventType, startX, startY, curX, curY);
    View::DispatchTouch(viewUid, eventType, startX, startY, curX, curY);
}

void OverlayAddon::onViewResponse(int requestId, int response, int, int, const char* msg)
{
    if (response != 0)
        addon_lib_log(0, "View request %i failed. %s", requestId, msg ? msg : "");
    // Success and failure are both passed on: View retries a refused text, forgets an accepted one
    // and ignores requests that carried no text.
    View::answered(requestId, response == 0);
}

void OverlayAddon::onHeartbeatTimeout()
{
    addon_lib_log(3, "Heartbeat timeout !!!");
}

// Whatever ended the connection, the host has none of our views any more, and instance 0 is
// closed until the next connection opens it again.
void OverlayAddon::onConnectionEnded()
{
    active = false;
    // A retry kept from the old connection would name a view the host no longer has.
    View::forgetRefusedTexts();
    for (Ui::Item* item : items)
        item->setCreated(false);
    for (auto& [id, assist] : focusAssists)
        assist->setCreated(false);
}

void OverlayAddon::setDepthOfField(float far, float focus, float near)
{
    // The parameters run from far to near but DoF is filled from near to far, so the order is
    // turned round here.
    const DoF dof { near, focus, far };
    focusScale.setDoF(dof);
    for (auto& [id, assist] : focusAssists)
        assist->setDoF(dof);
}

void OverlayAddon::setMagnification(float factor)
{
    focusScale.setMagnification(factor);
    for (auto& [id, assist] : focusAssists)
        assist->setMagnification(factor);
}

void OverlayAddon::setAlpha(unsigned char alpha)
{
    for (Ui::Item* item : items)
        item->setAlpha(alpha);
}

void OverlayAddon::setUiSize(UiSize size)
{
    for (Ui::Item* item : items)
        item->setUiSize(size);
    for (auto& [id, assist] : focusAssists)
        assist->setUiSize(size);
}

int OverlayAddon::addFocusAssist()
{
    // Ids start at 1 and are not handed out again after a removal, so an old id cannot reach a
    // newer assist.
    const int id = ++lastFocusAssistId;
    auto assist = std::make_unique<Ui::FocusAssist>(this, &focusScale);
    // It starts from what the scale shows: while the lens stands still no depth-of-field or
    // magnification change comes to correct its marks.
    assist->setDoF(focusScale.dof());
    assist->setMagnification(focusScale.magnification());
    focusAssists[id] = std::move(assist);
    return id;
}

bool OverlayAddon::removeFocusAssist(int id)
{
    auto found = focusAssists.find(id);
    if (found == focusAssists.end())
        return false;
    // Its views would stay on the host's screen: their removal goes out before they are gone.
    if (found->second->isCreated() && connection())
        found->second->remove();
    focusAssists.erase(found);
    return true;
}

Ui::FocusAssist* OverlayAddon::find(int id, const char* operation)
{
    try {
        // An unknown id makes at() throw, which becomes a log line and a null result, so the
        // setters need only test the pointer.
        return focusAssists.at(id).get();
    } catch (const std::out_of_range& e) {
        addon_lib_log(0, "%s: invalid targetId %d. Error: %s", operation, id, e.what());
        return nullptr;
    }
}

bool OverlayAddon::FocusAssist_SetSize(int targetId, float size)
{
    Ui::FocusAssist* assist = find(targetId, "FocusAssist_SetSize");
    if (assist)
        assist->setSize(size);
    return assist != nullptr;
}

bool OverlayAddon::FocusAssist_SetPosition(int targetId, float x, float y)
{
    Ui::FocusAssist* assist = find(targetId, "FocusAssist_SetPosition");
    if (assist)
        assist->setPosition(x, y);
    return assist != nullptr;
}

bool OverlayAddon::FocusAssist_SetDistance(int targetId, std::string_view text, float position)
{
    Ui::FocusAssist* assist = find(targetId, "FocusAssist_SetDistance");
    if (assist)
        assist->setDistance(text, position);
    return assist != nullptr;
}

void OverlayAddon::moveSelectedFocusAssist(int direction)
{
    Ui::FocusAssist* assist = Ui::FocusAssist::selected();
    if (!assist || direction < 0 || direction > 3)
        return;
    Ui::Pair p = assist->position;
    switch (direction) {
    case 0:
        // Three direction-0 events after start go: swallowed, y lowered by 0.005, swallowed again.
        // Directions 1 to 3 act at once but also arm the guard below, so a 0 right after one of
        // them is swallowed too.
        if (moveGuard) {
            moveGuard = false;
            return;
        }
        p.second -= moveStep;
        break;
    case 1:
        p.second += moveStep;
        break;
    case 2:
        p.first += moveStep;
        break;
    default:
        p.first -= moveStep;
        break;
    }
    assist->position = p;
    moveGuard = true;
}

void OverlayAddon::placeSelectedFocusAssist(int x, int y)
{
    // Turns pixels into viewport fractions: x 480 at a width of 1920 gives 0.25. The point becomes
    // the assist's corner, as scaleSelected takes the middle to be position plus half the size.
    if (Ui::FocusAssist* assist = Ui::FocusAssist::selected())
        assist->position = Ui::Pair(float(x) / float(Ui::Layout::sVp_w), float(y) / float(Ui::Layout::sVp_h));
}

void OverlayAddon::scaleSelected(Ui::FocusAssist& assist, bool grow)
{
    // Both are read before either is written, because the new corner depends on the old size.
    const Ui::Pair p = assist.position;
    const Ui::Pair s = assist.size;
    const Ui::Pair n = grow ? Ui::Pair(s.first * resizeFactor, s.second * resizeFactor)
                            : Ui::Pair(s.first / resizeFactor, s.second / resizeFactor);
    assist.size = n;
    // Keeps the centre still: with x 0.4 and width 0.2 growing to 0.22, the new x is 0.4 + 0.1 -
    // 0.11 = 0.39 and the middle stays at 0.5.
    assist.position = Ui::Pair(p.first + s.first * 0.5f - n.first * 0.5f, p.second + s.second * 0.5f - n.second * 0.5f);
}

void OverlayAddon::resizeSelectedFocusAssist(int direction)
{
    Ui::FocusAssist* assist = Ui::FocusAssist::selected();
    if (!assist || direction < 0 || direction > 3)
        return;
    // Of the four directions only 0 can be swallowed. Whatever gets past this arms the guard again
    // below: 0 and 2 grow, 1 and 3 shrink.
    if (direction == 0 && resizeGuard) {
        resizeGuard = false;
        return;
    }
    scaleSelected(*assist, direction == 0 || direction == 2);
    resizeGuard = true;
}

// A touch right of the assist's middle grows it, any other shrinks it.
void OverlayAddon::resizeSelectedFocusAssistAt(int x, int y)
{
    Ui::FocusAssist* assist = Ui::FocusAssist::selected();
    if (!assist)
        return;
    // Brings the touch into the fractions that position and size use. This path neither reads nor
    // arms resizeGuard.
    const float tx = float(x) / float(Ui::Layout::sVp_w);
    const float ty = float(y) / float(Ui::Layout::sVp_h);
    const Ui::Pair p = assist->position;
    const Ui::Pair s = assist->size;
    scaleSelected(*assist, tx > p.first + s.second * 0.5f && ty > 0);
}
