#pragma once

// One root folder as an expandable tree: the heading row, and while it is expanded the root's
// folders and files, each expanded folder's contents inserted below it. The last listing is
// kept so that a row index chosen in the GUI maps back to a path.

#include "FileBrowserBase.h"

#include <string>
#include <vector>

class FileBrowserTree final : public FileBrowserBase {
public:
    using FileBrowserBase::FileBrowserBase;

    unsigned entryCount() const override;
    std::string entryName(unsigned i) const override;
    std::string toggleExpand(unsigned i) override;
    void expand(unsigned i) override;
    std::string collapse(unsigned i) override;
    bool canExpand(unsigned i) const override;
    bool canCollapse(unsigned i) const override;

    // Lists the tree into callback, rows in order, and keeps the listing.
    void tree(const RowCallback& callback);

    // Rows 1..n of the last listing, as paths relative to the root.
    const std::vector<std::string>& entries() const { return m_entries; }
    const std::vector<Path>& expandedFolders() const { return m_expanded; }

private:
    void listFolder(const Path& relative, int& counter, const RowCallback& callback);
    bool isExpanded(const Path& relative) const;
    bool isExpandableFolder(unsigned i) const;
    void toggleExpanded(const Path& relative);

    std::vector<Path> m_expanded; // relative paths, in the order they were expanded
    std::vector<std::string> m_entries;
};
