#include "gui.h"

#include "FramebufferDevice.h"
#include "Log.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t white = 0xFFFFFFFF;
constexpr int dashWidth = 20;
constexpr int levelRows = 300;
constexpr int keyWidth = 50;
constexpr int keyHeight = 10;
constexpr int gridColumns = 3;
constexpr int gridRows = 5;

struct KeyCell {
    unsigned code;
    int column;
    int row;
};

// Linux key codes of the unit's keys and their cells in the grid.
constexpr KeyCell keyGrid[] = {
    { 167, 0, 0 }, { 139, 2, 0 },                  // KEY_RECORD, KEY_MENU
    { 256, 0, 1 }, { 257, 1, 1 }, { 258, 2, 1 },   // BTN_0 .. BTN_2
    { 262, 0, 2 }, { 263, 1, 2 }, { 264, 2, 2 },   // BTN_6 .. BTN_8
    { 259, 0, 3 }, { 260, 1, 3 }, { 261, 2, 3 },   // BTN_3 .. BTN_5
    { 353, 0, 4 },                                 // KEY_SELECT
};

} // namespace

StatusScreen::StatusScreen() = default;
StatusScreen::~StatusScreen() = default;

void StatusScreen::open()
{
    m_device = std::make_unique<FramebufferDevice>("/dev/fb0", 2);
    m_device->open(false);
    const int width = m_device->width();
    const int height = m_device->height();
    // Every element is drawn as whole 32-bit words on rows of exactly xres pixels; the level
    // band needs more than 300 rows and the key grid cells of at least 50 x 10.
    if (m_device->bitsPerPixel() != 32 || m_device->fixedInfo().line_length != uint32_t(width) * 4
        || height <= levelRows || width < gridColumns * keyWidth || height < gridRows * keyHeight)
        RAISE_ERROR("Framebuffer %ix%i with %i bits per pixel and lines of %u bytes is not supported", width,
                    height, m_device->bitsPerPixel(), m_device->fixedInfo().line_length);
    m_width = width;
    m_height = height;
}

void StatusScreen::waitForVsync()
{
    try {
        m_device->waitForVsync();
    } catch (const std::exception&) {
        // A missed vsync only shows the frame late.
    }
}

uint32_t* StatusScreen::backBuffer() const
{
    return static_cast<uint32_t*>(m_device->backBuffer());
}

void StatusScreen::clear()
{
    std::memset(backBuffer(), 0, size_t(m_width) * size_t(m_height) * 4);
}

void StatusScreen::flip()
{
    try {
        m_device->flip();
    } catch (const std::exception&) {
        // As with vsync: the frame is not shown, drawing goes on.
    }
}

void StatusScreen::fillRow(int x, int y, int length)
{
    std::memset(backBuffer() + size_t(y) * size_t(m_width) + size_t(x), 0xFF, size_t(length) * 4);
}

void StatusScreen::fillColumn(int x, int y, int length)
{
    uint32_t* pixel = backBuffer() + size_t(y) * size_t(m_width) + size_t(x);
    for (int i = 0; i < length; ++i, pixel += m_width)
        *pixel = white;
}

void StatusScreen::drawLevel(float column, float level)
{
    column = std::clamp(column, 0.0f, 1.0f);
    level = std::clamp(level, 0.0f, 1.0f);
    const int x = int(float(m_width - dashWidth) * column);
    const int y = (m_height - levelRows) / 2 + int(float(levelRows) * level);
    fillRow(x, y, dashWidth);
}

void StatusScreen::drawKey(int column, int row)
{
    const int w = m_width / gridColumns;
    const int h = m_height / gridRows;
    const int left = column * w + (w - keyWidth) / 2;
    const int top = row * h + (h - keyHeight) / 2;
    for (int y = top; y < top + keyHeight; ++y)
        fillRow(left, y, keyWidth);
}

void StatusScreen::showKey(unsigned code)
{
    for (const KeyCell& cell : keyGrid)
        if (cell.code == code) {
            drawKey(cell.column, cell.row);
            return;
        }
}

void StatusScreen::drawCross(int x, int y, int size)
{
    if (x < 0 || x >= m_width || y < 0 || y >= m_height)
        return;
    const int half = size / 2;
    const int left = x - half < 0 ? x : half;
    const int right = x + half > m_width ? m_width - x : half;
    const int top = y - half < 0 ? y : half;
    const int bottom = y + half > m_height ? m_height - y : half;
    fillRow(x - left, y, left + right);
    fillColumn(x, y - top, top + bottom);
}

void StatusScreen::drawJoystick(float x, float y)
{
    const int cx = m_width / 2;
    const int cy = m_height / 2;
    drawCross(cx, cy, 20);
    drawCross(int(float(cx) + 50.0f * x), int(float(cy) + 50.0f * y), 20);
}

void StatusScreen::drawTouch(int x, int y)
{
    drawCross(x, y, 80);
}
