#include "FileBrowserHelper.h"

#include "ConfinedPath.h"
#include "FacadeEvents.h"
#include "FailureText.h"
#include "FileCopy.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;

using facade::changed;
using facade::postChange;

using gen::FileBrowserFunction;
using gen::FileBrowserOperation;

namespace {

// Created, deleted and moved entries: what changes a listing.
constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// A bound as a user reads it: "1 MiB", "64 KiB".
std::string sizeText(std::uintmax_t bytes)
{
    constexpr std::uintmax_t mebibyte = 1024 * 1024;
    return bytes % mebibyte == 0 ? std::to_string(bytes / mebibyte) + " MiB" : std::to_string(bytes / 1024) + " KiB";
}

// A chosen file's whole path as the programs keep it (the selection, the recent list, the
// remembered file: texts of 256 bytes).
constexpr size_t maxPathBytes = sizeof(gen::MemGuiLocal::FileBrowserSelectionName) - 1;

// The stick name that a shortened import was made from, kept with the file.
constexpr char importSourceAttribute[] = "user.import-source";

// A stem that ends as a shortened import's does: "~", eight hex digits, perhaps "~" and a count.
bool looksShortened(const std::string& name)
{
    std::string stem = fs::path(name).stem().string();
    const size_t count = stem.find_last_not_of("0123456789");
    if (count != std::string::npos && count + 1 < stem.size() && stem[count] == '~')
        stem.resize(count);
    return stem.size() >= 9 && stem[stem.size() - 9] == '~'
        && stem.find_first_not_of("0123456789abcdef", stem.size() - 8) == std::string::npos;
}

std::string importSource(const fs::path& file)
{
    char text[NAME_MAX + 1];
    const ssize_t size = ::getxattr(file.c_str(), importSourceAttribute, text, sizeof text);
    return size > 0 ? std::string(text, size_t(size)) : std::string();
}

} // namespace

FileBrowserHelper::FileBrowserHelper(EventPoll& poll, gen::FileBrowserType type, const gen::BlockSet& blocks)
    : m_type(type)
    , m_gui(blocks.get<gen::MemGuiLocal>())
    , m_media(blocks.get<gen::MemMedia>())
    , m_persistent(blocks.get<gen::MemPersistent>())
    , m_recent([this] { return recentCount(); }, [this](unsigned i) { return recentPath(recentItem(i)); },
               [this](const std::string& item) { removeMruEntry(item); })
    , m_defaults(progressCallback(), errorCallback())
    , m_internal(progressCallback(), errorCallback())
    , m_external(progressCallback(), errorCallback())
    , m_monitor(poll, [this](const inotify_event& event) { onFolderChange(event); })
{
    // The recent files are copied and moved like the others, so their failures are told too.
    m_recent.setCallbacks(progressCallback(), errorCallback());
    // Named from the start, so the favourite display reads right before the folders are set.
    m_recent.setName("Recent");
    m_recent.setInternal(true);
    m_defaults.setName("Default");
    m_defaults.setInternal(true);
    m_defaults.setReadOnly(true);
    m_internal.setName("Internal");
    m_internal.setInternal(true);
    m_external.setName("External");
}

FileBrowserBase::ProgressCallback FileBrowserHelper::progressCallback()
{
    return [this](float progress) {
        setAndPost(m_gui.LastCommandProgress, changed(gen::VarLastCommandProgressChanged), progress);
    };
}

// The texts gather until the operation ends; it posts them then.
FileBrowserBase::ErrorCallback FileBrowserHelper::errorCallback()
{
    return [this](const fs::path& path, const fs::filesystem_error& error) {
        std::string text = sharedtext::read(m_gui.LastCommandResultText);
        text += path.string() + ":\n  " + failuretext::reason(error.code(), m_persistent.Language) + "\n";
        sharedtext::write(m_gui.LastCommandResultText, text);
    };
}

void FileBrowserHelper::setFolders(const char* typeFolder, const char* extension)
{
    // Joined as plain texts, as the paths table spells them; the browsers tidy the result.
    const std::string internal = host::path(std::string(gen::paths::dataRoot) + typeFolder);
    createFolder(internal);
    // A copy cut off by a power cut left its hidden staging folder, which no list shows.
    filecopy::removeStagingLeftovers(internal);
    m_recent.setRootPath(internal);
    m_internal.setRootPath(internal);

    // The product name is one folder on the stick; anything else could lead off the stick,
    // and so could a stick's folder that is a link.
    const std::string product = sharedtext::read(m_persistent.ProductName);
    if (product.empty() || confined::isPlainName(product)) {
        m_external.setRootPath(
            host::path(std::string(gen::paths::usbRoot) + gen::paths::makerFolder + product + typeFolder));
        m_external.keepRootWithin(host::path(gen::paths::usbRoot));
    } else
        LOG(Warn, "Product name %s is not a folder name; the USB stick is not browsed", product.c_str());

    for (FileBrowserBase* browser :
         std::initializer_list<FileBrowserBase*> { &m_recent, &m_defaults, &m_internal, &m_external, &m_favourites })
        browser->setExtension(extension);

    // Without inotify the set-up fails: the program cannot keep its view current.
    m_monitor.init(m_internal.root().c_str(), watchMask, true);
    // The display depends on the Internal folder, which is known only now.
    updateFavouriteDisplay();
}

void FileBrowserHelper::createFolder(const std::string& folder)
{
    std::error_code error;
    const fs::file_type type = fs::status(folder, error).type();
    if (type != fs::file_type::not_found && type != fs::file_type::unknown)
        return;
    if (!fs::create_directories(folder, error) && error)
        LOG(Warn, "Could not create directory %s: %s", folder.c_str(), error.message().c_str());
}

void FileBrowserHelper::setDefaultFolder(const std::string& path)
{
    if (path.empty())
        return;
    m_defaults.setRootPath(host::path(path));
    // Recent files may come from the factory folder; the recent list may read them there.
    m_recent.allowFolder(m_defaults.root().string());
}

void FileBrowserHelper::removeContent()
{
    LOG(LogLight, "Remove content of %s", m_internal.root().c_str());
    try {
        m_internal.emptyRoot();
    } catch (const fs::filesystem_error& error) {
        LOG(Warn, "Could not delete %s folder: %s", m_internal.root().c_str(), error.what());
    }
}

std::vector<uint32_t> FileBrowserHelper::eventIds() const
{
    std::vector<uint32_t> ids { gen::VarFactoryResetChanged,
                                gen::VarUsbStateChanged,
                                gen::VarFileBrowserFilterChanged,
                                gen::VarFileBrowserSelectionVisibleChanged,
                                gen::VarFileBrowserFunctionChanged,
                                gen::VarFileBrowserOperationStartChanged,
                                gen::VarFileBrowserHighlightIndexChanged,
                                gen::VarFileBrowserTypeChanged };
    if (m_mruList)
        ids.push_back(uint32_t(m_mruListEvent));
    if (m_mruCount)
        ids.push_back(uint32_t(m_mruCountEvent));
    if (m_favouriteFolder)
        ids.push_back(uint32_t(m_favouriteFolderEvent));
    if (m_favouriteActive)
        ids.push_back(uint32_t(m_favouriteActiveEvent));
    return ids;
}

bool FileBrowserHelper::handleEvent(const Notify& record)
{
    const uint32_t id = record.id;
    // The facade's events, its bound variables' included, are its own whichever type is shown.
    const std::vector<uint32_t> own = eventIds();
    const bool handled = std::find(own.begin(), own.end(), id) != own.end();
    // Every program with a facade receives these; only the one of the shown type acts.
    if (m_gui.FileBrowserType != m_type)
        return handled;

    if ((m_favouriteFolder && id == uint32_t(m_favouriteFolderEvent))
        || (m_favouriteActive && id == uint32_t(m_favouriteActiveEvent))) {
        m_favourites.setRootPath(favouriteFolderHere());
        updateFavouriteDisplay();
        tree();
        return true;
    }
    if ((m_mruList && id == uint32_t(m_mruListEvent)) || (m_mruCount && id == uint32_t(m_mruCountEvent))) {
        tree();
        return handled;
    }

    switch (id) {
    case gen::VarFactoryResetChanged:
        // The change back to false after a reset is no request.
        if (m_gui.FactoryReset)
            removeContent();
        break;
    case gen::VarUsbStateChanged:
    case gen::VarFileBrowserSelectionVisibleChanged:
    case gen::VarFileBrowserTypeChanged:
        tree();
        break;
    case gen::VarFileBrowserFilterChanged: {
        const bool directoriesOnly = m_gui.FileBrowserFilter == gen::FileBrowserFilter::DirectoriesOnly;
        for (FileBrowserBase* browser :
             std::initializer_list<FileBrowserBase*> { &m_recent, &m_defaults, &m_internal, &m_external })
            browser->setDirectoriesOnly(directoriesOnly);
        tree();
        break;
    }
    case gen::VarFileBrowserFunctionChanged:
        applyFunction();
        if (m_gui.FileBrowserFunction != FileBrowserFunction::NoFunction) {
            m_gui.FileBrowserFunction = FileBrowserFunction::NoFunction;
            postChange(gen::VarFileBrowserFunctionChanged);
        }
        break;
    case gen::VarFileBrowserOperationStartChanged:
        if (!m_gui.FileBrowserOperationStart)
            break;
        applyOperation();
        if (m_gui.FileBrowserOperationStart) {
            m_gui.FileBrowserOperationStart = 0;
            postChange(gen::VarFileBrowserOperationStartChanged);
        }
        break;
    case gen::VarFileBrowserHighlightIndexChanged:
        updateFlags();
        break;
    default:
        break;
    }
    return handled;
}

void FileBrowserHelper::applyFunction()
{
    const FileBrowserFunction function = m_gui.FileBrowserFunction;
    if (function == FileBrowserFunction::NoFunction)
        return;
    if (function > FileBrowserFunction::FavouriteCurrent) {
        LOG(Warn, "Unknown file browser function %u", unsigned(function));
        return;
    }
    const Location at = locate();
    if (at.browser) {
        FileBrowserBase& browser = *at.browser;
        switch (function) {
        case FileBrowserFunction::SelectToggleCurrent:
            browser.toggleSelect(at.index);
            break;
        case FileBrowserFunction::UnselectAll:
            // Everything the selection count counts, headings included.
            for (FileBrowserBase* each :
                 std::initializer_list<FileBrowserBase*> { &m_recent, &m_defaults, &m_internal, &m_external }) {
                each->clearSelection();
                if (each->rootSelected())
                    each->toggleSelect(0);
            }
            break;
        case FileBrowserFunction::ExpandToggleCurrent:
            if (const std::string name = browser.toggleExpand(at.index); !name.empty())
                highlightEntry(at, name);
            break;
        case FileBrowserFunction::CollapseCurrent:
            if (const std::string name = browser.collapse(at.index); !name.empty())
                highlightEntry(at, name);
            break;
        case FileBrowserFunction::ExpandCurrent:
            browser.expand(at.index);
            break;
        case FileBrowserFunction::FavouriteCurrent:
            setFavouriteFromRow(at);
            break;
        default: // SelectToggleDirectory and Refresh only refresh
            break;
        }
    }
    tree();
}

// Rows at or above the changed one keep their indices until the next listing.
void FileBrowserHelper::highlightEntry(const Location& at, const std::string& name)
{
    const int heading = m_gui.FileBrowserHighlightIndex - int(at.index);
    int highlight = heading;
    for (unsigned j = at.index; j >= 1; --j) {
        if (at.browser->entryName(j) == name) {
            highlight = heading + int(j);
            break;
        }
    }
    setAndPost(m_gui.FileBrowserHighlightIndex, changed(gen::VarFileBrowserHighlightIndexChanged), highlight);
}

void FileBrowserHelper::setFavouriteFromRow(const Location& at)
{
    if (!m_favouriteFolder)
        return;
    // The recent list as favourite source is the empty folder.
    std::string folder;
    if (at.browser != &m_recent) {
        folder = host::devicePath(at.browser->entryFolder(int(at.index)).string());
        if (folder.empty())
            return; // logged by the browser: it leads out of its folder
        if (folder.size() >= sizeof(FolderText)) {
            // Cut short it would name another folder.
            LOG(Warn, "Favourite folder %s is too long", folder.c_str());
            return;
        }
    }
    if (m_favouriteActive) {
        const bool other = folder != favouriteFolder();
        *m_favouriteActive = other ? 1 : !*m_favouriteActive;
        postChange(uint32_t(m_favouriteActiveEvent));
    }
    sharedtext::write(*m_favouriteFolder, folder);
    postChange(uint32_t(m_favouriteFolderEvent));
}

void FileBrowserHelper::applyOperation()
{
    setAndPost(m_gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::InProgress);
    sharedtext::write(m_gui.LastCommandResultText, "");
    postChange(gen::VarLastCommandResultTextChanged);

    const bool ok = runOperation(locate());
    ::sync();
    if (ok) {
        setAndPost(m_gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Success);
    } else {
        // The error texts are complete now.
        postChange(gen::VarLastCommandResultTextChanged);
        setAndPost(m_gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
    }
    tree();
}

bool FileBrowserHelper::runOperation(const Location& at)
{
    const FileBrowserOperation operation = m_gui.FileBrowserOperation;
    if (const unsigned nothing = nothingToDo(at, operation)) {
        LOG(Warn, "File browser operation %u: %s", unsigned(operation), failuretext::english(nothing));
        sharedtext::write(m_gui.LastCommandResultText, failuretext::text(nothing, m_persistent.Language) + "\n");
        return false;
    }
    if (!at.browser)
        return true;
    FileBrowserBase& browser = *at.browser;
    const fs::path target = browser.entryFolder(int(at.index));
    const std::string argument = sharedtext::read(m_gui.FileBrowserOperationArgument);
    // Every browser runs, also after another one failed.
    bool ok = true;
    switch (operation) {
    case FileBrowserOperation::NoOperation:
        break;
    case FileBrowserOperation::Copy:
        // Nothing is brought into a read-only folder.
        if (browser.refusesChange(browser.entryName(at.index))) {
            ok = false;
            break;
        }
        for (FileBrowserBase* each :
             std::initializer_list<FileBrowserBase*> { &m_recent, &m_defaults, &m_internal, &m_external })
            ok = each->execute(FileBrowserBase::Copy, target, &browser) && ok;
        break;
    case FileBrowserOperation::Move:
        if (browser.refusesChange(browser.entryName(at.index))) {
            ok = false;
            break;
        }
        // The factory folder is only ever copied from.
        ok = m_recent.execute(FileBrowserBase::Move, target, &browser) && ok;
        ok = m_defaults.execute(FileBrowserBase::Copy, target, &browser) && ok;
        ok = m_internal.execute(FileBrowserBase::Move, target, &browser) && ok;
        ok = m_external.execute(FileBrowserBase::Move, target, &browser) && ok;
        break;
    case FileBrowserOperation::Delete:
        ok = m_recent.remove() && ok;
        ok = m_internal.remove() && ok;
        ok = m_external.remove() && ok;
        break;
    case FileBrowserOperation::MakeDirectory:
        ok = browser.makeDirectory(int(at.index), argument);
        break;
    case FileBrowserOperation::Rename:
        ok = browser.rename(int(at.index), argument);
        break;
    case FileBrowserOperation::PrepareForRename: {
        const std::string stem = fs::path(browser.entryName(at.index)).stem().string();
        setAndPost(m_gui.FileBrowserOperationArgument, changed(gen::VarFileBrowserOperationArgumentChanged),
                   std::string(sharedtext::utf8Prefix(stem, sizeof(m_gui.FileBrowserOperationArgument) - 1)).c_str());
        break;
    }
    default:
        LOG(Warn, "Unknown file browser operation %u", unsigned(m_gui.FileBrowserOperation));
        sharedtext::write(m_gui.LastCommandResultText,
                          failuretext::text(failuretext::UnknownOperation, m_persistent.Language) + "\n");
        ok = false;
        break;
    }
    return ok;
}

// A request that changes files but names nothing to change reports so instead of a success
// that did nothing; the text is what the user reads.
unsigned FileBrowserHelper::nothingToDo(const Location& at, FileBrowserOperation operation) const
{
    const bool selecting = operation == FileBrowserOperation::Copy || operation == FileBrowserOperation::Move
        || operation == FileBrowserOperation::Delete;
    const bool onRow = selecting || operation == FileBrowserOperation::MakeDirectory
        || operation == FileBrowserOperation::Rename;
    if (onRow && !at.browser)
        return operation == FileBrowserOperation::Copy ? failuretext::NothingCopiedNoTarget
            : operation == FileBrowserOperation::Move  ? failuretext::NothingMovedNoTarget
                                                       : failuretext::NothingDoneNoRow;
    if (!selecting)
        return 0;
    for (const FileBrowserBase* each :
         std::initializer_list<const FileBrowserBase*> { &m_recent, &m_defaults, &m_internal, &m_external }) {
        if (each->rootSelected() || !each->selection().empty())
            return 0;
    }
    return operation == FileBrowserOperation::Copy ? failuretext::NothingCopied
        : operation == FileBrowserOperation::Move  ? failuretext::NothingMoved
                                                   : failuretext::NothingErased;
}

bool FileBrowserHelper::applyGuiFunction(gen::FileBrowserGuiFunction function)
{
    switch (function) {
    case gen::FileBrowserGuiFunction::NoFunction:
        break;
    case gen::FileBrowserGuiFunction::SetBrowserFileName:
        chooseBrowserFile();
        break;
    case gen::FileBrowserGuiFunction::SetFavouriteFileName:
    case gen::FileBrowserGuiFunction::UseFavouriteFile:
        return chooseFavouriteFile();
    default:
        LOG(Warn, "Unknown file browser GUI function %u", unsigned(function));
        break;
    }
    return true;
}

// The choice as the device names it: a recent file by its whole path, the others by their
// folder and their name there.
void FileBrowserHelper::chooseBrowserFile()
{
    const std::optional<Chosen> chosen = selectedFileForUse();
    sharedtext::write(m_gui.FileBrowserSelectionName, chosen ? host::devicePath(chosen->name) : std::string());
    const std::string folder = chosen ? host::devicePath(chosen->browser->root().string()) : std::string();
    setAndPost(m_gui.FileBrowserSelectionPath, changed(gen::VarFileBrowserSelectionPathChanged), folder.c_str());
    postChange(gen::VarFileBrowserSelectionNameChanged);
}

std::optional<FileBrowserHelper::Chosen> FileBrowserHelper::selectedFileForUse()
{
    const Location at = locate();
    // A heading is the browser's own row: its label joined to the browser's folder would name
    // a file the row never showed.
    if (!at.browser || at.index == 0)
        return std::nullopt;
    const std::string name = at.browser->entryName(at.index);
    if (at.browser == &m_external)
        return importExternal(name);
    // The programs keep the file as its whole path in texts of this size; cut, it would name
    // another file or none.
    if (host::devicePath((at.browser->root() / name).string()).size() > maxPathBytes) {
        LOG(Warn, "Refusing %s: its name is too long to be used", name.c_str());
        reportFailure(failuretext::withDetail(failuretext::NameTooLong, m_persistent.Language,
                                              fs::path(name).filename().string()));
        return std::nullopt;
    }
    return Chosen { name, at.browser };
}

std::string FileBrowserHelper::importedName(const std::string& name, unsigned count) const
{
    const size_t folder = host::devicePath((m_internal.root() / gen::paths::importFolder).string()).size();
    const size_t room = maxPathBytes > folder + 32 ? maxPathBytes - folder : 32;
    if (name.size() <= room && count == 0)
        return name;
    // Shortened, it is told apart from other names by a hash of the whole name, and from
    // one of the same hash by a count.
    uint32_t hash = 2166136261u;
    for (const unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    char tag[24];
    if (count == 0)
        std::snprintf(tag, sizeof tag, "~%08x", unsigned(hash));
    else
        std::snprintf(tag, sizeof tag, "~%08x~%u", unsigned(hash), count);
    std::string extension = fs::path(name).extension().string();
    if (extension.size() > 16)
        extension.clear();
    const std::string whole = name.substr(0, name.size() - extension.size());
    const size_t kept = std::min(whole.size(), room - extension.size() - std::strlen(tag));
    return std::string(sharedtext::utf8Prefix(whole, kept)) + tag + extension;
}

std::string FileBrowserHelper::importName(const fs::path& folder, const std::string& name) const
{
    // A name that is no shortened one is given by no other stick name: an import there came
    // from this one.
    const std::string plain = importedName(name);
    if (plain == name && !looksShortened(name))
        return plain;
    for (unsigned count = 0; count < 100; ++count) {
        const std::string candidate = importedName(name, count);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(folder / candidate, error)) || importSource(folder / candidate) == name)
            return candidate;
    }
    throw fs::filesystem_error("No free name to import under", folder / plain,
                               std::make_error_code(std::errc::file_exists));
}

// A file on the stick is used from a copy in the Internal folder, so that it stays usable
// once the stick is gone. The copy is bounded by the type's largest file, and the folder keeps
// only what is in use.
std::optional<FileBrowserHelper::Chosen> FileBrowserHelper::importExternal(const std::string& name)
{
    const fs::path source = m_external.root() / name;
    try {
        if (!m_external.contains(source))
            throw fs::filesystem_error("Path leads out of the folder", source,
                                       std::make_error_code(std::errc::operation_not_permitted));
        const fs::path folder = m_internal.root() / gen::paths::importFolder;
        fs::create_directories(folder);
        const std::string name = source.filename().string();
        const std::string imported = (fs::path(gen::paths::importFolder) / importName(folder, name)).string();
        const fs::path target = m_internal.root() / imported;
        LOG(LogLight, "Copying external file %s to %s for edit/use", source.c_str(), target.c_str());
        filecopy::copyFileReplacing(source, target, m_internal.maxFileBytes(), m_external.readPlaces());
        // Without it (a file system without user attributes, a power cut just now) the next
        // import of the name takes another name: nothing is replaced by another's content.
        if (looksShortened(target.filename().string())
            && ::setxattr(target.c_str(), importSourceAttribute, name.data(), name.size(), 0) != 0)
            LOG(Warn, "Could not note the source of %s: %s", target.c_str(), std::strerror(errno));
        tidyImports(folder, target);
        return Chosen { imported, &m_internal };
    } catch (const fs::filesystem_error& error) {
        LOG(Warn, "Could not copy file to internal folder: %s", error.what());
        const gen::Language language = m_persistent.Language;
        std::string reason = source.filename().string() + ": " + failuretext::reason(error.code(), language);
        if (error.code() == std::errc::file_too_large) {
            reason += " (" + failuretext::withArguments(failuretext::AtMost, language, { sizeText(m_internal.maxFileBytes()) })
                + ")";
        }
        reportFailure(failuretext::withDetail(failuretext::CopyToInternal, language, reason));
        // The file was not imported: there is nothing to use.
        return std::nullopt;
    }
}

// Imports that neither the recent list nor the program names go, hidden partial copies that a
// power cut left among them too; folders made there by the user stay.
void FileBrowserHelper::tidyImports(const fs::path& folder, const fs::path& kept)
{
    std::vector<std::string> used = m_filesInUse ? m_filesInUse() : std::vector<std::string>();
    for (unsigned i = 0; i < recentCount(); ++i)
        used.push_back(recentFileOf(recentItem(i)));
    const fs::path& root = m_internal.root();
    // The file was imported already: what cannot be tidied now waits for the next import.
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::path& path = entry.path();
            std::error_code error;
            if (path == kept || entry.is_directory(error))
                continue;
            const std::string relative = path.lexically_relative(root).string();
            const bool inUse = std::any_of(used.begin(), used.end(), [&](const std::string& file) {
                return sameRecentFile(file, path.string()) || sameRecentFile(file, relative);
            });
            if (inUse)
                continue;
            LOG(LogLight, "Removing the unused import %s", path.c_str());
            fs::remove(path, error);
        }
    } catch (const fs::filesystem_error& error) {
        LOG(Warn, "Could not tidy %s: %s", folder.c_str(), error.what());
    }
}

void FileBrowserHelper::reportFailure(const std::string& text)
{
    setAndPost(m_gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged), text.c_str());
    setAndPost(m_gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
}

// The favourite list holds bare names when it comes from the favourite folder and the recent
// texts when it comes from the recent list; the folder joined with the name is the file.
bool FileBrowserHelper::chooseFavouriteFile()
{
    if (!m_favouriteList || !m_favouriteListSize)
        return false;
    const int32_t highlight = m_gui.FileBrowserFavouriteHighlightIndex;
    if (highlight < 0 || unsigned(highlight) >= favouriteCount())
        return false;
    const std::string item = sharedtext::read(m_favouriteList[highlight].FileName);
    const std::string folder = favouriteFolder();
    const fs::path file = folder.empty() ? fs::path(recentPath(item)) : fs::path(favouriteFolderHere()) / item;
    if ((!folder.empty() && !confined::isPlainName(item)) || !inBrowserFolders(file)) {
        LOG(Warn, "Refusing favourite %s: it lies outside the browser's folders", file.c_str());
        reportFailure(failuretext::withDetail(failuretext::FavouriteOutside, m_persistent.Language, file.string()));
        return false;
    }
    if (folder.empty())
        m_recentFavouriteChosen = item;
    sharedtext::write(m_gui.FileBrowserSelectionName, host::devicePath(item));
    setAndPost(m_gui.FileBrowserSelectionPath, changed(gen::VarFileBrowserSelectionPathChanged),
               host::devicePath(folder).c_str());
    postChange(gen::VarFileBrowserSelectionNameChanged);
    return true;
}

bool FileBrowserHelper::inBrowserFolders(const fs::path& file) const
{
    for (const FileBrowserTree* browser : { &m_internal, &m_defaults, &m_external }) {
        if (!browser->root().empty() && browser->contains(file))
            return true;
    }
    return false;
}

folderat::Opened FileBrowserHelper::openInBrowserFolders(const fs::path& file) const
{
    folderat::Places places;
    for (const FileBrowserTree* browser : { &m_internal, &m_defaults, &m_external }) {
        if (browser->root().empty())
            continue;
        const folderat::Places own = browser->readPlaces();
        places.insert(places.end(), own.begin(), own.end());
    }
    return folderat::openChecked(file, places);
}

bool FileBrowserHelper::underBrowserFolders(const fs::path& folder) const
{
    try {
        const fs::path real = confined::resolved(folder);
        for (const FileBrowserTree* browser : { &m_internal, &m_defaults, &m_external }) {
            if (!browser->root().empty() && confined::isWithin(real, confined::resolved(browser->root())))
                return true;
        }
    } catch (const fs::filesystem_error&) {
    }
    return false;
}

void FileBrowserHelper::onFolderChange(const inotify_event& event)
{
    // A deleted file is no recent file any more, whichever type the GUI shows: every entry that
    // names it goes.
    if ((event.mask & IN_DELETE) && event.len > 0 && event.name[0] != '\0' && recentBound()) {
        const auto& watches = m_monitor.watches();
        if (const auto watched = watches.find(event.wd); watched != watches.end()) {
            const std::string deleted = (fs::path(watched->second) / event.name).string();
            removeMruEntry(deleted);
            for (unsigned k = recentCount(); k-- > 0;) {
                if (const std::string item = recentItem(k); sameRecentFile(recentFileOf(item), deleted))
                    removeMruEntry(item);
            }
        }
    }
    // The rows are shared by all types: only the shown one may write them.
    if (m_gui.FileBrowserType == m_type)
        tree();
}
