#include "ArcScan.h"

#include <cmath>
#include <memory>

namespace Engine::ArcScan {
namespace {

constexpr int sinShift = 24;

// sin(x) for 0 <= x <= pi / 2 by its series, so that the compiler evaluates the table and
// every architecture draws from the same numbers.
constexpr double seriesSin(double x)
{
    double term = x, sum = x;
    for (int n = 1; n < 20; ++n) {
        term *= -x * x / double((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

struct SinTable {
    // sin(i tenths of a degree) * 2^24, 0..90 degrees.
    int64_t value[901];
};

constexpr SinTable makeSinTable()
{
    SinTable table {};
    constexpr double pi = 3.14159265358979323846;
    for (int i = 0; i <= 900; ++i)
        table.value[i] = int64_t(seriesSin(i * pi / 1800.0) * double(int64_t(1) << sinShift) + 0.5);
    return table;
}

constexpr SinTable sinTable = makeSinTable();
static_assert(sinTable.value[900] == int64_t(1) << sinShift);
static_assert(sinTable.value[300] == int64_t(1) << (sinShift - 1));

} // namespace

int32_t buildCircleTable(int32_t* table, int radius, int entries)
{
    if (entries <= 0)
        return 0;
    const int64_t r2 = int64_t(radius) * radius;
    int i = 0;
    int32_t height = 0;
    // Heights while the circle stays above the diagonal: the octant's 45-degree column.
    do {
        const float square = float(std::max<int64_t>(r2 - int64_t(i) * i, 0));
        height = int32_t(std::sqrt(square) * 256.0f);
        table[i++] = height;
    } while (i < entries && (height >> 8) >= i);
    const int32_t split = i;
    // Past the split the octant is bounded by its diagonal.
    for (; i < entries; ++i)
        table[i] = i * 256;
    return split;
}

int64_t radiusTimesSin(int radius, int tenths) { return int64_t(radius) * sinTable.value[tenths] >> sinShift; }

int64_t raySlope(int tenths) { return (int64_t(65536) * sinTable.value[900 - tenths]) / sinTable.value[tenths]; }

int planArc(Painter::Arc& arc, int a, int b, Octant (&octants)[maxOctants])
{
    const int ri = arc.innerRadius, ro = arc.outerRadius;
    if (ro <= 0 || ro > 32767 || ri < 0 || ri > ro)
        return 0;
    // Both tables have outerRadius entries; building them together keeps their sizes equal.
    if (!arc.innerTable || !arc.outerTable) {
        arc.innerTable = std::make_unique<int32_t[]>(size_t(ro));
        arc.outerTable = std::make_unique<int32_t[]>(size_t(ro));
        arc.innerSplit = buildCircleTable(arc.innerTable.get(), ri, ro);
        arc.outerSplit = buildCircleTable(arc.outerTable.get(), ro, ro);
    }

    int64_t s = std::min(a, b), e = std::max(a, b);
    if (s < 0) {
        const int64_t turns = (-s + tenthsPerTurn - 1) / tenthsPerTurn;
        s += turns * tenthsPerTurn;
        e += turns * tenthsPerTurn;
    }
    // More than a turn would only paint the same pixels again.
    e = std::min(e, s + tenthsPerTurn);
    if (e == s)
        return 0;
    const int64_t first = s / tenthsPerOctant;
    int64_t last = e / tenthsPerOctant;
    int endInLast = int(e % tenthsPerOctant);
    // A sector that ends on an octant boundary takes nothing of the next octant.
    if (endInLast == 0) {
        --last;
        endInLast = tenthsPerOctant;
    }

    int count = 0;
    for (int64_t k = first; k <= last && count < maxOctants; ++k) {
        const int startIn = k == first ? int(s % tenthsPerOctant) : 0;
        const int endIn = k == last ? endInLast : tenthsPerOctant;
        Octant& o = octants[count++];
        o = Octant {};
        o.index = int(k & 7);
        o.columnLimit = arc.outerSplit;
        auto limitColumns = [&](int tenths) {
            o.columnLimit = int(std::min<int64_t>(o.columnLimit, radiusTimesSin(ro, tenths) + 1));
        };
        // Even octants count columns from their start, odd ones from their end, where the
        // angle is mirrored; a ray on the octant's own edge cuts nothing off.
        const bool even = (k & 1) == 0;
        const int startAngle = even ? startIn : tenthsPerOctant - startIn;
        const int endAngle = even ? endIn : tenthsPerOctant - endIn;
        if (startIn > 0) {
            Ray ray { true, raySlope(startAngle) };
            if (even) {
                o.outside = ray;
                o.firstColumn = int(radiusTimesSin(ri, startAngle));
            } else {
                o.inside = ray;
                limitColumns(startAngle);
            }
        }
        if (endIn < tenthsPerOctant) {
            Ray ray { true, raySlope(endAngle) };
            if (even) {
                o.inside = ray;
                limitColumns(endAngle);
            } else {
                o.outside = ray;
                o.firstColumn = int(radiusTimesSin(ri, endAngle));
            }
        }
    }
    return count;
}

} // namespace Engine::ArcScan
