/*
 * Presents the owner's list as a heading with its items below, asking the owner's callbacks anew
 * instead of keeping a copy. Row 0 is the heading and row i is item i - 1; entryCount, entryName
 * and tree must agree on this numbering. Selections are kept as paths and turned back into item
 * texts on removal.
 */
#include "FileBrowserStaticList.h"

#include "Log.h"

FileBrowserStaticList::FileBrowserStaticList(CountCallback count, ItemNameCallback itemName,
                                             RemoveItemCallback removeItem)
    : FileBrowserBase(nullptr, nullptr)
    , m_count(std::move(count))
    , m_itemName(std::move(itemName))
    , m_removeItem(std::move(removeItem))
{
    m_readOnly = true;
}

unsigned FileBrowserStaticList::entryCount() const
{
    if (m_directoriesOnly)
        return 0;
    if (!m_rootExpanded)
        return 1;
    // With 3 items the expanded list has 4 rows, the collapsed one only its heading.
    return m_count() + 1;
}

std::string FileBrowserStaticList::entryName(unsigned i) const
{
    if (i == 0)
        return m_name;
    const unsigned count = entryCount();
    if (i < count)
        return m_itemName(i - 1);
    LOG(Warn, "Requesting item with index %i, but I have only %i", int(i), int(count));
    return {};
}

bool FileBrowserStaticList::canExpand(unsigned i) const
{
    return i == 0 && !m_rootExpanded && m_count() != 0;
}

bool FileBrowserStaticList::canCollapse(unsigned) const
{
    return m_rootExpanded;
}

bool FileBrowserStaticList::isEmpty(int i) const
{
    // Items hold nothing below them, so only the heading can be non-empty.
    return i > 0 || m_count() == 0;
}

void FileBrowserStaticList::tree(const RowCallback& callback)
{
    if (m_directoriesOnly)
        return;
    callback(EntryInfo { &m_name, 0, EntryInfo::Heading, false });
    const unsigned count = m_count();
    if (count == 0 || !m_rootExpanded)
        return;
    for (unsigned k = 0; k < count; ++k) {
        // The row only points at this text, which ends with the iteration; a callback that needs
        // it later must copy it.
        const std::string text = m_itemName(k);
        callback(EntryInfo { &text, int(k) + 1, EntryInfo::ListItem, k + 1 == count });
    }
}

// Items are selected as the root joined with their text, which leaves an absolute text as it
// is; finding the text again gives the owner exactly what its list holds.
std::optional<std::string> FileBrowserStaticList::itemNaming(const Path& selected) const
{
    const unsigned count = m_count();
    for (unsigned k = 0; k < count; ++k) {
        std::string text = m_itemName(k);
        if (m_root / text == selected)
            return text;
    }
    return std::nullopt;
}

void FileBrowserStaticList::selectAllOfRoot()
{
    m_selection.clear();
    const unsigned count = m_count();
    for (unsigned k = 0; k < count; ++k)
        m_selection.push_back(m_root / m_itemName(k));
}

bool FileBrowserStaticList::remove()
{
    if (!m_removeItem)
        return false;
    if (m_rootSelected) {
        const unsigned count = m_count();
        // Each removal is expected to move the next item to position 0; asking for item k instead
        // would skip every second one.
        for (unsigned k = 0; k < count; ++k)
            m_removeItem(m_itemName(0));
    } else {
        for (const Path& selected : m_selection) {
            // A selected path that no longer matches an item is skipped.
            if (const std::optional<std::string> text = itemNaming(selected))
                m_removeItem(*text);
        }
    }
    // Every selected item is gone from the list now; a later copy must not act on them.
    m_selection.clear();
    return true;
}
