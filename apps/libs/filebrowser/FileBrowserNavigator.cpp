/*
 * Hands the contents of one folder to a callback as flat rows; a read error is logged, and what
 * was gathered until then is still emitted.
 */
#include "FileBrowserNavigator.h"

#include "Log.h"

namespace fs = std::filesystem;

FileBrowserNavigator::FileBrowserNavigator()
    : FileBrowserBase(nullptr, nullptr)
{
}

FileBrowserBase::Path FileBrowserNavigator::currentPath() const
{
    return m_current.empty() ? m_root : m_root / m_current;
}

void FileBrowserNavigator::tree(const RowCallback& callback) const
{
    const fs::path folder = currentPath();
    Listing listing;
    try {
        gather(folder, Path(), true, listing);
    } catch (const fs::filesystem_error& error) {
        LOG(LogLight, "Could not ls directory %s: %s", folder.c_str(), error.what());
    }
    int index = 0;
    // No per-row step is passed, so no folder is descended into.
    emit(listing, index, callback, nullptr);
}
