#pragma once
// What a frame repaints when the display flips between several buffers. The buffer drawn into
// was last drawn several frames ago, so it lacks what changed since: a frame repaints its own
// dirty areas and those of the frames drawn into the other buffers. A whole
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

    // The areas to repaint into the next buffer, for the pages' dirty areas of this frame: each
    // stays apart from those it does not overlap.
    Engine::Areas next(const Engine::Areas& dirty, const Engine::Rect& screen)
    {
        const Engine::Areas changed = m_whole ? Engine::Areas(screen) : dirty;
        m_whole = false;
        Engine::Areas areas = changed;
        for (const Engine::Areas& r : m_recent)
            areas.add(r);
        if (!m_recent.empty()) {
            std::rotate(m_recent.rbegin(), m_recent.rbegin() + 1, m_recent.rend());
            m_recent.front() = changed;
        }
        areas.intersect(screen);
        return areas;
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
    std::vector<Engine::Areas> m_recent; // newest first
    bool m_whole { true };
};
