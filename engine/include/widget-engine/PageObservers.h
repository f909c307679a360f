#pragma once

// The observers of one variable that only change what one page shows (texts, colours, places,
// images): notified at once while the page is shown, and while it is not, once when it is shown
// next. A language or style switch then costs the pages on the screen, not every page.

#include <cstdint>

#include "widget-engine/Object.h"

namespace Engine {

class Page;

class PageObservers final : public Observer {
public:
    PageObservers(Page* page, Observer* const* observers, uint32_t count)
        : m_page(page)
        , m_observers(observers)
        , m_count(count)
    {
    }
    void update() override;

private:
    Page* m_page;
    Observer* const* m_observers;
    uint32_t m_count;
    bool m_pending { false };
};

} // namespace Engine
