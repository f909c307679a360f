/*
 * Checks a shown frame by repainting it in full into a scratch buffer and comparing the pixels,
 * then checks the contrast marks gathered during that repaint. When pixels differ, frameRecord
 * traces them back to the widgets that own them and lists the worst first, followed by the latest
 * inputs. Those inputs arrive through handlers that the FrameCheck object sets on the GuiManager
 * for as long as it lives. A signature of the last failure is kept, so that an unchanged failure
 * gives its record text once and not on every frame.
 */
#include "widget-engine/FrameCheck.h"

#include "widget-engine/Group.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/PageNavigator.h"
#include "widget-engine/PinchScaleWidget.h"
#include "widget-engine/Trace.h"
#include "widget-engine/Widget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Engine {
namespace {

// A widget on the screen, in drawing order, and its rectangle there.
struct Placed {
    const Widget* widget;
    Rect rect;
};

// Adds the widget before its children, so that a later entry lies on top of an earlier one. A
// widget that is not visible drops its whole subtree. The offset is passed down unchanged because
// absoluteRect() is taken afresh for each child.
void place(const Widget& w, int dx, int dy, std::vector<Placed>& out)
{
    if (!w.isVisibleInTree())
        return;
    Rect r = w.absoluteRect();
    r.x = int16_t(r.x + dx);
    r.y = int16_t(r.y + dy);
    out.push_back({ &w, r });
    for (uint16_t i = 0; i < w.childCount(); ++i)
        if (const Widget* c = w.child(i))
            place(*c, dx, dy, out);
}

// Only the page's children are added, not the page itself, so pixels of its bare ground end up
// with no owner.
void placePage(const Page* page, int dx, int dy, std::vector<Placed>& out)
{
    if (!page || !page->hasFlag(Object::Visible))
        return;
    for (uint16_t i = 0; i < page->childCount(); ++i)
        if (const Widget* c = page->child(i))
            place(*c, dx, dy, out);
}

// A transition's pages lie where the composite put them; their surfaces are physical, so a
// screen turned half round moves them the other way.
std::vector<Placed> shownWidgets(const GuiManager& manager, int rotation)
{
    std::vector<Placed> out;
    // At rotation 2 a composite position of x 30 moves the widgets by -30; at rotation 0 it moves
    // them by 30. The quarter turns 1 and 3 apply no offset.
    const int sign = rotation == 2 ? -1 : rotation == 0 ? 1 : 0;
    if (const Page* other = manager.transitionPage()) {
        const GuiManager::Composite& at = manager.lastComposite();
        placePage(manager.activePage(), sign * at.positionA.x, sign * at.positionA.y, out);
        placePage(other, sign * at.positionB.x, sign * at.positionB.y, out);
    } else {
        placePage(manager.activePage(), 0, 0, out);
    }
    // The overlays come after the pages: on top of them.
    for (uint32_t i = 0; i < manager.overlayPageCount(); ++i)
        placePage(manager.overlayPages()[i], 0, 0, out);
    return out;
}

// Whether a widget paints pixels of its own: a container or touch zone of no colour paints
// none (its children do).
bool paintsItself(const Widget& w)
{
    // The top byte of the background is its alpha, so a container with a border or with a
    // background that is not fully transparent counts as painting.
    if (w.border() || w.currentBackground() >> 24 != 0)
        return true;
    return !dynamic_cast<const Group*>(&w) && !dynamic_cast<const PageNavigator*>(&w) &&
           !dynamic_cast<const PinchScaleWidget*>(&w);
}

std::string widgetName(const Widget& w)
{
    const Page* page = w.page();
    return std::string(page ? page->name() : "?") + "/" + w.name();
}

std::string rectText(const Rect& r)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d,%d %dx%d", r.x, r.y, r.width, r.height);
    return text;
}

std::string colourText(Color c)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", unsigned(c));
    return text;
}

// Logical coordinates of a physical pixel of a surface turned by rotation quarter turns.
void toLogical(int px, int py, int physWidth, int physHeight, int rotation, int& x, int& y)
{
    switch (rotation) {
    case 1: x = physHeight - 1 - py; y = px; break;
    case 2: x = physWidth - 1 - px; y = physHeight - 1 - py; break;
    case 3: x = py; y = physWidth - 1 - px; break;
    default: x = px; y = py; break;
    }
}

std::string pagesText(const GuiManager& manager)
{
    const Page* active = manager.activePage();
    std::string text = std::string("page ") + (active ? active->name() : "none");
    if (const Page* other = manager.transitionPage())
        text += std::string(" sliding to ") + other->name();
    return text;
}

} // namespace

// Only the exact value "1" turns the check on; an unset variable or any other text leaves it off.
bool FrameCheck::requested()
{
    const char* value = std::getenv("HU_FRAME_CHECK");
    return value && std::strcmp(value, "1") == 0;
}

FrameCheck::FrameCheck(GuiManager& manager)
    : m_manager(manager)
{
    m_manager.keepFrameStarts(true);
    // m_frames is raised at the start of check(), so an input that arrives between two checks is
    // stamped with the number of the frame checked next.
    m_manager.onEventQueued = [this](uint32_t id) { keep({ m_frames + 1, false, id, {} }); };
    m_manager.onTouch = [this](const TouchPoint& point) { keep({ m_frames + 1, true, 0, point }); };
}

FrameCheck::~FrameCheck()
{
    // The handlers capture this, so they must be gone before the object is.
    m_manager.keepFrameStarts(false);
    m_manager.onEventQueued = nullptr;
    m_manager.onTouch = nullptr;
}

// Holds the latest inputsKept inputs, oldest first; a full list drops its oldest entry.
void FrameCheck::keep(const Input& input)
{
    m_inputsSinceCheck = true;
    if (m_inputs.size() == inputsKept)
        m_inputs.erase(m_inputs.begin());
    m_inputs.push_back(input);
}

std::string FrameCheck::inputText(const Input& in) const
{
    static const char* const phases[] = { "down", "up", "move" };
    char text[96];
    if (in.touch)
        std::snprintf(text, sizeof text, "%llu touch %s %d,%d%s", static_cast<unsigned long long>(in.frame),
                      in.point.phase >= 0 && in.point.phase < 3 ? phases[in.point.phase] : "?", in.point.x, in.point.y,
                      in.point.finger ? " finger 2" : "");
    else
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(in.frame),
                      Trace::instance().eventName(in.event));
    return text;
}

std::string FrameCheck::inputsText(size_t room) const
{
    std::string text;
    size_t kept = 0;
    // Room for the "... " that says older ones were left out.
    room = room > 4 ? room - 4 : 0;
    // Walks from the newest input back and puts each older one in front, so the text reads oldest
    // first while the newest survive a lack of room. With room 30, 26 characters are left: "41
    // touch up 5,6" takes 15, and "40 touch down 5,6, " would need 19 more, so the result is "...
    // 41 touch up 5,6".
    for (auto in = m_inputs.rbegin(); in != m_inputs.rend(); ++in, ++kept) {
        const std::string entry = inputText(*in) + (text.empty() ? "" : ", ");
        if (entry.size() + text.size() > room)
            break;
        text = entry + text;
    }
    if (m_inputs.empty())
        return "none";
    return kept < m_inputs.size() ? "... " + text : text;
}

FrameCheck::Result FrameCheck::check(const Framebuffer<unsigned int>& shown)
{
    ++m_frames;
    Result result;
    const size_t count = size_t(shown.physWidth()) * size_t(shown.physHeight());
    m_repaint.assign(count, 0);
    // The scratch surface draws into m_repaint and takes the size, alpha bits, rotation and
    // palette of the shown one, so that the two buffers can be compared byte for byte.
    Framebuffer<unsigned int> scratch(shown.physWidth(), shown.physHeight(), shown.alphaBits(), m_repaint.data(),
                                      shown.rotation());
    scratch.setPalette(shown.palette(), shown.paletteSize());
    m_readability.clear();
    // Has to be set before the repaint, which is when the marks for contrastRecord are collected.
    scratch.watcher = &m_readability;
    result.checked = shown.buffer() && m_manager.repaintShown(scratch);
    m_inputsSinceCheck = false;
    // Compared before m_renderedAtCheck is moved on: 7 at the last check and 9 now means that
    // something was drawn in between. This is updated even when the frame could not be checked.
    m_checkedFrameDrew = m_manager.framesRendered() != m_renderedAtCheck;
    m_renderedAtCheck = m_manager.framesRendered();
    if (!result.checked)
        return result;

    std::string signature;
    result.frameDiffers = std::memcmp(shown.buffer(), m_repaint.data(), count * sizeof(uint32_t)) != 0;
    if (result.frameDiffers) {
        std::string record = frameRecord(shown, signature);
        // frameDiffers stays true for a repeated failure; only the text is held back.
        if (signature != m_frameSignature)
            result.frameRecord = std::move(record);
    }
    // A matching frame stores an empty signature here, so the same failure is told again if it
    // returns after a good frame.
    m_frameSignature = signature;

    // contrastRecord appends to the string it is given, so the frame's signature must be cleared
    // out first.
    signature.clear();
    std::string record = contrastRecord(signature);
    result.contrastFails = !record.empty();
    if (result.contrastFails && signature != m_contrastSignature)
        result.contrastRecord = std::move(record);
    m_contrastSignature = signature;
    return result;
}

std::string FrameCheck::frameRecord(const Framebuffer<unsigned int>& shown, std::string& signature)
{
    const int w = shown.width(), h = shown.height();
    const int pw = shown.physWidth(), ph = shown.physHeight(), rotation = shown.rotation();
    const uint32_t* pixels = shown.buffer();
    // Each logical pixel's widget: the last drawn that paints there (containers and touch
    // zones that draw nothing of their own leave it to what lies below).
    const std::vector<Placed> widgets = shownWidgets(m_manager, rotation);
    // Holds an index into widgets for each logical pixel, or -1 where no widget paints. Filling in
    // drawing order lets the topmost one win.
    std::vector<int> owner(size_t(w) * size_t(h), -1);
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (!paintsItself(*widgets[i].widget))
            continue;
        Rect r = widgets[i].rect;
        // Clipped to the surface, since a widget can lie partly outside it, above all during a
        // transition, and the fill would then run past its row or the vector.
        r.intersect(Rect { 0, 0, int16_t(w), int16_t(h) });
        for (int y = r.y; y < r.y + r.height; ++y)
            std::fill_n(owner.begin() + ptrdiff_t(y) * w + r.x, r.width, int(i));
    }
    // What one widget has to answer for: its number of differing pixels, and the first of them in
    // scan order, as a logical position and as an index into the physical buffers.
    struct Blame {
        int count { 0 };
        int x { 0 }, y { 0 };
        size_t pixel { 0 };
    };
    std::vector<Blame> blames(widgets.size() + 1);
    Rect bounds {};
    int differing = 0;
    for (int py = 0; py < ph; ++py)
        for (int px = 0; px < pw; ++px) {
            const size_t i = size_t(py) * size_t(pw) + size_t(px);
            if (pixels[i] == m_repaint[i])
                continue;
            int x = 0, y = 0;
            toLogical(px, py, pw, ph, rotation, x, y);
            bounds.unite(Rect { int16_t(x), int16_t(y), 1, 1 });
            ++differing;
            // The page's own ground is the last entry.
            const int o = owner[size_t(y) * size_t(w) + size_t(x)];
            Blame& b = blames[o < 0 ? widgets.size() : size_t(o)];
            if (b.count++ == 0) {
                b.x = x;
                b.y = y;
                b.pixel = i;
            }
        }
    std::vector<size_t> named;
    for (size_t i = 0; i < blames.size(); ++i)
        if (blames[i].count > 0)
            named.push_back(i);
    // Most differing pixels first; equal counts stay in drawing order, with the page's ground
    // last.
    std::stable_sort(named.begin(), named.end(), [&](size_t a, size_t b) { return blames[a].count > blames[b].count; });

    std::string text = "Frame check failed: " + pagesText(m_manager) + ", " + std::to_string(differing) +
                       " pixels differ from a full repaint in " + rectText(bounds) + ":";
    // The inputs get a third of the record at least.
    const size_t widgetRoom = recordLength - recordLength / 3;
    size_t told = 0;
    for (const size_t index : named) {
        const Blame& b = blames[index];
        const std::string name = index < widgets.size() ? widgetName(*widgets[index].widget) : "the page's ground";
        const std::string where = index < widgets.size() ? " " + rectText(widgets[index].rect) : "";
        const std::string entry = " " + name + where + " (" + std::to_string(b.count) + " at " + std::to_string(b.x) + "," +
                                  std::to_string(b.y) + " shows " + colourText(pixels[b.pixel]) + " for " +
                                  colourText(m_repaint[b.pixel]) + ");";
        // The first entry is written whatever its length, so that a failure names at least one
        // culprit. With a recordLength of 900, further ones must fit within 600 characters.
        if (told > 0 && text.size() + entry.size() > widgetRoom)
            break;
        text += entry;
        // Leaves out counts and colours, so a failure that merely changes those within the same
        // listed widgets and places is not told anew.
        signature += name + where + ";";
        ++told;
    }
    if (told < named.size())
        text += " " + std::to_string(named.size() - told) + " more;";
    text += " inputs: ";
    return text + inputsText(text.size() < recordLength ? recordLength - text.size() : 0);
}

std::string FrameCheck::contrastRecord(std::string& signature)
{
    std::vector<const Readability::Mark*> faint;
    for (const Readability::Mark& m : m_readability.marks()) {
        if (!m.faint() && !m.alike())
            continue;
        // One mark for each widget, the first found. Marks without a widget share a single entry,
        // as their null pointers compare equal.
        if (std::none_of(faint.begin(), faint.end(), [&](const Readability::Mark* f) { return f->widget == m.widget; }))
            faint.push_back(&m);
    }
    if (faint.empty())
        return {};
    std::string text = "Contrast check failed: " + pagesText(m_manager) + ":";
    size_t told = 0;
    for (const Readability::Mark* m : faint) {
        char ratio[64];
        // A mark that is both faint and alike is reported as faint, with its contrast against the
        // ground; otherwise the figure is its distance from the enabled colour.
        if (m->faint())
            std::snprintf(ratio, sizeof ratio, " (%.2f < %.1f);", m->contrast(), m->least());
        else
            std::snprintf(ratio, sizeof ratio, " (%.2f < %.1f from its enabled %s);", m->apart(),
                          Readability::indicatorContrast, colourText(m->enabled).c_str());
        const std::string name = m->widget ? widgetName(*m->widget) : std::string("the page");
        const std::string entry = " " + name + " " + rectText(m->area) + (m->text ? " text " : " indicator ") +
                                  colourText(m->colour) + " on " + colourText(m->ground) + ratio;
        // The 12 characters keep room for the closing " N more;", which takes 7 besides the digits
        // of its number.
        if (told > 0 && text.size() + entry.size() + 12 > recordLength)
            break;
        text += entry;
        // The colours belong to the signature here, so the same widget failing in another colour
        // gives a new record.
        signature += name + colourText(m->colour) + colourText(m->ground) + ";";
        ++told;
    }
    if (told < faint.size())
        text += " " + std::to_string(faint.size() - told) + " more;";
    return text;
}

} // namespace Engine
