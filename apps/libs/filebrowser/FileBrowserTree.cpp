/*
 * Walks the root folder recursively, hands each row to a callback and records its relative path,
 * so that row i > 0 is m_entries[i - 1]. Expanding and collapsing only change m_rootExpanded and
 * m_expanded; the rows, and with them the meaning of an index, stay as they were until tree() runs
 * again. The expansion state outlives a listing, while m_entries is rebuilt by each one.
 */
#include "FileBrowserTree.h"

#include "Log.h"

#include <algorithm>

namespace fs = std::filesystem;

unsigned FileBrowserTree::entryCount() const
{
    return unsigned(m_entries.size()) + 1;
}

std::string FileBrowserTree::entryName(unsigned i) const
{
    if (i == 0)
        return m_name;
    if (i <= m_entries.size())
        return m_entries[i - 1];
    LOG(Warn, "Requesting item with index %i, but I have only %i", int(i), int(m_entries.size()) + 1);
    return {};
}

bool FileBrowserTree::isExpanded(const Path& relative) const
{
    return std::find(m_expanded.begin(), m_expanded.end(), relative) != m_expanded.end();
}

void FileBrowserTree::toggleExpanded(const Path& relative)
{
    // Only this path is removed: a folder expanded below it stays in m_expanded and shows its
    // contents again once the outer one is reopened.
    const auto found = std::find(m_expanded.begin(), m_expanded.end(), relative);
    if (found != m_expanded.end())
        m_expanded.erase(found);
    else
        m_expanded.push_back(relative);
}

// Throws filesystem_error when the type cannot be read.
bool FileBrowserTree::isExpandableFolder(unsigned i) const
{
    // Needs i from 1 to m_entries.size(); the callers rule out the heading and indices past the
    // end first.
    return fs::is_directory(m_root / m_entries[i - 1]) && !isEmpty(int(i));
}

bool FileBrowserTree::canCollapse(unsigned i) const
{
    // Rows below the heading qualify even when they are files, because collapse() then closes the
    // folder around them.
    return i > 0 || m_rootExpanded;
}

bool FileBrowserTree::canExpand(unsigned i) const
{
    if (i == 0)
        return !m_rootExpanded && !isEmpty(0);
    if (i > m_entries.size())
        return false;
    try {
        return isExpandableFolder(i) && !isExpanded(m_entries[i - 1]);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void FileBrowserTree::expand(unsigned i)
{
    if (i == 0) {
        m_rootExpanded = true;
        return;
    }
    if (i > m_entries.size())
        return;
    const fs::path relative = m_entries[i - 1];
    try {
        if (isExpandableFolder(i) && !isExpanded(relative))
            m_expanded.push_back(relative);
    } catch (const fs::filesystem_error&) {
        LOG(Warn, "Could not determine type of %s", (m_root / relative).c_str());
    }
}

std::string FileBrowserTree::collapse(unsigned i)
{
    if (i == 0) {
        m_rootExpanded = false;
        return m_name;
    }
    if (i > m_entries.size())
        return {};
    const fs::path relative = m_entries[i - 1];
    // Checked without touching the disk, so a folder that has since been emptied or deleted can
    // still be collapsed.
    if (isExpanded(relative)) {
        toggleExpanded(relative);
        return relative.string();
    }
    // A row inside a folder closes that folder and moves the highlight to it.
    const fs::path parent = relative.parent_path();
    // A row directly below the root, such as "b.txt", has no parent path and closes the root;
    // "a/b.txt" closes "a".
    if (parent.empty()) {
        m_rootExpanded = false;
        return m_name;
    }
    if (isExpanded(parent)) {
        toggleExpanded(parent);
        return parent.string();
    }
    return {};
}

std::string FileBrowserTree::toggleExpand(unsigned i)
{
    if (i == 0) {
        m_rootExpanded = !m_rootExpanded;
        return m_name;
    }
    if (i > m_entries.size())
        return {};
    const fs::path relative = m_entries[i - 1];
    try {
        fs::path target = relative;
        if (!isExpandableFolder(i)) {
            // A file or an empty folder toggles the folder it lies in.
            target = relative.parent_path();
            if (target.empty()) {
                m_rootExpanded = false;
                return m_name;
            }
        }
        toggleExpanded(target);
        return target.string();
    } catch (const fs::filesystem_error&) {
        LOG(Warn, "Could not determine type of %s", (m_root / relative).c_str());
        return {};
    }
}

void FileBrowserTree::tree(const RowCallback& callback)
{
    // Cleared even when the root is collapsed, so entryCount() then gives 1, for the heading
    // alone.
    m_entries.clear();
    callback(EntryInfo { &m_name, 0, EntryInfo::Heading, false });
    if (!m_rootExpanded)
        return;
    // Passed by reference through the recursion, so numbering runs on across nested folders and
    // matches the order of m_entries.
    int counter = 1;
    listFolder(Path(), counter, callback);
}

void FileBrowserTree::listFolder(const Path& relative, int& counter, const RowCallback& callback)
{
    const fs::path folder = m_root / relative;
    Listing listing;
    try {
        // A folder below the root may be a link to somewhere outside it; the root itself needs no
        // such check.
        if (!relative.empty() && !contains(folder)) {
            LOG(LogLight, "Not listing %s: it leads out of %s", folder.c_str(), m_root.c_str());
            return;
        }
        gather(folder, relative, !m_directoriesOnly, listing);
    } catch (const fs::filesystem_error& error) {
        LOG(LogLight, "Could not tree directory %s: %s", m_root.c_str(), error.what());
    }
    // A row is kept before it is handed on: the callback may ask about it by its index.
    const RowCallback keep = [this, &callback](const EntryInfo& info) {
        m_entries.push_back(*info.name);
        callback(info);
    };
    // An expanded folder's contents follow its row directly.
    emit(listing, counter, keep, [&](const std::string& path) {
        // The nested call gets the plain callback, not keep: it wraps the callback in its own
        // keep, and passing this one would record each nested row twice and shift later indices.
        if (isExpanded(path))
            listFolder(path, counter, callback);
    });
}
