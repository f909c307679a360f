// Anti-aliased arcs: the circle tables, the angles and octants, coverage that adds up to
// the ring's area and splits cleanly between neighbouring sectors, and the clip.

#include "RenderSupport.h"

#include <cmath>

using namespace Engine;
using namespace EngineTest;

namespace {

constexpr int size = 101, centre = 50;

// The coverage of a sector on an 8-bit surface, where every drawn pixel holds its coverage.
std::vector<unsigned char> coverage(int inner, int outer, int start, int end, const Rect* clip = nullptr)
{
    Canvas<unsigned char> canvas(size, size);
    if (clip)
        canvas.fb.setClipRect(*clip);
    Painter::Arc arc { inner, outer };
    canvas.fb.drawArc(&arc, centre, centre, start, end);
    return canvas.pixels;
}

double area(const std::vector<unsigned char>& pixels)
{
    double sum = 0;
    for (unsigned char k : pixels)
        sum += k / 255.0;
    return sum;
}

unsigned char at(const std::vector<unsigned char>& pixels, int x, int y) { return pixels[size_t(y * size + x)]; }

} // namespace

TEST(ArcTables, HoldCircleHeightsUpToTheSplitThenTheDiagonal)
{
    Canvas<unsigned int> canvas(4, 4);
    Painter::Arc arc { 4, 10 };
    canvas.fb.drawArc(&arc, 100, 100, 0, 900);
    ASSERT_NE(arc.outerTable, nullptr);
    ASSERT_NE(arc.innerTable, nullptr);
    EXPECT_EQ(arc.outerSplit, 8);
    EXPECT_EQ(arc.innerSplit, 4);
    const std::vector<int32_t> outer(arc.outerTable.get(), arc.outerTable.get() + 10);
    const std::vector<int32_t> inner(arc.innerTable.get(), arc.innerTable.get() + 10);
    EXPECT_EQ(outer, (std::vector<int32_t> { 2560, 2547, 2508, 2442, 2346, 2217, 2048, 1828, 2048, 2304 }));
    EXPECT_EQ(inner, (std::vector<int32_t> { 1024, 991, 886, 677, 1024, 1280, 1536, 1792, 2048, 2304 }));
    const int32_t* kept = arc.outerTable.get();
    canvas.fb.drawArc(&arc, 1, 1, 0, 3600);
    EXPECT_EQ(arc.outerTable.get(), kept) << "the tables are built once";
}

TEST(ArcTables, AreBuiltEvenWhenTheRingMissesTheClip)
{
    Canvas<unsigned int> canvas(40, 40);
    canvas.fb.setClipRect(rect(0, 0, 10, 10));
    Painter::Arc arc { 5, 8 };
    canvas.fb.drawArc(&arc, 30, 30, 0, 3600);
    EXPECT_NE(arc.outerTable, nullptr);
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0u);
}

TEST(ArcTables, RadiiThatMakeNoRingDrawNothing)
{
    Canvas<unsigned int> canvas(8, 8);
    canvas.fb.setColors(0xffffffff, 0);
    for (auto radii : { std::pair { 0, 0 }, { 5, 3 }, { -1, 4 }, { 0, 40000 } }) {
        Painter::Arc arc { radii.first, radii.second };
        canvas.fb.drawArc(&arc, 4, 4, 0, 3600);
    }
    for (unsigned int p : canvas.pixels)
        ASSERT_EQ(p, 0u);
}

// The covered area is the sector's, within the table's sampling at the columns' near edges.
// The centre is a pixel, shared by the octants around it, so a radius reaches to the middle
// of the pixel r away; and the axes' pixels belong to both sectors beside them.
TEST(ArcCoverage, AddsUpToTheAreaOfTheSector)
{
    const double ring = M_PI * (39.5 * 39.5 - 14.5 * 14.5);
    const struct {
        int start, end;
        double share;
    } cases[] = {
        { 0, 3600, 1.0 }, { 0, 900, 0.25 }, { 900, 0, 0.25 }, { 450, 2250, 0.5 }, { 123, 1357, 1234.0 / 3600 },
        { -300, 300, 600.0 / 3600 }, { 3000, 3001, 1.0 / 3600 }, { 1700, 1700, 0.0 },
    };
    for (const auto& c : cases) {
        const double covered = area(coverage(15, 40, c.start, c.end));
        EXPECT_NEAR(covered, ring * c.share, ring * 0.01 + (40 - 15)) << c.start << ".." << c.end;
    }
}

TEST(ArcCoverage, AFullRingIsSymmetricInEveryOctant)
{
    const std::vector<unsigned char> ring = coverage(12, 37, 0, 3600);
    for (int dy = -40; dy <= 40; ++dy)
        for (int dx = -40; dx <= 40; ++dx) {
            const unsigned char k = at(ring, centre + dx, centre + dy);
            ASSERT_EQ(k, at(ring, centre - dx, centre + dy)) << dx << "," << dy;
            ASSERT_EQ(k, at(ring, centre + dx, centre - dy)) << dx << "," << dy;
            ASSERT_EQ(k, at(ring, centre + dy, centre + dx)) << dx << "," << dy;
        }
    // Fully inside the ring: full coverage, the vertical axis included; outside: none.
    EXPECT_EQ(at(ring, centre, centre - 25), 255);
    EXPECT_EQ(at(ring, centre + 17, centre + 17), 255);
    EXPECT_EQ(at(ring, centre, centre), 0);
    EXPECT_EQ(at(ring, centre + 30, centre + 30), 0);
}

TEST(ArcCoverage, AnglesInEitherOrderAndBeforeZeroDrawTheSameSector)
{
    EXPECT_EQ(coverage(10, 30, 900, 0), coverage(10, 30, 0, 900));
    EXPECT_EQ(coverage(10, 30, -450, 450), coverage(10, 30, 3150, 4050));
    EXPECT_EQ(coverage(10, 30, -3600 * 1000 - 450, -3600 * 1000 + 450), coverage(10, 30, 3150, 4050));
    EXPECT_EQ(coverage(10, 30, 0, 3600 * 5), coverage(10, 30, 0, 3600)) << "a span beyond a turn is one turn";
}

// A sector that ends on 3, 6, 9 or 12 o'clock takes nothing of the next quarter.
TEST(ArcCoverage, QuartersStayInTheirQuadrant)
{
    const struct {
        int start, end;
        int xSign, ySign; // where the quadrant lies from the centre
    } quarters[] = { { 0, 900, 1, -1 }, { 900, 1800, 1, 1 }, { 1800, 2700, -1, 1 }, { 2700, 3600, -1, -1 } };
    for (const auto& q : quarters) {
        const std::vector<unsigned char> pixels = coverage(8, 30, q.start, q.end);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (at(pixels, x, y) != 0) {
                    ASSERT_GE((x - centre) * q.xSign, 0) << q.start << " at " << x << "," << y;
                    ASSERT_GE((y - centre) * q.ySign, 0) << q.start << " at " << x << "," << y;
                }
        // The axis where the quarter starts or ends is drawn in full.
        EXPECT_EQ(at(pixels, centre, centre + q.ySign * 20), 255) << q.start;
        EXPECT_EQ(at(pixels, centre + q.xSign * 20, centre), 255) << q.start;
    }
}

// Two sectors that meet at a ray share its pixels: their coverages add up to the whole
// ring's, so an edge drawn in two colours shows no seam.
TEST(ArcCoverage, NeighbouringSectorsSplitTheRayPixels)
{
    const std::vector<unsigned char> ring = coverage(10, 40, 0, 3600);
    for (int split : { 37, 300, 449, 451, 777, 1349, 2222, 3333 }) {
        const std::vector<unsigned char> a = coverage(10, 40, 0, split);
        const std::vector<unsigned char> b = coverage(10, 40, split, 3600);
        int worst = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const int dx = x - centre, dy = y - centre;
                // The axes and diagonals are drawn by both octants beside them.
                if (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy))
                    continue;
                const int sum = std::min(at(a, x, y) + at(b, x, y), 255);
                worst = std::max(worst, std::abs(sum - at(ring, x, y)));
            }
        EXPECT_LE(worst, 2) << "split at " << split;
    }
}

TEST(ArcCoverage, APieSectorReachesItsCentre)
{
    const std::vector<unsigned char> pie = coverage(0, 20, 300, 1500);
    EXPECT_GT(at(pie, centre, centre), 0);
    EXPECT_EQ(at(pie, centre + 1, centre), 255);
    EXPECT_EQ(at(pie, centre + 10, centre), 255);
    EXPECT_EQ(at(pie, centre - 10, centre), 0);
    EXPECT_EQ(at(pie, centre, centre - 10), 0);
}

TEST(ArcCoverage, TheClipCutsWithoutChangingWhatIsInside)
{
    const Rect clip = rect(30, 20, 35, 40);
    const std::vector<unsigned char> whole = coverage(10, 40, 200, 2900);
    const std::vector<unsigned char> cut = coverage(10, 40, 200, 2900, &clip);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool inside = x >= 30 && x < 65 && y >= 20 && y < 60;
            ASSERT_EQ(at(cut, x, y), inside ? at(whole, x, y) : 0) << x << "," << y;
        }
}

// On 32 bits the covered pixels blend toward the foreground; fully covered ones become it.
TEST(ArcDraw, FullyCoveredPixelsTakeTheForeground)
{
    Canvas<unsigned int> canvas(size, size);
    canvas.pixels.assign(size_t(size * size), 0xff000000);
    canvas.fb.setColors(0xc0ff8000, 0);
    Painter::Arc arc { 10, 40 };
    canvas.fb.drawArc(&arc, centre, centre, 0, 3600);
    const std::vector<unsigned char> k = coverage(10, 40, 0, 3600);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const unsigned int p = canvas.at(x, y);
            const int c = at(k, x, y);
            const int dx = x - centre, dy = y - centre;
            // Partly covered pixels on the axes and diagonals are blended by both octants.
            if (c != 0 && c != 255 && (dx == 0 || dy == 0 || std::abs(dx) == std::abs(dy)))
                continue;
            if (c == 255)
                ASSERT_EQ(p, 0xc0ff8000u) << x << "," << y;
            else if (c == 0)
                ASSERT_EQ(p, 0xff000000u) << x << "," << y;
            else
                ASSERT_EQ(p, 0xc0000000u | uint32_t((c * 255 + 255) / 256) << 16 | uint32_t((c * 128 + 255) / 256) << 8)
                    << x << "," << y;
        }
}

// Rings, quarters, pies and thin slivers as the scales draw them.
TEST(ArcDraw, Arcs)
{
    Canvas<unsigned int> canvas(120, 80);
    Framebuffer<unsigned int>& fb = canvas.fb;
    clearTo(fb, 0xff101820);
    struct Drawn {
        Color colour;
        int inner, outer, cx, cy, start, end;
    } arcs[] = {
        { 0xffffffff, 14, 18, 20, 20, 0, 3600 },     { 0xffff6040, 0, 12, 20, 20, 300, 1500 },
        { 0xff40ff80, 8, 18, 60, 20, 900, 0 },       { 0xff4080ff, 8, 18, 60, 20, -450, 450 },
        { 0x80ffff00, 4, 18, 60, 20, 1800, 2900 },   { 0xffff40ff, 10, 11, 100, 20, 0, 3600 },
        { 0xffffffff, 0, 17, 100, 20, 1000, 1010 },  { 0xffffc000, 20, 30, 30, 70, 2700, 3600 },
        { 0xff00c0ff, 25, 38, 80, 82, 2800, 4400 },  { 0xffffffff, 2, 5, 110, 70, 0, 2000 },
    };
    for (const Drawn& d : arcs) {
        fb.foreground = d.colour;
        fb.setColors(fb.foreground, fb.background);
        Painter::Arc arc { d.inner, d.outer };
        fb.drawArc(&arc, d.cx, d.cy, d.start, d.end);
    }
    // Anti-aliased edges may round one way or the other by a unit or two.
    EXPECT_TRUE(matchesGolden(fb, "arcs", 2));
}
