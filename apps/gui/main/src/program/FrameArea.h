#pragma once
// What a frame repaints when the display flips between several buffers. The buffer drawn into
// was last drawn several frames ago, so it lacks what changed since: a frame repaints its own
// dirty area united with the dirty areas of the frames drawn into the other buffers. A whole
// repaint is asked for after anything drew past the pages (start-up, rotation, screen saver,
// test pattern, transition) and goes on until every buffer has it. During a transition the
// composite covers the screen and the pages repaint their own dirty areas off screen.

#include "widget-engine/Painter.h"

#include <algorithm>
#include <vector>

class FrameArea {
public:
    explicit FrameArea(int bufferCount)
        : m_recent(size_t(std::max(bufferCount - 1, 0)))
    {
        requestWhole();
    }

    void requestWhole() { m_whole = true; }

    // The area to repaint into the next buffer, for the pages' dirty area of this frame.
    Engine::Rect next(const Engine::Rect& dirty, const Engine::Rect& screen)
    {
        const Engine::Rect changed = m_whole ? screen : dirty.isEmpty() ? Engine::Rect {} : dirty;
        m_whole = false;
        Engine::Rect area = changed;
        for (const Engine::Rect& r : m_recent)
            if (!r.isEmpty())
                area.unite(r);
        if (!m_recent.empty()) {
            std::rotate(m_recent.rbegin(), m_recent.rbegin() + 1, m_recent.rend());
            m_recent.front() = changed;
        }
        area.intersect(screen);
        return area;
    }

    // The area for the engine's render during a transition: the pages' dirty area (the render
    // clips each page to its own), the screen when whole is set. The buffers hold composites
    // until it ends, so the frame after it repaints whole.
    Engine::Rect duringTransition(const Engine::Rect& dirty, const Engine::Rect& screen, bool whole)
    {
        m_whole = true;
        return whole ? screen : dirty;
    }

private:
    std::vector<Engine::Rect> m_recent; // newest first
    bool m_whole { true };
};
