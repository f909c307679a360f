#include "widget-engine/PageObservers.h"

#include "widget-engine/Page.h"
#include "widget-engine/Widget.h"

namespace Engine {

void PageObservers::update()
{
    // The page runs this again when it (or the layer) is shown; what changed until then is
    // read then. Waiting already, this waits in the one place it waits.
    const bool pageHidden = !m_page->isShown();
    const Object* layer = m_layer < 0 ? nullptr : m_page->child(m_layer);
    if (pageHidden || (layer && !layer->hasFlag(Object::Visible))) {
        if (!m_pending) {
            if (pageHidden)
                m_page->addStaleObserver(this);
            else
                m_page->addHiddenLayerObserver(this);
        }
        m_pending = true;
        return;
    }
    m_pending = false;
    for (uint32_t i = 0; i < m_count; ++i)
        if (Observer* o = m_observers[i])
            o->update();
}

} // namespace Engine
