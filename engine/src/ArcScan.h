#pragma once

// The column scan behind drawArc: a ring sector is cut into octants, and every octant is the
// same scan over columns c and heights h counted from the centre, mapped onto the screen by
// one of eight sign patterns. Heights are in 1/256 pixel; coverage is the exact area of a
// pixel between the two circles and the rays, in integer maths.

#include "widget-engine/Painter.h"

#include <algorithm>
#include <cstdint>

namespace Engine::ArcScan {

constexpr int tenthsPerOctant = 450;
constexpr int tenthsPerTurn = 3600;

// Fills the table with entries heights: sqrt(r^2 - i^2) * 256 up to the 45-degree column
// (the split, returned), then the diagonal i * 256.
int32_t buildCircleTable(int32_t* table, int radius, int entries);

// floor(radius * sin(tenths)), for 0..900 tenths of a degree.
int64_t radiusTimesSin(int radius, int tenths);
// 65536 / tan(tenths): a ray's height per column in 1/65536 pixel, for 1..450 tenths.
int64_t raySlope(int tenths);

// Part of a ray through the centre that bounds an octant's ring: the ring lies below an
// outside ray and above an inside one.
struct Ray {
    bool on { false };
    int64_t slope { 0 };
    int64_t heightAt(int64_t column) const { return column * slope >> 8; }
};

// Twice the integral over one column of min(line, level), the line running from y0 at the
// near edge to y1 at the far edge (y1 > y0 whenever the level lies between them).
inline int64_t twiceAreaBelow(int64_t y0, int64_t y1, int64_t level)
{
    if (level <= y0)
        return 2 * level;
    if (level >= y1)
        return y0 + y1;
    const int64_t d = level - y0;
    return 2 * level - d * d / (y1 - y0);
}

// Screen position of column c and height row p in each octant: x = cx + xc*c + xp*p,
// y = cy + yc*c + yp*p. Octant 0 is 12:00 to 1:30, the others follow clockwise.
struct OctantMap {
    int8_t xc, xp, yc, yp;
};
constexpr OctantMap octantMaps[8] = {
    { 1, 0, 0, -1 }, { 0, 1, -1, 0 }, { 0, 1, 1, 0 },  { 1, 0, 0, 1 },
    { -1, 0, 0, 1 }, { 0, -1, 1, 0 }, { 0, -1, -1, 0 }, { -1, 0, 0, -1 },
};

struct Octant {
    int index { 0 };
    int firstColumn { 0 };
    int columnLimit { 0 };
    Ray outside;
    Ray inside;
};

// plot(x, y, coverage 1..255) for every touched pixel of one octant.
template <typename Plot>
void scanOctant(const Painter::Arc& arc, const Octant& o, int cx, int cy, const Rect& clip, Plot& plot)
{
    const int32_t* inner = arc.innerTable.get();
    const int32_t* outer = arc.outerTable.get();
    const OctantMap& m = octantMaps[o.index & 7];
    if (o.firstColumn >= o.columnLimit)
        return;

    // Skip an octant whose bounding box misses the clip.
    int32_t lowest = inner[o.firstColumn];
    for (int c = o.firstColumn; c < o.columnLimit; ++c)
        lowest = std::min(lowest, inner[c]);
    const int c0 = o.firstColumn, c1 = o.columnLimit - 1;
    const int p0 = lowest >> 8, p1 = outer[o.firstColumn] >> 8;
    const int xa = cx + m.xc * c0 + m.xp * p0, xb = cx + m.xc * c1 + m.xp * p1;
    const int ya = cy + m.yc * c0 + m.yp * p0, yb = cy + m.yc * c1 + m.yp * p1;
    if (std::max(xa, xb) < clip.x || std::min(xa, xb) >= clip.x + clip.width || std::max(ya, yb) < clip.y ||
        std::min(ya, yb) >= clip.y + clip.height)
        return;

    for (int c = o.firstColumn; c < o.columnLimit; ++c) {
        const int64_t lo = inner[c], hi = outer[c];
        int64_t bottom = lo, top = hi;
        int64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        if (o.outside.on) {
            a0 = o.outside.heightAt(c);
            a1 = o.outside.heightAt(c + 1);
            top = std::min(top, a1);
        }
        if (o.inside.on) {
            b0 = o.inside.heightAt(c);
            b1 = o.inside.heightAt(c + 1);
            bottom = std::max(bottom, b0);
        }
        if (bottom >= top)
            continue;
        for (int64_t p = bottom >> 8; p <= (top - 1) >> 8; ++p) {
            const int64_t low = std::max(p * 256, lo), high = std::min(p * 256 + 256, hi);
            // Area of [low, high] below the outside ray minus the part below the inside ray:
            // what lies between them, since the inside ray never passes the outside one.
            int64_t twice = o.outside.on ? twiceAreaBelow(a0, a1, high) - twiceAreaBelow(a0, a1, low)
                                         : 2 * (high - low);
            if (o.inside.on)
                twice -= twiceAreaBelow(b0, b1, high) - twiceAreaBelow(b0, b1, low);
            const int coverage = int(std::min<int64_t>(twice / 2, 255));
            if (coverage > 0)
                plot(cx + m.xc * c + m.xp * int(p), cy + m.yc * c + m.yp * int(p), coverage);
        }
    }
}

// A turn at most: the first and last octant partial, seven whole ones between them.
constexpr int maxOctants = 9;

// Builds the record's missing tables and cuts the sector from a to b (either order) into the
// octants to scan; returns how many. Radii outside 0 <= inner <= outer <= 32767 give none.
int planArc(Painter::Arc& arc, int a, int b, Octant (&octants)[maxOctants]);

} // namespace Engine::ArcScan
