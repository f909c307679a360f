#pragma once

// A browser whose items are supplied by its owner (the recent files): how many there are, the
// text of item k and how to remove an item. Read-only: removing an item drops it from the
// owner's list, never a file; copy and move act on the files the items name.

#include "FileBrowserBase.h"

#include <functional>
#include <optional>
#include <string>

class FileBrowserStaticList final : public FileBrowserBase {
public:
    using CountCallback = std::function<unsigned()>;
    using ItemNameCallback = std::function<std::string(unsigned)>;
    using RemoveItemCallback = std::function<void(const std::string&)>;

    FileBrowserStaticList(CountCallback count, ItemNameCallback itemName, RemoveItemCallback removeItem);

    unsigned entryCount() const override;
    std::string entryName(unsigned i) const override;
    bool canExpand(unsigned i) const override;
    bool canCollapse(unsigned i) const override;
    bool isEmpty(int i) const override;
    bool remove() override;
    void selectAllOfRoot() override;

    void tree(const RowCallback& callback);

private:
    std::optional<std::string> itemNaming(const Path& selected) const;

    CountCallback m_count;
    ItemNameCallback m_itemName;
    RemoveItemCallback m_removeItem;
};
