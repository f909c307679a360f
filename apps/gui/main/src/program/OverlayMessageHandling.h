#pragma once
// Which of the pending warnings and questions the overlay message page shows: one queue per
// message type, the front of the most urgent non-empty queue shown, dismissing it shows the next.

#include "gen/BlockSet.h"

#include <cstdint>
#include <deque>
#include <functional>

class OverlayMessageHandling {
public:
    struct Description {
        int32_t id;
        const char* name;
        int32_t type; // 0 Error, 1 Warning, 2 Info: also the queue
        int32_t title;
        int32_t body;
        int32_t firstButton;
        int32_t firstEvent;
        int32_t secondButton;
        int32_t secondEvent;
        float autoClose;
    };

    // post sends a shared variable's event after its field was stored.
    OverlayMessageHandling(const gen::BlockSet& blocks, std::function<void(uint32_t)> post);

    // Queues every description of the id (once per queue) and shows the current message.
    void postMessage(int32_t id);
    // Takes the id's message out of every queue; when it was the one shown, the next is shown
    // or, with none left, the page closes.
    void withdraw(int32_t id);
    // Removes the front of the most urgent non-empty queue and shows the next.
    void dismiss();
    // On MessageIsVisible's record and once per frame: a shown message whose field went to 0
    // is dismissed once, so a lost or late record neither keeps it up nor closes the next one;
    // a message that waited while the question box was up shows once the box has gone.
    void checkClosed();
    const Description& current() const;

private:
    void showCurrent(const Description& message);

    const gen::BlockSet& m_blocks;
    std::function<void(uint32_t)> m_post;
    std::deque<const Description*> m_queues[3];
    bool m_showing { false };
};
