#pragma once

// The engine's own event ids. 15 to 127 are unassigned; 128 and above are the application's.

#include <cstdint>

namespace Engine {

enum SystemEvent : uint32_t {
    Event_PageEntered = 0,
    Event_PageExited = 1,
    Event_EditingStarted = 2,
    Event_EditingFinished = 3,
    Event_EngineStarted = 4,
    Event_TouchStart = 5,
    Event_TouchEnd = 6,
    Event_TouchTouched = 7,
    Event_TouchMoved = 8,
    Event_SelectionOnTouchChanged = 9,
    Event_GotSelection = 10,
    Event_SwipeLeft = 11,
    Event_SwipeRight = 12,
    Event_SwipeUp = 13,
    Event_SwipeDown = 14,
};

inline constexpr uint32_t systemEventCount = 15;
inline constexpr uint32_t firstUserEvent = 128;

} // namespace Engine
