#pragma once

// The graphical status screen of io-probe: the display's framebuffer as two pages inside the
// virtual screen, every frame cleared and drawn anew in white on black, then shown by panning.
// Levels are dashes on vertical scales, keys blocks in a grid, the joystick and touches crosses.

#include <cstdint>
#include <memory>

class FramebufferDevice;

class StatusScreen {
public:
    StatusScreen();
    ~StatusScreen();
    StatusScreen(const StatusScreen&) = delete;
    StatusScreen& operator=(const StatusScreen&) = delete;

    // Opens "/dev/fb0" with two pages and clears the first. Raises on every failure, and for a
    // display whose format or size the drawing cannot keep within its page.
    void open();
    void waitForVsync();
    void clear();
    // A dash 20 pixels wide: column 0 at the left edge, 1 at the right; level 0 on the top row
    // of a band of 301 rows centred on the screen, 1 on its bottom row. Both clamped to 0..1.
    void drawLevel(float column, float level);
    // The block of a key in the key grid; a code without a cell draws nothing.
    void showKey(unsigned code);
    void drawKey(int column, int row);
    // Lines through (x, y) cut at the screen's edges; a centre off the screen draws nothing.
    void drawCross(int x, int y, int size);
    // The fixed centre mark and the joystick's cross, 50 pixels per unit of deflection.
    void drawJoystick(float x, float y);
    void drawTouch(int x, int y);
    uint32_t* backBuffer() const;
    void flip();

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    void fillRow(int x, int y, int length);
    void fillColumn(int x, int y, int length);

    std::unique_ptr<FramebufferDevice> m_device;
    int m_width { 0 };
    int m_height { 0 };
};
