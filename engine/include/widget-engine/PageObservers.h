#pragma once

// The observers of one variable that only change what one page shows (texts, colours, places,
// images): notified at once while the page is shown, and while it is not, once when it is shown
// next. A language or style switch then costs the pages on the screen, not every page.
// Those of widgets within one layer of a page (a child of the page) wait in the same way while
// that layer is hidden, and catch up when it is shown: an overlay page holds many layers, few
// of them shown at a time.

#include <cstdint>

#include "widget-engine/Object.h"

namespace Engine {

class Page;

class PageObservers final : public Observer, public StaleObserver {
public:
    // A layer is given by its index among the page's children; -1 for none.
    PageObservers(Page* page, Observer* const* observers, uint32_t count, int layer = -1)
        : m_page(page)
        , m_layer(layer)
        , m_observers(observers)
        , m_count(count)
    {
    }
    void update() override;
    // Run by the page when what this waited for came: the page shown, or the layer.
    void catchUp() override
    {
        m_pending = false;
        update();
    }
    int layer() const { return m_layer; }

private:
    Page* m_page;
    int m_layer;
    Observer* const* m_observers;
    uint32_t m_count;
    bool m_pending { false };
};

} // namespace Engine
