#include "widget-engine/PageObservers.h"

#include "widget-engine/Page.h"

namespace Engine {

void PageObservers::update()
{
    if (!m_page->isShown()) {
        // The page runs this again when it is shown; what changed until then is read then.
        if (!m_pending)
            m_page->addStaleObserver(this);
        m_pending = true;
        return;
    }
    m_pending = false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (Observer* o = m_observers[i])
            o->update();
}

} // namespace Engine
