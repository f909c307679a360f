#include "widget-engine/Modifiers.h"

#include "widget-engine/Icon.h"
#include "widget-engine/Page.h"
#include "widget-engine/RowWindow.h"
#include "widget-engine/Trace.h"

#include "RepeatedFailure.h"


#include <algorithm>
#include <chrono>
#include <climits>
#include <map>

namespace Engine {

void BoolIconModifier::update()
{
    if (!m_provider)
        return;
    m_icon->setImage(m_provider->value() ? m_trueImage : m_falseImage);
    m_icon->invalidate();
}

namespace {

// The engine's clock (which tests drive) as a steady clock, without its wrap after 49 days.
std::chrono::steady_clock::time_point engineTime()
{
    static uint32_t last = nowMs();
    static uint64_t elapsed = 0;
    const uint32_t now = nowMs();
    // A step back (a held clock, a test's) counts as none.
    const uint32_t step = uint32_t(now - last);
    if (step < 0x80000000u)
        elapsed += step;
    last = now;
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsed));
}

struct MissingRows {
    RepeatedFailure failure { engineTime };
    unsigned users { 0 };
};

// Never destroyed: modifiers of the page modules detach from it as the program ends.
std::map<const ArrayVariable*, MissingRows>& missingRows()
{
    static auto* arrays = new std::map<const ArrayVariable*, MissingRows>;
    return *arrays;
}

} // namespace

RepeatedFailure* detail::attachMissingRows(const ArrayVariable* array)
{
    if (!array)
        return nullptr;
    MissingRows& rows = missingRows()[array];
    ++rows.users;
    return &rows.failure;
}

void detail::detachMissingRows(const ArrayVariable* array)
{
    const auto at = missingRows().find(array);
    if (at != missingRows().end() && --at->second.users == 0)
        missingRows().erase(at);
}

void detail::logMissingElement(RepeatedFailure* failure, const ArrayVariable* array, unsigned column, int row)
{
    if (QuietRepaint::active() || !failure)
        return;
    LOG_REPEATED_ALIKE(*failure, Error, "Couldn't get variable from array %s, column %u, row %i.", array->name(),
                       column, row);
}

void detail::foundElement(RepeatedFailure* failure)
{
    if (failure && !QuietRepaint::active())
        LOG_REPEATED_SETTLED(*failure);
}

void ListModifier::update()
{
    Page* page = m_list->page();
    // A window's rows are states it keeps for drawing, which nothing reads while the page is not
    // shown; rows of their own are widgets, which others may look at.
    if (m_armed && page && m_list->rowWindow() && !page->isShown()) {
        if (!m_stale) {
            page->addStaleObserver(this);
            m_list->setRowsWaiting(this);
        }
        m_stale = true;
        return;
    }
    readRows();
}

void ListModifier::readRows()
{
    m_stale = false;
    m_list->setRowsWaiting(nullptr);
    Trace::instance().list(m_array->name(), 0);
    const int rows = m_list->rowCount();
    const unsigned held = m_array->rowSize();
    const int enablingBit = m_useThirdBit ? 0x4 : 0x2;
    // The rows that hide or are disabled ask the list to restore its selection once, not each.
    m_list->beginRowChanges();
    const RowWindow* window = m_list->rowWindow();
    // A row of a window beyond the count is hidden; whether it is enabled is read once it shows.
    const int read = window ? std::min(rows, int(std::min(held, unsigned(INT_MAX)))) : rows;
    m_properties.resize(size_t(std::max(read, 0)));
    m_array->rowProperties(unsigned(m_properties.size()), m_properties.data());
    for (int i = 0; i < rows; ++i) {
        if (i >= read) {
            m_list->setRowState(i, false, window->isOff(i));
            continue;
        }
        const int properties = m_properties[size_t(i)];
        m_list->setRowState(i, unsigned(i) < held && (properties & 0x1) != 0, (properties & enablingBit) == 0);
    }
    m_list->endRowChanges();
    Page* page = m_list->page();
    if (!page)
        return;
    if (page->isEntered()) {
        m_armed = true;
        if (m_list->isVisibleInTree() && m_list->commitsOnChange())
            restoreSelection();
        return;
    }
    if (!m_armed)
        m_armed = true;
    else
        page->addPendingObserver(this);
}

void ListModifier::restoreSelection()
{
    const bool mapped = m_list->mappingCount() > 0;
    if (mapped && m_list->selectFromMapping(0))
        return;
    int index = 0;
    if (m_list->currentIndex(index) && m_list->select(index))
        return;
    if (mapped)
        return;
    if (!m_list->selectPrevious(false))
        m_list->selectNext(false);
}

} // namespace Engine
