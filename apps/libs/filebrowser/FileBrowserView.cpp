// The view side of the facade: the one list of rows the GUI draws, the selection count, the
// mapping of a highlighted row back to its browser and the flags of that row.

#include "FileBrowserHelper.h"

#include "EntryRowText.h"
#include "FacadeEvents.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <type_traits>

namespace fs = std::filesystem;

using facade::changed;
using facade::postChange;

namespace {

constexpr unsigned maxRows = std::extent_v<decltype(gen::MemGuiLocal::FileBrowserEntryList)>;

int selectionCount(const FileBrowserBase& browser)
{
    return (browser.rootSelected() ? 1 : 0) + int(browser.selection().size());
}

} // namespace

bool FileBrowserHelper::defaultsShown() const
{
    return !m_defaults.root().empty() && !m_defaults.directoriesOnly();
}

bool FileBrowserHelper::usbConnected() const
{
    return m_media.UsbState == gen::UsbState::Connected;
}

void FileBrowserHelper::tree()
{
    refreshFavourites();

    m_rowCount = 0;
    m_gui.FileBrowserEntryListSize = 0;
    const auto rowsOf = [this](FileBrowserBase& browser) {
        return [this, &browser](const FileBrowserBase::EntryInfo& info) { addEntryRow(browser, info); };
    };
    m_recent.tree(rowsOf(m_recent));
    int defaultsSelected = 0;
    if (defaultsShown()) {
        defaultsSelected = selectionCount(m_defaults);
        m_defaults.tree(rowsOf(m_defaults));
    }
    m_internal.tree(rowsOf(m_internal));
    if (usbConnected())
        m_external.tree(rowsOf(m_external));

    // A selection left on the stick still counts while the stick is away.
    const int selected =
        selectionCount(m_recent) + defaultsSelected + selectionCount(m_internal) + selectionCount(m_external);
    setAndPost(m_gui.FileBrowserSelectionCount, changed(gen::VarFileBrowserSelectionCountChanged), int32_t(selected));
    post(gen::VarFileBrowserEntryListChanged, 0, 0);
    post(gen::VarFileBrowserEntryListSizeChanged, 0, 0);
    updateFlags();
}

void FileBrowserHelper::addEntryRow(FileBrowserBase& browser, const FileBrowserBase::EntryInfo& info)
{
    LOG(DebugLight, "%3i %40s %i %i", info.index, info.name->c_str(), int(info.last), info.kind);
    if (m_rowCount >= maxRows)
        return;
    const bool folderRow = info.kind == FileBrowserBase::EntryInfo::Heading
        || info.kind == FileBrowserBase::EntryInfo::Folder;
    const std::string text =
        entryrow::text(*info.name, info.kind, &browser == &m_recent, folderRow && browser.isEmpty(info.index));
    gen::FileBrowserEntryStruct& record = m_gui.FileBrowserEntryList[m_rowCount];
    sharedtext::write(record.FileBrowserName, text);
    sharedtext::write(record.FileBrowserInfo, rowMarker(browser, info.index));
    ++m_rowCount;
    m_gui.FileBrowserEntryListSize = int32_t(m_rowCount);
}

// Check boxes while the selection is shown; otherwise the favourite star: on the first row
// while the recent list is the favourite source, else on every row of the favourite folder.
std::string FileBrowserHelper::rowMarker(const FileBrowserBase& browser, int index) const
{
    const bool directoriesOnly = m_gui.FileBrowserFilter == gen::FileBrowserFilter::DirectoriesOnly;
    const bool selectionShown = m_gui.FileBrowserSelectionVisible != 0;
    const bool favouritesOff = m_favouriteActive && !*m_favouriteActive;
    if (!directoriesOnly && selectionShown)
        return std::string(browser.isSelected(index) ? entryrow::checked : entryrow::unchecked);
    if (favouritesOff || (directoriesOnly && selectionShown) || !m_favouriteFolder)
        return {};
    const std::string folder = favouriteFolderHere();
    if (folder.empty())
        return m_rowCount == 0 ? std::string(entryrow::star) : std::string();
    if (m_rowCount != 0 && browser.entryFolder(index) == fs::path(folder))
        return std::string(entryrow::star);
    return {};
}

// Counts the rows as the last rebuild listed them; rows beyond the published ones still
// count, so the published indices stay right.
FileBrowserHelper::Location FileBrowserHelper::locate()
{
    unsigned k = unsigned(m_gui.FileBrowserHighlightIndex);
    const auto within = [&k](const FileBrowserBase& browser) {
        const unsigned rows = browser.entryCount();
        if (k < rows)
            return true;
        k -= rows;
        return false;
    };
    if (within(m_recent))
        return { &m_recent, k };
    if (defaultsShown() && within(m_defaults))
        return { &m_defaults, k };
    if (within(m_internal))
        return { &m_internal, k };
    // Not listed while the stick is away: a highlight there stands for no row.
    if (usbConnected() && within(m_external))
        return { &m_external, k };
    return { nullptr, k };
}

void FileBrowserHelper::updateFlags()
{
    const Notify highlightChanged = changed(gen::VarFileBrowserHighlightIndexChanged);
    if (m_gui.FileBrowserHighlightIndex < 0)
        setAndPost(m_gui.FileBrowserHighlightIndex, highlightChanged, int32_t(0));
    Location at = locate();
    if (!at.browser) {
        setAndPost(m_gui.FileBrowserHighlightIndex, highlightChanged, int32_t(0));
        at = locate();
        if (!at.browser)
            return;
    }
    const FileBrowserBase& browser = *at.browser;
    const int i = int(at.index);
    const auto flag = [](uint8_t& field, uint32_t id, bool value) { setAndPost(field, changed(id), uint8_t(value)); };
    flag(m_gui.FileBrowserExpandActive, gen::VarFileBrowserExpandActiveChanged, browser.canExpand(at.index));
    flag(m_gui.FileBrowserCollapseActive, gen::VarFileBrowserCollapseActiveChanged, browser.canCollapse(at.index));
    flag(m_gui.FileBrowserSelectActive, gen::VarFileBrowserSelectActiveChanged, !browser.isSelected(i));
    const bool isFile = browser.isFile(i);
    flag(m_gui.FileBrowserIsFile, gen::VarFileBrowserIsFileChanged, isFile);
    flag(m_gui.FileBrowserIsInternal, gen::VarFileBrowserIsInternalChanged, browser.internal());
    flag(m_gui.FileBrowserIsRoot, gen::VarFileBrowserIsRootChanged, i == 0);
    flag(m_gui.FileBrowserIsReadOnly, gen::VarFileBrowserIsReadOnlyChanged, browser.readOnly());
    flag(m_gui.FileBrowserFavouriteActive, gen::VarFileBrowserFavouriteActiveChanged,
         !isFile && !m_gui.FileBrowserSelectionVisible && browser.internal());
}
