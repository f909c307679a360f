#pragma once

// A function object as an event-loop callback, for owners that handle a descriptor in a
// lambda instead of being a Callback themselves.

#include "EventPoll.h"

#include <functional>

class EventPoll::CallbackFunction final : public EventPoll::Callback {
public:
    explicit CallbackFunction(std::function<void(uint32_t)> function)
        : m_function(std::move(function))
    {
    }
    // Throws std::bad_function_call when it holds no function.
    void handleFdEvent(uint32_t kind) override { m_function(kind); }

private:
    std::function<void(uint32_t)> m_function;
};
