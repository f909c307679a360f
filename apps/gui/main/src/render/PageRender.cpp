/*
 * Draws one GUI page into a pixel buffer in memory, from values assigned as text, and can save the
 * result as a PNG. The constructor backs two shared-memory blocks with zeroed local storage and
 * gives the GUI manager its model; set and its relatives then write GUI variables or array cells.
 * render enters the page, lets events settle, copies the settings that the layout code needs from
 * the variables into the blocks, and paints. Assignments therefore come before render, and those
 * given to setAfterEntry are repeated inside it once the page has been entered. Besides the
 * pixels, render leaves the text areas and marks that the readability watcher recorded.
 */
#include "PageRender.h"

#include "ExportPreview.h"
#include "GuiModel.h"
#include "HomeScreenLayout.h"
#include "HomeScreenWidgets.h"
#include "MarkerColors.h"
#include "flatjsonparser.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Pages_gen.h"
#include "RenderSupport.h"
#include "guivars/GuiVariableTable.h"

#include "widget-engine/Events.h"
#include "widget-engine/Framebuffer.h"
#include "widget-engine/GuiManager.h"
#include "widget-engine/Page.h"
#include "widget-engine/Readability.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <tuple>

namespace {

using gen::gui::Kind;

using render::number;

// Stores text in one array cell, converted by the kind of its column. A String column takes the
// text as it is; the other kinds need a number.
bool setCell(GuiVariables::ArrayId id, unsigned column, unsigned row, const std::string& value, std::string& error)
{
    const auto& shape = gen::gui::arrays[unsigned(id)];
    // Rows are checked against the array's capacity, not its current row count, so cells can be
    // filled before the count is set.
    if (column >= shape.columns || row >= shape.rows) {
        error = "no such cell";
        return false;
    }
    double n = 0;
    const bool numeric = number(value, n);
    switch (shape.cells[column].kind) {
    case Kind::String:
        return GuiVariables::cell<const char*>(id, column, row)->setValue(value.c_str());
    case Kind::Int:
        // The conversion to int drops a fraction: 2.7 is stored as 2.
        if (numeric)
            return GuiVariables::cell<int>(id, column, row)->setValue(int(n));
        break;
    case Kind::Float:
        if (numeric)
            return GuiVariables::cell<float>(id, column, row)->setValue(float(n));
        break;
    case Kind::Flag:
        if (numeric)
            return GuiVariables::cell<bool>(id, column, row)->setValue(n != 0);
        break;
    case Kind::Enum:
        if (numeric)
            return GuiVariables::cell<GuiType::CEnum<int>>(id, column, row)->setValue(int(n));
        break;
    }
    // Reached when the column wants a number and the text is none, since those cases break instead
    // of returning.
    error = "\"" + value + "\" does not fit";
    return false;
}

// The availability bytes of an enumeration, given as hex digits two per byte.
// The hex digits into the availability bytes a (of the variable or array called name).
bool storeFlags(const std::string& name, int a, unsigned char* bytes, const std::string& hex, std::string& error)
{
    // A negative index means that the entry has no availability bytes, so it is tested before it
    // is used as an index. Each byte takes two digits: with 2 bytes available, "ff01" fits, while
    // "ff0" (odd) and "ff0100" (3 bytes) are refused.
    if (a < 0 || hex.size() % 2 || hex.size() / 2 > gen::gui::availabilities[a].bytes) {
        error = name + ": no availability bytes for " + hex;
        return false;
    }
    // A string shorter than the availability bytes replaces only the first ones and leaves the
    // rest as they were.
    for (size_t at = 0; at < hex.size(); at += 2) {
        unsigned byte = 0;
        // from_chars stops at the first character that is no hex digit, so "1g" ends one short of
        // the pair and is refused.
        if (std::from_chars(hex.data() + at, hex.data() + at + 2, byte, 16).ptr != hex.data() + at + 2) {
            error = name + ": not hex: " + hex;
            return false;
        }
        bytes[at / 2] = uint8_t(byte);
    }
    return true;
}

// Looks for the name among the plain variables first and then among the arrays, so a plain
// variable wins if both had the same name.
bool setFlags(const std::string& name, const std::string& hex, std::string& error)
{
    for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
        if (name != gen::gui::plainEntries[i].name)
            continue;
        const int a = gen::gui::plainEntries[i].availability;
        // An entry without availability bytes passes a null pointer, which storeFlags never
        // touches because it refuses the negative index first.
        if (!storeFlags(name, a, a < 0 ? nullptr : GuiVariables::flagBytes(GuiVariables::Var(i)), hex, error))
            return false;
        // The bytes were written directly and not through setValue, so the observers have to be
        // told here.
        GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var(i))->notify();
        return true;
    }
    for (unsigned i = 0; i < gen::gui::arrayCount; ++i) {
        if (name != gen::gui::arrays[i].name)
            continue;
        const int a = gen::gui::arrays[i].availability;
        if (!storeFlags(name, a, a < 0 ? nullptr : GuiVariables::flagBytes(GuiVariables::ArrayId(i)), hex, error))
            return false;
        GuiVariables::array(GuiVariables::ArrayId(i))->notify();
        return true;
    }
    error = "no GUI variable " + name;
    return false;
}

} // namespace

// The message handler receives m_blocks before any memory is set in it. It keeps a reference, so
// it sees the blocks that the body sets below; no message may be posted before that.
PageRender::PageRender()
    : m_guiLocal(gen::BlockTraits<gen::MemGuiLocal>::dataSize, 0)
    , m_persistent(gen::BlockTraits<gen::MemPersistent>::dataSize, 0)
    , m_messages(m_blocks,
                 [this](uint32_t id) {
                     // The program learns its own writes from the broker; here they come back at once.
                     const auto& gui = m_blocks.get<gen::MemGuiLocal>();
                     // Only the message's visibility and type are mirrored into GUI variables; any
                     // other event id is ignored.
                     if (id == gen::VarMessageIsVisibleChanged)
                         GuiVariables::variable<bool>(GuiVariables::Var::MessageIsVisible)->setValue(gui.MessageIsVisible);
                     else if (id == gen::VarMessageTypeChanged)
                         GuiVariables::variable<GuiType::CEnum<int>>(GuiVariables::Var::MessageType)
                             ->setValue(int(gui.MessageType));
                 })
{
    // These vectors must keep their size from here on: their data is handed out as the blocks'
    // memory, and a resize could move it.
    m_blocks.set(gen::BlockTraits<gen::MemGuiLocal>::memoryIndex, m_guiLocal.data());
    m_blocks.set(gen::BlockTraits<gen::MemPersistent>::memoryIndex, m_persistent.data());
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setModelHooks(initGuiModel, syncGuiModel);
    manager.initModel();
}

// Accepts four forms: name=value for a plain variable, name.flags=hex for availability bytes,
// name[column][row]=value for an array cell and name.count=n for an array's row count.
bool PageRender::set(const std::string& assignment, std::string& error)
{
    // The first equals sign splits the assignment, so a value may contain more of them: "a=b=c"
    // gives a the value "b=c".
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "not name=value: " + assignment;
        return false;
    }
    std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    std::string why;
    // The suffix is 6 characters long; requiring more than 6 keeps a bare ".flags" from becoming
    // an empty name.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, ".flags") == 0)
        return setFlags(name.substr(0, name.size() - 6), value, error);
    const size_t bracket = name.find('[');
    const size_t dot = name.rfind(".count");
    // The array's name without its suffix: "List[1][2]" and "List.count" both give "List". A name
    // with neither form leaves base empty and is handled as a plain variable.
    const std::string base = bracket != std::string::npos ? name.substr(0, bracket)
        : (dot != std::string::npos && dot + 6 == name.size()) ? name.substr(0, dot) : std::string();
    if (!base.empty()) {
        for (unsigned a = 0; a < gen::gui::arrayCount; ++a) {
            if (base != gen::gui::arrays[a].name)
                continue;
            const auto id = GuiVariables::ArrayId(a);
            unsigned column = 0, row = 0;
            if (bracket == std::string::npos) {
                double n = 0;
                // The count may equal the capacity, one more than the highest row index; 0 empties
                // the array.
                if (number(value, n) && n >= 0 && n <= gen::gui::arrays[a].rows) {
                    GuiVariables::counterWord(id) = uint32_t(n);
                    GuiVariables::array(id)->notify();
                    return true;
                }
                why = "no row count";
            } else if (std::sscanf(name.c_str() + bracket, "[%u][%u]", &column, &row) == 2
                       && setCell(id, column, row, value, why)) {
                // The pages observe the array, not its cells.
                GuiVariables::array(id)->notify();
                return true;
            }
            error = name + ": " + (why.empty() ? "no such cell" : why);
            return false;
        }
    }
    // Bracketed and .count names whose base matches no array end up here too, together with the
    // plain names.
    return render::setPlainByName(name, value, error);
}

bool PageRender::setFromJson(const std::string& text, std::string& error)
{
    FlatJsonParser parser;
    if (!parser.parse(text)) {
        error = "not a flat JSON object";
        return false;
    }
    // Each pair is joined again for set, which splits at the first equals sign, so a value may
    // contain one but a key may not. Entries are applied in order up to the first that is refused;
    // the earlier ones stay applied.
    for (const auto& e : parser.entries)
        if (!set(e.key + "=" + e.value, error))
            return false;
    return true;
}

// The handler stores its fields in the local block and reports them through the constructor's
// callback, which copies visibility and type into the GUI variables for a later render.
void PageRender::postMessage(int32_t id)
{
    m_messages.postMessage(id);
}

bool PageRender::setAfterEntry(const std::string& assignment, std::string& error)
{
    // Tried now for its reason; made again after the entry.
    if (!set(assignment, error))
        return false;
    // render walks this list without emptying it, so a kept assignment is repeated for each page
    // rendered afterwards.
    m_afterEntry.push_back(assignment);
    return true;
}

bool PageRender::postEvent(const std::string& name)
{
    return render::postEvent(name);
}

namespace {

// A question box shown by an assignment asks what a raise would ask: the first question whose
// flag is up (as questionShow chooses), so its rows read that question's.
void askAsRaised()
{
    auto* visible = GuiVariables::variable<bool>(GuiVariables::Var::EditErrorIsVisible_Local);
    auto* shown = GuiVariables::variable<int>(GuiVariables::Var::EditErrorQuestion_Local);
    // A question number other than 0 was chosen explicitly and is kept; with the box hidden there
    // is nothing to ask.
    if (!visible || !shown || !visible->value() || shown->value() != 0)
        return;
    for (const QuestionBox::Question& q : QuestionBox::questions) {
        // Only the part of raise before the first semicolon counts, and the number after its
        // equals sign is the value to match: "X=2;Y=1" gives 2. Without a semicolon the whole text
        // is used.
        const std::string raise = std::string(q.raise).substr(0, std::string(q.raise).find(';'));
        const int wanted = std::atoi(raise.c_str() + raise.find('=') + 1);
        for (unsigned i = 0; i < gen::gui::plainCount; ++i) {
            if (std::string(q.key) != gen::gui::plainEntries[i].name)
                continue;
            const auto id = GuiVariables::Var(i);
            int now = 0;
            if (gen::gui::plainEntries[i].kind == gen::gui::Kind::Flag)
                now = GuiVariables::variable<bool>(id)->value() ? 1 : 0;
            else if (gen::gui::plainEntries[i].kind == gen::gui::Kind::Enum)
                GuiVariables::variable<GuiType::CEnum<int>>(id)->getTargetValue(now);
            if (now == wanted) {
                shown->setValue(int(q.number));
                return;
            }
        }
    }
}

} // namespace

// Returns false only for an unknown page name, and does so before the pixels, texts and marks of
// the previous render are replaced.
bool PageRender::render(const std::string& name, int rotation, bool overlays)
{
    Engine::Page* page = findPage(name.c_str());
    if (!page)
        return false;
    askAsRaised();
    // A quarter turn swaps the sides of the buffer: a page of 320 by 240 would need 240 by 320
    // pixels.
    const bool sideways = rotation == 90 || rotation == 270;
    m_physWidth = sideways ? height : width;
    m_physHeight = sideways ? width : height;
    m_pixels.assign(size_t(m_physWidth) * size_t(m_physHeight), 0);
    Engine::Framebuffer<unsigned int> painter(m_physWidth, m_physHeight, 8, m_pixels.data(), 0);
    m_texts.clear();
    m_marks.clear();
    // What gui-render reports of each run of glyphs: its cells within the clip, the pen's colour
    // and the colour that most of the cells held before.
    Engine::Readability readability;
    // Readability is watched only on an unrotated page; with any other rotation the texts and
    // marks stay empty.
    if (rotation == 0)
        painter.watcher = &readability;
    Engine::GuiManager& manager = Engine::GuiManager::instance();
    manager.setPainter(&painter);
    manager.setRotation(rotation);
    static Engine::Page* const overlayPages[] = { &global_LastCommandResult::page, &global_Navigator::page,
                                                  &global_Overlay::page, &global_OverlayMessage::page };
    manager.setOverlayPages(overlays ? overlayPages : nullptr, overlays ? std::size(overlayPages) : 0);
    manager.setActivePage(page);
    // Entering the page and what its reactions post settle within a few cycles; the answers to
    // the entry come after the first.
    manager.processEvents();
    // Errors are dropped here because setAfterEntry already tried each assignment and reported its
    // reason.
    std::string ignored;
    for (const std::string& a : m_afterEntry)
        set(a, ignored);
    for (int i = 0; i < 3; ++i)
        manager.processEvents();
    // The columns and the axis captions placed as the program places them: the columns from the
    // settings (the program follows them in shared memory), the captions before every frame.
    auto& persistent = m_blocks.get<gen::MemPersistent>();
    const auto axis = [](GuiVariables::Var id) {
        int value = 0;
        GuiVariables::variable<GuiType::CEnum<int>>(id)->getTargetValue(value);
        return gen::Axis(value);
    };
    // These settings have to be in the block before the layout update below, which is given the
    // blocks and not the GUI variables.
    persistent.KnobAssignment = axis(GuiVariables::Var::KnobAssignment);
    persistent.SliderAssignment = axis(GuiVariables::Var::SliderAssignment);
    persistent.ForcePadAssignment = axis(GuiVariables::Var::ForcePadAssignment);
    persistent.SimpleQXW = GuiVariables::variable<bool>(GuiVariables::Var::SimpleQXW)->value();
    persistent.GuiRotate = GuiVariables::variable<bool>(GuiVariables::Var::GuiRotate)->value();
    HomeScreenWidgets::layout().update(m_blocks, nullptr);
    const auto colours = [](GuiVariables::Var id) {
        int value = 0;
        GuiVariables::variable<GuiType::CEnum<int>>(id)->getTargetValue(value);
        return gen::MarkColor(value);
    };
    applyInternalMarkerColors(colours(GuiVariables::Var::LensMarkerColorInternal), HomeScreenWidgets::internalMarks());
    applyExternalMarkerColors(colours(GuiVariables::Var::LensMarkerColorExternal), HomeScreenWidgets::externalMarks());
    // The export page's preview sized and placed by its settings, as the program does it.
    const std::tuple<GuiVariables::Var, float*, uint32_t> exportSettings[] = {
        { GuiVariables::Var::SvgExportMajorValuePosX, &persistent.SvgExportMajorValuePosX, gen::VarSvgExportMajorValuePosXChanged },
        { GuiVariables::Var::SvgExportMajorValuePosY, &persistent.SvgExportMajorValuePosY, gen::VarSvgExportMajorValuePosYChanged },
        { GuiVariables::Var::SvgExportMajorLineLength, &persistent.SvgExportMajorLineLength, gen::VarSvgExportMajorLineLengthChanged },
        { GuiVariables::Var::SvgExportMajorLineThickness, &persistent.SvgExportMajorLineThickness,
          gen::VarSvgExportMajorLineThicknessChanged },
        { GuiVariables::Var::SvgExportMinorValuePosX, &persistent.SvgExportMinorValuePosX, gen::VarSvgExportMinorValuePosXChanged },
        { GuiVariables::Var::SvgExportMinorValuePosY, &persistent.SvgExportMinorValuePosY, gen::VarSvgExportMinorValuePosYChanged },
        { GuiVariables::Var::SvgExportMinorLineLength, &persistent.SvgExportMinorLineLength, gen::VarSvgExportMinorLineLengthChanged },
        { GuiVariables::Var::SvgExportMinorLineThickness, &persistent.SvgExportMinorLineThickness,
          gen::VarSvgExportMinorLineThicknessChanged },
    };
    // Each field is stored before the preview is moved for its event. All the settings are gone
    // through on every render, changed or not, because no change events arrive here to place the
    // preview.
    for (const auto& [id, field, event] : exportSettings) {
        GuiVariables::variable<float>(id)->getValue(*field);
        moveExportPreview(event, persistent, exportPreviewMajorMarks(), exportPreviewMinorMarks());
    }
    auto& gui = m_blocks.get<gen::MemGuiLocal>();
    const std::pair<GuiVariables::Var, int32_t*> columns[] = { { GuiVariables::Var::FocusPositionX, &gui.FocusPositionX },
                                                               { GuiVariables::Var::IrisPositionX, &gui.IrisPositionX },
                                                               { GuiVariables::Var::ZoomPositionX, &gui.ZoomPositionX } };
    // The column positions go into the block before layoutAxisLabels is given it. A variable that
    // yields no value leaves its field as it was.
    for (const auto& [id, field] : columns) {
        int x = 0;
        if (GuiVariables::variable<int>(id)->getValue(x))
            *field = x;
    }
    layoutAxisLabels(painter, HomeScreenWidgets::axisLabels(), gui);
    // The pixel buffer was newly filled with zeros, so the page is invalidated to be drawn again
    // even if an earlier call rendered it.
    page->invalidate(true);
    manager.render(false);
    manager.composite();
    // The painter and its watcher are local to this call while the manager outlives it, so the
    // manager must not keep the pointer.
    manager.setPainter(nullptr);
    // Every text mark gives a text area, but only marks for which held() is true go on to m_marks.
    // Those are labelled page/widget, as in "Home/Title"; a widget without a page gives "?/Title",
    // and a mark without a widget just "?".
    for (const Engine::Readability::Mark& m : readability.marks()) {
        const Text area { m.area.x, m.area.y, m.area.width, m.area.height, m.colour, m.ground };
        if (m.text)
            m_texts.push_back(area);
        if (!m.held())
            continue;
        const Engine::Page* owner = m.widget ? m.widget->page() : nullptr;
        m_marks.push_back({ area, m.text,
                            m.widget ? std::string(owner ? owner->name() : "?") + "/" + m.widget->name() : "?",
                            m.enabled, m.lineHeight });
    }
    return true;
}

// Uses the physical size of the last render, so a page rendered with a rotation is saved in its
// turned form.
bool PageRender::writePng(const std::string& path) const
{
    return render::writePng(path, m_pixels, m_physWidth, m_physHeight);
}
