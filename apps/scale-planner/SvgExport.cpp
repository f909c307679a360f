#include "SvgExport.h"

#include "ConfinedPath.h"
#include "FailureText.h"
#include "FolderAt.h"
#include "Formatting.h"
#include "Host.h"
#include "Log.h"
#include "Printer.h"
#include "RingRefusal.h"
#include "SectionData.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <system_error>
#include <filesystem>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace {

constexpr int majorEntries = int(std::size(gen::MemScalePlanner {}.SvgMajorValueList));
constexpr int minorEntries = int(std::size(gen::MemScalePlanner {}.SvgMinorValueList));
constexpr int tableEntries = int(std::size(gen::MemScalePlanner {}.RingTableValueList));
constexpr float ringTravel = 65535.0f;
constexpr int32_t markFlags = 7;

const char* const stopLabels[] = { "0.7", "1", "1.4", "2", "2.8", "4", "5.6", "8", "11", "16", "22", "32" };
constexpr int stopCount = int(std::size(stopLabels));
// Subdivisions of a whole stop by detail level 0, 1, 2, 3 and above.
constexpr int subdivisions[] = { 0, 3, 4, 10 };

constexpr char normalTemplate[] = "/usr/share/custom-ring-template.svg";
constexpr char reverseTemplate[] = "/usr/share/custom-ring-template-reverse.svg";
// Text and line groups of the printer: one per section and one for the ring points.
constexpr int textGroups = 6;
constexpr int lineGroups = 12;
// User units (1/96 inch) per millimetre.
constexpr float unitsPerMm = 3.7795274f;

Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

// The label font's digits stand 0.75 of its size high and none of its signs is wider than 0.7.
constexpr float glyphHeight = 0.75f;
constexpr float glyphAdvance = 0.7f;
// Paper left between a label and a line, beyond the line's own half width.
constexpr float labelClearanceMm = 0.35f;
// A mark this close to an end of the scale lies on the cut: its label goes to the scale's side.
constexpr float endMark = 0.01f;

float textWidthMm(const std::string& text, float fontSizeMm)
{
    // Code points, not bytes: "∞" is one sign.
    const auto signs = std::count_if(text.begin(), text.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; });
    return float(signs) * glyphAdvance * fontSizeMm;
}

// A label's number ends at its point and its fraction (or inches) begins there; its mark line runs
// through that point. The label goes to the side of the line that the line leaves free on the
// label's own side of the point (above it where the line falls away, below where it climbs), far
// enough that the line's stroke cannot touch it; a label at an end of the scale goes to the scale's
// side, or the cut would take it, and stands clear of the line under it by the line's slope. The
// result is the number's baseline in mm below the point, for the label's reading direction.
float labelBaseline(const Printer& printer, float along, float across, float lineLength, float lineWidthMm,
                    float rotation, float dy, float primaryWidthMm, float secondaryWidthMm, float primarySizeMm)
{
    // The reading direction's frame: x to the right of the text, y down it.
    const float turn = rotation == 180.0f ? -1.0f : 1.0f;
    const Printer::Span at = printer.pointAt(along, across);
    const float ix = turn * (at.inner.x - at.point.x);
    const float iy = turn * (at.inner.y - at.point.y);
    const float slope = std::fabs(ix) > 1e-3f ? iy / ix : 0.0f;
    const float innerSide = ix < 0.0f ? -1.0f : 1.0f;
    // Which way (down +1, up -1) the line runs from the point into the inner side, and the width of
    // the text standing there; beyond the point the line runs on only when it is longer.
    const float innerWay = slope * innerSide > 0.0f ? 1.0f : -1.0f;
    const float innerText = innerSide < 0.0f ? primaryWidthMm : secondaryWidthMm;
    const float outerText = lineLength > across ? (innerSide < 0.0f ? secondaryWidthMm : primaryWidthMm) : 0.0f;
    const float stroke = lineWidthMm / 2.0f * std::sqrt(1.0f + slope * slope);
    const auto gap = [&](float side) {
        const float met = std::max(innerWay == side ? innerText : 0.0f, innerWay == -side ? outerText : 0.0f);
        return labelClearanceMm + stroke + met * std::fabs(slope);
    };
    float side = 0.0f;
    if (along <= endMark || along >= 1.0f - endMark) {
        const Printer::Span inward = printer.pointAt(along <= endMark ? along + 0.05f : along - 0.05f, across);
        side = turn * (inward.point.y - at.point.y) > 0.0f ? 1.0f : -1.0f;
    } else {
        side = gap(1.0f) < gap(-1.0f) ? 1.0f : -1.0f;
    }
    return side < 0.0f ? dy - gap(-1.0f) : gap(1.0f) + glyphHeight * primarySizeMm - dy;
}

} // namespace

template <>
void SvgExport::divideSection<gen::Axis::Focus>(unsigned c, const MarkCallback& callback);
template <>
void SvgExport::divideSection<gen::Axis::Iris>(unsigned c, const MarkCallback& callback);

SvgExport::SvgExport(const gen::BlockSet& blocks)
    : m_planner(blocks.get<gen::MemScalePlanner>())
    , m_persistent(blocks.get<gen::MemPersistent>())
    , m_dynamic(blocks.get<gen::MemDynamic>())
    , m_gui(blocks.get<gen::MemGuiLocal>())
    , m_media(blocks.get<gen::MemMedia>())
{
}

bool SvgExport::handleEvent(const Notify& record)
{
    switch (record.id) {
    case gen::VarSvgExportActiveChanged:
    case gen::VarSvgExportDetailsChanged:
        setAndPost(m_dynamic.EnableNormalizedSensorRead, changed(gen::VarEnableNormalizedSensorReadChanged),
                   uint8_t(m_planner.RingProgrammingActive || m_planner.SvgExportActive));
        if (m_planner.SvgExportActive)
            update();
        return true;
    case gen::VarSvgExportStartChanged:
        if (m_planner.SvgExportStart)
            exportToUsb();
        return true;
    default:
        return false;
    }
}

int SvgExport::points() const
{
    return std::clamp(int(m_planner.RingTableValueListSize), 0, tableEntries);
}

float SvgExport::position(unsigned point) const
{
    return float(m_planner.RingTableValueList[point].EncoderValue) / ringTravel;
}

float SvgExport::interpol(unsigned point) const
{
    return m_planner.RingTableValueList[point].InterpolEngravedVal;
}

bool SvgExport::feet() const
{
    return m_planner.RingProgrammingUnit == gen::LenUnit::Feet;
}

bool SvgExport::isLinSection(unsigned section) const
{
    const gen::LogLin labels[] = { m_planner.RingSectionLabel0, m_planner.RingSectionLabel1,
                                   m_planner.RingSectionLabel2, m_planner.RingSectionLabel3 };
    return section < std::size(labels) && labels[section] == gen::LogLin::Lin;
}

void SvgExport::setEntry(bool major, int index, int position, int flags, const char* primary, const char* secondary)
{
    if (index < 0 || index >= (major ? majorEntries : minorEntries))
        return;
    gen::ScaleValues& entry = major ? m_planner.SvgMajorValueList[index] : m_planner.SvgMinorValueList[index];
    entry.TableEntryFlags = flags;
    entry.EncoderValue = position;
    sharedtext::write(entry.PrimaryEngravedValueAsString, primary);
    sharedtext::write(entry.SecondaryEngravedValueAsString, secondary);
}

void SvgExport::update()
{
    int majors = 1;
    int minors = 1;
    setEntry(true, 0, 0, 0, "", "");
    setEntry(false, 0, 0, 0, "", "");
    divideRing([&](float position, const std::string& primary, const std::string& secondary, bool major, int) {
        int& counter = major ? majors : minors;
        setEntry(major, counter, int(position * ringTravel), markFlags, primary.c_str(), secondary.c_str());
        ++counter;
    });
    // The last entry is always the end, whatever did not fit.
    majors = std::min(majors, majorEntries - 1);
    minors = std::min(minors, minorEntries - 1);
    setEntry(true, majors++, int(ringTravel), 0, "", "");
    setEntry(false, minors++, int(ringTravel), 0, "", "");
    post(gen::VarSvgMajorValueListChanged, 0, 0);
    post(gen::VarSvgMinorValueListChanged, 0, 0);
    setAndPost(m_planner.SvgMajorValueListSize, changed(gen::VarSvgMajorValueListSizeChanged), int32_t(majors));
    setAndPost(m_planner.SvgMinorValueListSize, changed(gen::VarSvgMinorValueListSizeChanged), int32_t(minors));
}

void SvgExport::divideRing(const MarkCallback& callback)
{
    switch (m_planner.RingProgrammingAxis) {
    case gen::Axis::Focus:
        divideFocusRing(callback);
        break;
    case gen::Axis::Iris:
        divideIrisRing(callback);
        break;
    default:
        break;
    }
}

void SvgExport::divideFocusRing(const MarkCallback& callback)
{
    const int unit = int(m_planner.RingProgrammingUnit);
    const int size = points();
    for (int i = 0; i < size; ++i) {
        const Calculations::DistanceText text = Calculations::formatDistance(unit, 1.0f / interpol(unsigned(i)));
        callback(position(unsigned(i)), text.main, text.suffix, true, -1);
        if (i + 1 < size)
            divideSection<gen::Axis::Focus>(unsigned(i), callback);
    }
}

template <>
void SvgExport::divideSection<gen::Axis::Focus>(unsigned c, const MarkCallback& callback)
{
    const bool inFeet = feet();
    SectionData s;
    s.init(isLinSection(c), position(c), position(c + 1), interpol(c), interpol(c + 1), inFeet);
    const float ld = 0.05f * std::exp2(-float(std::max(0, int(m_persistent.SvgExportDetails))));
    const float lo = std::min(s.startPos, s.endPos);
    const float hi = std::max(s.startPos, s.endPos);
    const float maxStep = inFeet ? 0.0025f : 0.01f;
    const float maxDist = inFeet ? 164.0f : 50.0f;
    LOG(DebugLight, "Section: %s - %s, LD=%.6f, ADD=%7.3f, MAX=%7.3f", formatSectionPoint(s, 0).c_str(),
        formatSectionPoint(s, 2).c_str(), double(ld), double(1.0f / s.step), double(1.0f / maxStep));

    s.adjustStep(ld, maxStep);
    const auto markOf = [](const SectionData& d) {
        return Mark { d.pos, d.value, d.veryRound != 0, d.oneDigit != 0, d.fifty != 0 };
    };
    std::vector<Mark> marks { markOf(s) };
    std::vector<size_t> veryRoundMarks;
    int budget = 100;
    bool repeated = false;
    for (;;) {
        s.advance();
        // Asked as what keeps the walk going: a position or value that is not a number (a
        // table that gives no distance) ends it too, where it would never leave the section.
        if (!(s.pos >= lo + ld / 10 && s.pos <= hi - ld / 10 && 1.0f / s.value <= maxDist))
            break;
        // A mark closer than the spacing to the previous one is not taken: the walker goes back
        // to that one and coarsens its step (a rounded value that did not move at all is the
        // extreme case).
        if (std::fabs(s.pos - s.prevPos) < ld) {
            if (std::fabs(s.pos - s.prevPos) < ld / 10 && !repeated)
                LOG(DebugMost, "    SAME(+%6.2f): %s, skipping some", double(1.0f / s.step),
                    formatSectionPoint(s, 1).c_str());
            repeated = true;
            s.pos = s.prevPos;
            s.value = s.prevValue;
            if (!s.adjustStep(ld, maxStep) || --budget == 0)
                break;
            continue;
        }
        budget = 100;
        repeated = false;
        s.classify();
        LOG(DebugLight, "  Line %3i: %s %s%s%s", int(marks.size()), formatSectionPoint(s, 1).c_str(),
            s.veryRound ? "V" : " ", s.oneDigit ? "T" : " ", s.fifty ? "F" : " ");
        marks.push_back(markOf(s));
        if (s.veryRound) {
            LOG(DebugLight, "Very round value detected, check if we need to increase line spacing");
            veryRoundMarks.push_back(marks.size() - 1);
            // A walker restarted at the next very round distance (twice a 5, five times a 1)
            // tells whether the next decade needs a coarser increment.
            SectionData t;
            t.copyWithValue(s, s.value / (s.five ? 2.0f : 5.0f));
            if (std::fabs(t.pos - t.prevPos) < ld) {
                if (!t.adjustStep(ld, maxStep))
                    break;
                s.step = t.step;
            }
        }
        if (1.0f / s.value >= maxDist) {
            LOG(DebugLight, "Exceeding max value, stopping");
            break;
        }
    }
    veryRoundMarks.push_back(marks.size());
    marks.push_back(Mark { s.endPos, s.endValue, true, true, true });

    size_t from = 0;
    for (const size_t to : veryRoundMarks) {
        raiseLabels(marks, from, to, 0.02f, 1);
        from = to;
    }
    const int unit = int(m_planner.RingProgrammingUnit);
    for (size_t i = 1; i + 1 < marks.size(); ++i) {
        const Mark& mark = marks[i];
        if (mark.major) {
            const Calculations::DistanceText text = Calculations::formatDistance(unit, 1.0f / mark.value);
            callback(mark.position, text.main, text.suffix, true, int(c));
        } else {
            callback(mark.position, std::string(), std::string(), false, int(c));
        }
    }
}

void SvgExport::raiseLabels(std::vector<Mark>& marks, size_t from, size_t to, float minDist, int level) const
{
    if (from >= to || level >= 3 || level > int(m_persistent.SvgExportDetails) + 1)
        return;
    const std::string indent(size_t(2 * level), ' ');
    LOG(DebugMost, "    %sRAISE: %.3f - %.3f", indent.c_str(), double(marks[from].position),
        double(marks[to].position));
    const float t = minDist * 1.1f;
    size_t last = from;
    float lastPos = marks[from].position;
    size_t next = from;
    float nextPos = marks[from].position;
    for (size_t i = from; i < to; ++i) {
        if (i >= next) {
            next = i + 1;
            while (next < to && !marks[next].major)
                ++next;
            nextPos = marks[next].position;
        }
        const float pos = marks[i].position;
        if (std::fabs(pos - lastPos) > t && std::fabs(pos - nextPos) > t) {
            marks[i].major = level == 1 ? marks[i].oneDigit : marks[i].fifty;
            if (marks[i].major) {
                LOG(DebugMost, "    %sraising %.3f", indent.c_str(), double(pos));
                raiseLabels(marks, last, i, t, level + 1);
                last = i;
                lastPos = pos;
            }
        }
    }
    raiseLabels(marks, last, to, t, level + 1);
}

void SvgExport::divideIrisRing(const MarkCallback& callback)
{
    const int size = points();
    if (size == 0)
        return;
    const float a = interpol(0);
    if (std::fabs(a / 1000.0f - std::ceil(a / 1000.0f)) > 0.05f) {
        char label[16];
        std::snprintf(label, sizeof label, "%.*f", a < 1.0f ? 2 : 1,
                      double(Calculations::irisValueToTStop(int(a))));
        callback(position(0), label, std::string(), true, -1);
    }
    for (int i = 0; i + 1 < size; ++i)
        divideSection<gen::Axis::Iris>(unsigned(i), callback);
}

template <>
void SvgExport::divideSection<gen::Axis::Iris>(unsigned c, const MarkCallback& callback)
{
    const float d = interpol(c + 1) / 1000.0f;
    const float e = position(c + 1);
    if (d < 0.0f) {
        callback(e, "CL", std::string(), true, 0);
        return;
    }
    const std::function<float(float)> f = isLinSection(c)
        ? std::function<float(float)>([](float x) { return x; })
        : std::function<float(float)>([](float x) { return std::log(x) / 0.3465736f; });
    const float h = interpol(c) / 1000.0f;
    // Stops are counted one by one from h to d: an end that is no number would never be reached.
    if (!std::isfinite(h) || !std::isfinite(d))
        return;
    const float m = f(h);
    const float o = f(d);
    const float g = position(c);
    const float scale = (e - g) / (o - m);
    const int level = std::clamp(int(m_persistent.SvgExportDetails), 0, int(std::size(subdivisions)) - 1);
    const int n = subdivisions[level];
    for (float v = std::ceil(h); v <= d; v += 1.0f) {
        const float at = v == h ? g : g + (f(v) - m) * scale;
        const int stop = int(v);
        callback(at, stop >= 0 && stop < stopCount ? stopLabels[stop] : "", std::string(), true, 0);
        if (v < d && n > 1) {
            for (int i = 1; i < n; ++i)
                callback(g + (f(v + float(i) / float(n)) - m) * scale, std::string(), std::string(), false, 0);
        }
    }
}

void SvgExport::exportToUsb()
{
    gen::MemGuiLocal& gui = m_gui;
    if (m_media.UsbState != gen::UsbState::Connected) {
        // Answered and taken back, so the page does not wait for a result that never comes.
        LOG(Warn, "Can't export without USB drive");
        setAndPost(gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged),
                   failuretext::text(ringtext::NoUsbDrive, m_persistent.Language).c_str());
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
        setAndPost(m_planner.SvgExportStart, changed(gen::VarSvgExportStartChanged), uint8_t(0));
        return;
    }
    std::string path;
    try {
        const std::string product = sharedtext::read(m_persistent.ProductName);
        std::string name = sharedtext::read(m_planner.RingProgrammingRingName);
        for (size_t at = name.find('"'); at != std::string::npos; at = name.find('"', at + 2))
            name.replace(at, 1, "''");
        name += ".svg";
        const std::string folder = host::path(std::string(gen::paths::usbRoot) + gen::paths::makerFolder + product
                                              + gen::paths::ringFolder);
        path = folder + name;
        // Both come from shared variables: each must stay one folder level.
        if (!confined::isPlainName(product))
            throw RingRefusal(ringtext::InvalidProduct, "Invalid product name: " + product);
        if (!confined::isPlainName(name))
            throw RingRefusal(ringtext::InvalidName, "Invalid ring name: " + name);
        // Made and written below the stick's opened root only: a folder of the stick that is a
        // link, or is swapped for one meanwhile, could lead anywhere on the unit.
        const folderat::Descriptor stick(::open(host::path(gen::paths::usbRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (stick.fd() < 0)
            throw std::system_error(errno, std::generic_category(), "Could not open the USB drive");
        folderat::Descriptor opened;
        try {
            opened = folderat::makeFolders(
                stick.fd(), std::string(gen::paths::makerFolder) + product + gen::paths::ringFolder, folder);
        } catch (const std::filesystem::filesystem_error& failure) {
            if (failure.code() == std::errc::operation_not_permitted)
                throw RingRefusal(ringtext::OffTheUsbDrive, "Ring folder leads off the USB drive: " + folder);
            throw;
        }
        LOG(LogLight, "Exporting ring file to %s", path.c_str());
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::InProgress);
        const bool reverse = bool(m_planner.RingProgrammingLeftHandMode)
            != (m_planner.RingProgrammingKnobDirection == gen::RingDir::Reversed);
        write((folderat::pathOf(opened) + "/" + name).c_str(), reverse);
        sync();
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Success);
    } catch (const std::exception& error) {
        const gen::Language language = m_persistent.Language;
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        const std::string reason = system ? failuretext::reason(system->code(), language)
                                          : failuretext::text(RingRefusal::textOf(error), language);
        setAndPost(gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged),
                   failuretext::withDetail(ringtext::CouldNotExport, language, reason).c_str());
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
        LOG(Warn, "Couldn't export %s: %s", path.c_str(), error.what());
    }
    setAndPost(m_planner.SvgExportStart, changed(gen::VarSvgExportStartChanged), uint8_t(0));
}

void SvgExport::write(const char* path, bool reverse)
{
    Printer printer(lineGroups, textGroups);
    printer.load(host::path(reverse ? reverseTemplate : normalTemplate).c_str());
    printer.addTitle(sharedtext::read(m_planner.RingProgrammingRingName).c_str(),
                     bool(m_planner.RingProgrammingLeftHandMode));
    int drawn = 0;
    divideRing([&](float position, const std::string& primary, const std::string& secondary, bool major,
                   int section) {
        setAndPost(m_gui.LastCommandProgress, changed(gen::VarLastCommandProgressChanged), float(drawn));
        drawMark(printer, primary, secondary, position, major, section + 1);
        ++drawn;
    });

    char markup[256];
    const auto ruler = [&](float x, float y, int i, const char* unit) {
        const bool ten = i % 10 == 0;
        const bool five = i % 5 == 0;
        const float length = ten ? 10.0f : five ? 5.0f : 2.5f;
        const float width = ten ? 0.2f : five ? 0.15f : 0.1f;
        std::snprintf(markup, sizeof markup, "<path stroke='black' stroke-width='%.1fmm' d='m%.2f,%.2f h%.2f'/>\n",
                      double(width), double(x * unitsPerMm), double(y * unitsPerMm), double(length * unitsPerMm));
        printer.appendToRoot(markup);
        if (ten) {
            std::snprintf(markup, sizeof markup, "<text x='%.2f' y='%.2f'>%i%s</text>\n",
                          double((x + length / 2) * unitsPerMm), double((y - 0.5f) * unitsPerMm), i / 10, unit);
            printer.appendToRoot(markup);
        }
    };
    for (int i = 0; i <= 100; ++i)
        ruler(150.0f, 50.0f + float(i), i, "cm");
    for (int i = 0; i <= 30; ++i)
        ruler(170.0f, 50.0f + 2.54f * float(i), i, "in");
    const auto note = [&](float y, const char* text) {
        std::snprintf(markup, sizeof markup, "<text x='%.2f' y='%.2f'>%s</text>\n", double(130.0f * unitsPerMm),
                      double(y * unitsPerMm), text);
        printer.appendToRoot(markup);
    };
    // At x 130 mm a note of the page's default size runs off the 210 mm sheet beyond some 38
    // characters: the second goes on two lines.
    note(170.0f, "Make sure the above rulers are correct!");
    note(180.0f, "This document can be edited with the");
    note(186.0f, "SVG editor Inkscape.");
    printer.save(path);
}

void SvgExport::drawMark(Printer& printer, const std::string& primary, const std::string& secondary, float position,
                         bool major, int group)
{
    const bool leftHand = m_planner.RingProgrammingLeftHandMode != 0;
    const bool reversedKnob = m_planner.RingProgrammingKnobDirection == gen::RingDir::Reversed;
    const float p = reversedKnob != leftHand ? 1.0f - position : position;
    const float rotation = leftHand ? 180.0f : 0.0f;
    const gen::MemPersistent& s = m_persistent;
    if (!major) {
        printer.addLine(2 * group + 1, p, s.SvgExportMinorLineLength * 0.01f, s.SvgExportMinorLineThickness);
        return;
    }
    const float across = s.SvgExportMajorValuePosX * 0.01f;
    float dy = (s.SvgExportMajorValuePosY + 100.0f) / 200.0f * 3.2f;
    if (p >= 0.99f && dy > 0.96f)
        dy = 0.96f;
    const float length = s.SvgExportMajorLineLength * 0.01f;
    printer.addLine(2 * group, p, length, s.SvgExportMajorLineThickness);
    // Font sizes in mm are 1.4 times the printer's size figures.
    const bool inFeet = feet();
    const float secondarySize = inFeet ? 2.0f : 3.2f;
    const float baseline = labelBaseline(printer, p, across, length, s.SvgExportMajorLineThickness, rotation, dy,
                                         textWidthMm(primary, 3.2f * 1.4f), textWidthMm(secondary, secondarySize * 1.4f),
                                         3.2f * 1.4f);
    printer.addText(Printer::End, primary, group, p, across, baseline, 3.2f, rotation);
    if (!secondary.empty()) {
        printer.addText(Printer::Start, secondary, group, p, across, baseline - (inFeet ? 1.2f : 0.0f), secondarySize,
                        rotation);
    }
}
