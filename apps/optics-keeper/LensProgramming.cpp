#include "LensProgramming.h"

#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The full-stop series in thousandths; a run is looked for among the first 14.
constexpr float fullStops[] = { 700,   1000,  1400,  2000,  2800,  4000,  5600,  8000,
                                11000, 16000, 22000, 32000, 45000, 64000, 128000 };
constexpr int searchedStops = 14;

constexpr int lineEngraved = 1;
constexpr int maxEntries = 256;

bool isClosed(const gen::ScaleValues& entry)
{
    return sharedtext::read(entry.PrimaryEngravedValueAsString) == "CL";
}

int seriesPosition(float value)
{
    for (int s = 0; s < searchedStops; ++s) {
        if (fullStops[s] == value)
            return s;
    }
    return -1;
}

void clearTable(gen::LensTable& table, uint32_t event)
{
    static const gen::LensTable empty {};
    setAndPost(table, Notify { event, 0, 0 }, empty);
}

} // namespace

LensProgramming::LensProgramming(const gen::BlockSet& blocks)
    : m_lens(blocks.get<gen::MemLens>())
    , m_persistent(blocks.get<gen::MemPersistent>())
    , m_gui(blocks.get<gen::MemGuiLocal>())
{
}

bool LensProgramming::handleEvent(const Notify&)
{
    return false;
}

void LensProgramming::clearLensTables()
{
    clearTable(m_lens.LensTableFocusMeter, gen::VarLensTableFocusMeterChanged);
    clearTable(m_lens.LensTableFocusImperial, gen::VarLensTableFocusImperialChanged);
    clearTable(m_lens.LensTableIris, gen::VarLensTableIrisChanged);
    clearTable(m_lens.LensTableZoom, gen::VarLensTableZoomChanged);
    std::memset(&m_lens.LensTableDescription, 0, sizeof m_lens.LensTableDescription);
    const uint8_t off = 0;
    setAndPost(m_persistent.FocusTableInverted, Notify { gen::VarFocusTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_persistent.IrisTableInverted, Notify { gen::VarIrisTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_persistent.ZoomTableInverted, Notify { gen::VarZoomTableInvertedChanged, 0, 0 }, off);
    setAndPost(m_gui.FocusTableInverted_GuiLocal, Notify { gen::VarFocusTableInverted_GuiLocalChanged, 0, 0 }, off);
    setAndPost(m_gui.IrisTableInverted_GuiLocal, Notify { gen::VarIrisTableInverted_GuiLocalChanged, 0, 0 }, off);
    setAndPost(m_gui.ZoomTableInverted_GuiLocal, Notify { gen::VarZoomTableInverted_GuiLocalChanged, 0, 0 }, off);
}

void LensProgramming::addIrisThirdStops(gen::LensTable& table)
{
    const int count = std::min(table.LensTableValueListSize, maxEntries);
    if (count < 4)
        return;
    const bool inverse = table.LensTableInverse;
    const int step = inverse ? -1 : 1;
    // The value entries between the bounds, walked from the widest stop.
    const int first = inverse ? count - 2 : 1;
    const int last = inverse ? 1 : count - 2;
    const auto inRange = [&](int i) { return inverse ? i >= last : i <= last; };

    int start = first;
    int s = seriesPosition(table.LensTableValueList[start].EngravedValue);
    if (s < 0) {
        start += step;
        s = seriesPosition(table.LensTableValueList[start].EngravedValue);
    }
    if (s < 0)
        return;
    for (int i = start; inRange(i) && s < searchedStops; i += step, ++s) {
        if (isClosed(table.LensTableValueList[i]))
            break;
        if (table.LensTableValueList[i].EngravedValue != fullStops[s])
            return;
    }

    std::vector<std::pair<int, int>> pairs;
    for (int i = start; inRange(i + step); i += step) {
        if (isClosed(table.LensTableValueList[i + step]))
            break;
        pairs.emplace_back(table.LensTableValueList[i].EncoderValue, table.LensTableValueList[i + step].EncoderValue);
    }
    for (const auto& [a, b] : pairs) {
        const int third = (b - a) / 3;
        const int p1 = uint16_t(a + third);
        insertPoint(table, p1);
        insertPoint(table, p1 + third);
    }
}

bool LensProgramming::insertPoint(gen::LensTable& table, int p)
{
    const int count = std::clamp(table.LensTableValueListSize, 0, maxEntries);
    if (count >= 255)
        return false;
    int gap = count;
    while (gap > 0 && table.LensTableValueList[gap - 1].EncoderValue > p) {
        table.LensTableValueList[gap] = table.LensTableValueList[gap - 1];
        --gap;
    }
    gen::ScaleValues& point = table.LensTableValueList[gap];
    point = {};
    point.TableEntryFlags = lineEngraved;
    point.EncoderValue = p;
    table.LensTableValueListSize = count + 1;
    return true;
}
