// The recent files and the favourites of the facade. Each type keeps its ten most recently
// used files, newest first, and a favourite folder; the GUI shows one favourite list at a
// time: the favourite folder's files while one is chosen and switched on, else the recent
// files that still exist.

#include "FileBrowserHelper.h"

#include "ConfinedPath.h"
#include "FacadeEvents.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace fs = std::filesystem;

using facade::changed;
using facade::postChange;

namespace {

constexpr unsigned recentCapacity = 10;
constexpr unsigned favouriteCapacity = std::extent_v<decltype(gen::MemGuiLocal::FileBrowserFavouriteList)>;

// A size variable as far as it can be trusted: anyone may set it.
unsigned clampedSize(const int32_t* size, unsigned capacity)
{
    return size ? unsigned(std::clamp<int32_t>(*size, 0, int32_t(capacity))) : 0;
}

} // namespace

void FileBrowserHelper::setMruList(gen::File* list, int listEvent, int32_t* count, int countEvent)
{
    m_mruList = list;
    m_mruListEvent = listEvent;
    m_mruCount = count;
    m_mruCountEvent = countEvent;
}

void FileBrowserHelper::setFavourites(FolderText* folder, int folderEvent, uint8_t* active, int activeEvent,
                                      gen::File* list, int listEvent, int32_t* listSize, int listSizeEvent,
                                      FolderText* display, int displayEvent)
{
    m_favouriteFolder = folder;
    m_favouriteFolderEvent = folderEvent;
    m_favouriteActive = active;
    m_favouriteActiveEvent = activeEvent;
    m_favouriteList = list;
    m_favouriteListEvent = listEvent;
    m_favouriteListSize = listSize;
    m_favouriteListSizeEvent = listSizeEvent;
    m_favouriteDisplay = display;
    m_favouriteDisplayEvent = displayEvent;
    if (folder)
        m_favourites.setRootPath(favouriteFolderHere());
    updateFavouriteDisplay();
}

unsigned FileBrowserHelper::recentCount() const
{
    return m_mruList ? clampedSize(m_mruCount, recentCapacity) : 0;
}

std::string FileBrowserHelper::recentItem(unsigned i) const
{
    if (!m_mruList || i >= recentCapacity)
        return {};
    return sharedtext::read(m_mruList[i].FileName);
}

std::string FileBrowserHelper::recentPath(const std::string& entry) const
{
    if (!entry.empty() && entry.front() == '/')
        return host::openPath(entry);
    return (m_internal.root() / entry).string();
}

// Entries are what the programs passed (full paths, or names relative to the Internal
// folder); two spellings of one path are one file, with the root in front or without.
bool FileBrowserHelper::sameRecentFile(const std::string& entry, const std::string& path) const
{
    if (entry == path)
        return true;
    return !entry.empty() && !path.empty() && confined::tidy(recentPath(entry)) == confined::tidy(recentPath(path));
}

void FileBrowserHelper::addMruEntry(const std::string& file)
{
    if (!recentBound())
        RAISE_ERROR("Can't add MRU entry as I don't have a list");
    // Kept as the device names it, so that the settings file holds no root of a host run.
    const std::string path = host::devicePath(file);
    const unsigned count = recentCount();
    // The last entry of a full list is not searched: it drops out either way.
    const unsigned searched = count == recentCapacity ? recentCapacity - 1 : count;
    unsigned found = 0;
    while (found < searched && !sameRecentFile(recentItem(found), path))
        ++found;
    if (found == searched && count < recentCapacity)
        *m_mruCount = int32_t(count + 1);
    else
        *m_mruCount = int32_t(count);
    const unsigned moved = found < searched ? found : searched;
    for (unsigned k = moved; k > 0; --k)
        m_mruList[k] = m_mruList[k - 1];
    sharedtext::write(m_mruList[0].FileName, path);
    postChange(m_mruListEvent);
    postChange(m_mruCountEvent);
    // Shown as the favourites, the recent files move with the use: the highlight goes with the
    // file chosen there, to the front, so that the next use takes the same file and not its
    // neighbour.
    const std::string chosen = std::exchange(m_recentFavouriteChosen, std::string());
    if (!chosen.empty() && sameRecentFile(chosen, path) && favouriteFolder().empty() && m_gui.FileBrowserType == m_type)
        setAndPost(m_gui.FileBrowserFavouriteHighlightIndex, changed(gen::VarFileBrowserFavouriteHighlightIndexChanged),
                   int32_t(0));
}

void FileBrowserHelper::removeMruEntry(const std::string& path)
{
    if (!recentBound())
        RAISE_ERROR("Can't remove MRU entry as I don't have a list");
    const unsigned count = recentCount();
    unsigned kept = 0;
    for (unsigned k = 0; k < count; ++k) {
        if (sameRecentFile(recentItem(k), path))
            continue;
        if (kept != k)
            m_mruList[kept] = m_mruList[k];
        ++kept;
    }
    if (kept == count)
        return;
    *m_mruCount = int32_t(kept);
    postChange(m_mruListEvent);
    postChange(m_mruCountEvent);
}

std::string FileBrowserHelper::favouriteFolder() const
{
    return m_favouriteFolder ? sharedtext::read(*m_favouriteFolder) : std::string();
}

std::string FileBrowserHelper::favouriteFolderHere() const
{
    const std::string folder = favouriteFolder();
    return folder.empty() ? folder : host::openPath(folder);
}

unsigned FileBrowserHelper::favouriteCount() const
{
    return m_favouriteList ? clampedSize(m_favouriteListSize, favouriteCapacity) : 0;
}

void FileBrowserHelper::addFavouriteEntry(const std::string& text)
{
    const unsigned count = favouriteCount();
    if (count >= favouriteCapacity)
        return;
    sharedtext::write(m_favouriteList[count].FileName, text);
    *m_favouriteListSize = int32_t(count + 1);
}

void FileBrowserHelper::refreshFavourites()
{
    if (const std::string folder = favouriteFolderHere(); !folder.empty()) {
        std::error_code error;
        const fs::file_type type = fs::status(folder, error).type();
        const bool gone = type == fs::file_type::not_found || type == fs::file_type::unknown;
        // Set by anyone; only the browser's own folders are offered.
        const bool outside = !gone && !underBrowserFolders(folder);
        if (outside)
            LOG(Warn, "Favourite folder %s lies outside the browser's folders", folder.c_str());
        if (gone || outside) {
            std::fill(std::begin(*m_favouriteFolder), std::end(*m_favouriteFolder), '\0');
            postChange(m_favouriteFolderEvent);
        }
    }
    if (!m_favouriteList || !m_favouriteListSize)
        return;

    *m_favouriteListSize = 0;
    if (const std::string folder = favouriteFolderHere(); !folder.empty()) {
        if (m_favouriteActive && *m_favouriteActive) {
            m_favourites.setRootPath(folder);
            m_favourites.tree([this](const FileBrowserBase::EntryInfo& info) {
                if (info.kind == FileBrowserBase::EntryInfo::File)
                    addFavouriteEntry(*info.name);
            });
        }
    } else if (recentBound()) {
        // A recent file that is gone leaves the list; the next one moves into its place.
        for (unsigned k = 0; k < recentCount();) {
            const std::string item = recentItem(k);
            std::error_code error;
            if (fs::exists(recentPath(recentFileOf(item)), error)) {
                addFavouriteEntry(item);
                ++k;
                continue;
            }
            const unsigned before = recentCount();
            removeMruEntry(item);
            if (recentCount() >= before)
                ++k;
        }
    }
    postChange(m_favouriteListEvent);
    postChange(m_favouriteListSizeEvent);
}

void FileBrowserHelper::updateFavouriteDisplay()
{
    if (!m_favouriteDisplay)
        return;
    const std::string folder = favouriteFolder();
    std::string display = folder;
    if (folder.empty()) {
        display = m_recent.name();
    } else if (const fs::path& root = m_internal.root(); !root.empty()) {
        const fs::path path = confined::tidy(host::openPath(folder));
        if (confined::isWithin(path, root)) {
            const fs::path below = path.lexically_relative(root);
            display = below == "." ? m_internal.name() : m_internal.name() + "/" + below.string();
        }
    }
    sharedtext::write(*m_favouriteDisplay, display);
    postChange(m_favouriteDisplayEvent);
}
