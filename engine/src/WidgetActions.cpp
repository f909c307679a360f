#include "widget-engine/WidgetActions.h"

#include "widget-engine/Glue.h"
#include "widget-engine/KeyPad.h"
#include "widget-engine/List.h"
#include "widget-engine/NumberEdit.h"
#include "widget-engine/Page.h"

namespace Engine {

bool WidgetMoveSelection::execute()
{
    const bool wrap = (flags() & Wrap) != 0;
    return (flags() & Forward) ? m_widget->selectNext(wrap) : m_widget->selectPrevious(wrap);
}

bool WidgetSetFocus::execute()
{
    Page* page = m_target->page();
    if (!page) {
        ENGINE_LOG(Warning, "Widget (%s) is on no page", m_target->name());
        return false;
    }
    return page->setFocus(m_target);
}

bool WidgetClearFocus::execute()
{
    Page* page = m_target->page();
    return page && page->removeFocus(m_target);
}

bool WidgetSelectIndex::execute()
{
    if (m_target->isList()) {
        static_cast<List*>(m_target)->selectIndexOrNearest(m_index);
        return true;
    }
    // Only edit widgets have an index to select.
    if (auto* edit = dynamic_cast<EditWidget*>(m_target))
        return edit->select(m_index);
    return false;
}

bool ListSelectFromIndexVar::execute() { return m_target->selectFromIndexVariable(); }

bool ListSelectFromMappingVar::execute()
{
    if (m_target->mappingCount() > 0)
        m_target->selectFromMapping(m_start);
    return true;
}

bool SyncSelection::execute()
{
    m_target->commit(false);
    return true;
}

bool EditUp::execute()
{
    m_target->increase(m_step, (flags() & Wrap) != 0);
    return true;
}

bool EditDown::execute()
{
    m_target->decrease(m_step, (flags() & Wrap) != 0);
    return true;
}

bool EditCommit::execute() { return m_target->commit(true); }

bool EditRollback::execute()
{
    m_target->rollback();
    return true;
}

bool EditReset::execute()
{
    m_target->loadFromVariable(true, (flags() & SetRollback) != 0);
    return true;
}

bool EditNegate::execute()
{
    m_target->negate();
    return true;
}

bool EditBackspace::execute()
{
    m_target->backspace();
    return true;
}

bool EditInsertCharacter::execute()
{
    const char c = m_keyPad->currentCharacter();
    if (c == 0)
        return false;
    if (c == KeyPad::BackspaceKey) {
        m_target->backspace();
        return true;
    }
    return m_target->insertCharacter(c);
}

bool EditClearString::execute()
{
    m_target->clear();
    return true;
}

bool KeypadNavigate::execute()
{
    m_target->navigate(m_columns, m_lines, m_wrap);
    return true;
}

} // namespace Engine
