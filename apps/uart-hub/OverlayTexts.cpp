/*
 * Formats lens distances, focal lengths and T-stops, and hands the visible marks of a lens table
 * to a callback, placed relative to the table's bounds.
 */
#include "OverlayTexts.h"

#include "Formatting.h"

#include <cstdio>
#include <cstring>

namespace overlaytexts {

namespace {

constexpr const char* infinity = "\xE2\x88\x9E";
constexpr int textSize = 256;
constexpr int maxEntries = 256;
constexpr uint32_t shownFlag = 1u << 1;
constexpr uint32_t lineFlag = 1u << 0;

template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    char text[textSize];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

// The array may be full with no terminating zero, so the search stops at N. The view points into
// the array and must not outlive it.
template <size_t N>
std::string_view field(const char (&text)[N])
{
    return std::string_view(text, strnlen(text, N));
}

} // namespace

std::string metricDistance(float metres)
{
    if (metres < 0)
        return infinity;
    if (metres < 10)
        return format("%.2f", double(metres));
    if (metres < 100)
        return format("%.1f", double(metres));
    return format("%.0fm", double(metres));
}

std::string imperialDistance(float metres, int feet, float inches)
{
    // The metres serve only to recognise infinity, which is any negative value; feet and inches
    // are what is shown.
    if (metres < 0)
        return infinity;
    return format("%i'%.0f", feet, double(inches));
}

std::string focalLength(float millimetres)
{
    return format(millimetres < 100 ? "%.1fmm" : "%.0fmm", double(millimetres));
}

std::string tStop(float raw, int precision)
{
    // Handed on in thousandths: 4.0 becomes 4000.
    const int value = int(raw * 1000.0f);
    return "T " + Calculations::formatIrisValue(value, precision, false);
}

// Returns false only when both bounds are equal, where a position would need a division by zero.
// An inactive or empty table is a success without marks.
bool forEachMark(const gen::LensTable& table, bool oddOnly, const std::function<void(const Ui::Scale::ItemData&)>& mark)
{
    if (!table.TableActive || table.LensTableValueListSize < 1)
        return true;
    const int span = table.LensTableUpperBound - table.LensTableLowerBound;
    if (span == 0)
        return false;
    const int count = table.LensTableValueListSize < maxEntries ? table.LensTableValueListSize : maxEntries;
    // With oddOnly the entries 1, 3, 5 and so on are visited.
    for (int i = oddOnly ? 1 : 0; i < count; i += oddOnly ? 2 : 1) {
        const gen::ScaleValues& entry = table.LensTableValueList[i];
        const auto flags = uint32_t(entry.TableEntryFlags);
        if (!(flags & shownFlag))
            continue;
        // With bounds 1000 and 5000, an encoder value of 2000 gives 0.25.
        const float position = float(entry.EncoderValue - table.LensTableLowerBound) / float(span);
        mark(Ui::Scale::ItemData { position, field(entry.PrimaryEngravedValueAsString),
                                   field(entry.SecondaryEngravedValueAsString), (flags & lineFlag) != 0 });
    }
    return true;
}

} // namespace overlaytexts
