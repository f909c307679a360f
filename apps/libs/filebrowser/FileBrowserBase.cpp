/*
 * Carries out a file browser's work on one root folder: listing, selecting, copying, moving,
 * deleting, creating and renaming. Row numbers become paths through currentPath() and entryName(),
 * and row 0 is the root, whose selection is a flag of its own. execute() and remove() turn a
 * selected root into its entries, then run forEachSelected(), which drops each finished path from
 * m_selection and keeps the failed ones. Before a change, rootInPlace() and confine() check where
 * the path really leads; the operations on selected paths throw filesystem_error, which ends in
 * reportError().
 */
#include "FileBrowserBase.h"

#include "AtomicFile.h"
#include "ConfinedPath.h"
#include "FileCopy.h"
#include "FolderAt.h"
#include "Host.h"
#include "Log.h"
#include "OpenedRoot.h"

#include "gen/Paths.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

[[noreturn]] void refuse(const char* what, const fs::path& path, std::errc code)
{
    throw fs::filesystem_error(what, path, std::make_error_code(code));
}

// Folds only the ASCII letters, so ".JPG" equals ".jpg" whatever the locale; other bytes must
// match exactly.
bool sameExtension(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// What a move brought to its destination leaves its source: files and links (never what a
// link leads to), then their folders once they are empty.
void removeArrived(const std::vector<fs::path>& arrived)
{
    // The list must name a folder after its contents, or rmdir would find it still full. A folder
    // that is not empty stays without an error, since it may hold files that were not moved.
    for (const fs::path& path : arrived) {
        // symlink_status looks at the link itself, so a link to a folder is removed as a link.
        if (!fs::is_directory(fs::symlink_status(path))) {
            fs::remove(path);
        } else if (::rmdir(path.c_str()) != 0 && errno != ENOTEMPTY && errno != EEXIST) {
            throw fs::filesystem_error("Could not remove the moved folder", path,
                                       std::error_code(errno, std::generic_category()));
        }
    }
}

// A copy onto the unit's own storage leaves its reserve free.
std::uint64_t reserveAt(const fs::path& target)
{
    // Two paths lie on the same storage when their device numbers match. If either cannot be
    // examined, no reserve is asked for.
    struct stat here {};
    struct stat data {};
    const bool onData = ::stat(target.c_str(), &here) == 0
        && ::stat(host::path(gen::paths::dataRoot).c_str(), &data) == 0 && here.st_dev == data.st_dev;
    return onData ? storageReserve : 0;
}

} // namespace

FileBrowserBase::FileBrowserBase(ProgressCallback progress, ErrorCallback error)
    : m_progress(std::move(progress))
    , m_error(std::move(error))
{
}

void FileBrowserBase::setCallbacks(ProgressCallback progress, ErrorCallback error)
{
    m_progress = std::move(progress);
    m_error = std::move(error);
}

void FileBrowserBase::setRootPath(const std::string& path)
{
    // Resolved once, a link standing for the stick's folder would stand for its target for
    // good, whatever stick comes next.
    m_root = confined::tidy(path);
}

void FileBrowserBase::keepRootWithin(const std::string& folder)
{
    m_rootBoundary = confined::tidy(folder);
}

bool FileBrowserBase::rootInPlace() const
{
    // Without a boundary there is nothing to check. With one, both sides are resolved on each
    // call, because a link in the root's path may lead somewhere else by now; an error counts as
    // out of place.
    if (m_rootBoundary.empty())
        return true;
    try {
        return confined::isWithin(confined::resolved(m_root), confined::resolved(m_rootBoundary));
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

void FileBrowserBase::setExtension(std::string extension)
{
    m_extension = std::move(extension);
    // Reset first, so that an extension without an entry in the table has no limit instead of
    // keeping the previous one's.
    m_maxFileBytes = std::numeric_limits<std::uintmax_t>::max();
    for (const gen::paths::FileLimit& limit : gen::paths::fileLimits) {
        if (sameExtension(limit.extension, m_extension))
            m_maxFileBytes = limit.maxBytes;
    }
}

void FileBrowserBase::allowFolder(const std::string& path)
{
    m_allowedFolders.push_back(confined::tidy(path));
}

FileBrowserBase::Path FileBrowserBase::currentPath() const
{
    return m_root;
}

unsigned FileBrowserBase::entryCount() const
{
    return 0;
}

std::string FileBrowserBase::entryName(unsigned) const
{
    return {};
}

FileBrowserBase::Path FileBrowserBase::entryFolder(int i) const
{
    fs::path folder = currentPath();
    // Row 0 is the root itself. A row that is not a folder stands for the folder it lies in.
    if (i > 0) {
        folder /= entryName(unsigned(i));
        std::error_code error;
        if (!fs::is_directory(folder, error))
            folder = folder.parent_path();
    }
    // The folder becomes a copy target or the favourite folder: it must not lead elsewhere.
    try {
        // The refusal is caught just below, so a misplaced root and a folder leading outside end
        // alike: a log line and an empty path, which ensureDirectory() later rejects as a target.
        if (!rootInPlace())
            refuse("Folder leads off its medium", m_root, std::errc::operation_not_permitted);
        const fs::path real = confined::resolved(folder);
        if (confined::isWithin(real, confined::resolved(m_root)))
            return folder;
    } catch (const fs::filesystem_error&) {
    }
    LOG(LogLight, "Folder %s leads out of %s", folder.c_str(), m_root.c_str());
    return {};
}

// The base class knows only the root row, so the row number is ignored here and in expand() and
// collapse().
std::string FileBrowserBase::toggleExpand(unsigned)
{
    m_rootExpanded = !m_rootExpanded;
    return m_name;
}

void FileBrowserBase::expand(unsigned)
{
    m_rootExpanded = true;
}

std::string FileBrowserBase::collapse(unsigned)
{
    m_rootExpanded = false;
    return m_name;
}

bool FileBrowserBase::canExpand(unsigned) const
{
    return false;
}

bool FileBrowserBase::canCollapse(unsigned) const
{
    return false;
}

bool FileBrowserBase::matchesExtension(const fs::path& file) const
{
    return m_extension.empty() || sameExtension(file.extension().string(), m_extension);
}

void FileBrowserBase::gather(const fs::path& folder, const fs::path& prefix, bool withFiles, Listing& listing) const
{
    if (!rootInPlace()) {
        LOG(LogLight, "Not listing %s: it leads off its medium %s", m_root.c_str(), m_rootBoundary.c_str());
        return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (isHidden(entry.path()))
            continue;
        // A link is listed only if contains() accepts it; otherwise a row could open a folder
        // outside the root.
        if (entry.is_symlink() && !contains(entry.path())) {
            LOG(LogLight, "Skipping %s: it leads out of %s", entry.path().c_str(), m_root.c_str());
            continue;
        }
        const fs::path name = entry.path().filename();
        // Follows links, so a link to a folder is listed as a folder. The stored name includes the
        // prefix: "b" found under prefix "a" becomes "a/b".
        if (entry.is_directory())
            listing.folders.insert((prefix / name).string());
        else if (withFiles && matchesExtension(name))
            listing.files.insert((prefix / name).string());
    }
}

void FileBrowserBase::emit(const Listing& listing, int& counter, const RowCallback& callback,
                           const std::function<void(const std::string&)>& afterFolder)
{
    size_t k = 0;
    for (const std::string& folder : listing.folders) {
        ++k;
        // A folder is the last row of its level only when no files follow: with two folders and
        // one file, just the file is marked last. The counter advances before afterFolder runs, so
        // rows added there can take the next numbers.
        callback(EntryInfo { &folder, counter++, EntryInfo::Folder, listing.files.empty() && k == listing.folders.size() });
        if (afterFolder)
            afterFolder(folder);
    }
    k = 0;
    for (const std::string& file : listing.files) {
        ++k;
        callback(EntryInfo { &file, counter++, EntryInfo::File, k == listing.files.size() });
    }
}

bool FileBrowserBase::isEmpty(int i) const
{
    fs::path folder = currentPath();
    if (i > 0)
        folder /= entryName(unsigned(i));
    if (!rootInPlace())
        return true;
    try {
        const fs::file_type type = fs::status(folder).type();
        // A folder that is gone counts as empty, without the warning below.
        if (type == fs::file_type::not_found || type == fs::file_type::unknown)
            return true;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory())
                return false;
            // When only folders are shown, files are no content.
            if (m_directoriesOnly)
                continue;
            if (m_extension.empty())
                return false;
            if (matchesExtension(entry.path()) && !isHidden(entry.path()))
                return false;
        }
    } catch (const fs::filesystem_error& error) {
        // A folder that cannot be read is reported as empty after this warning.
        LOG(Warn, "Couldn't determine if directory is empty: %s", error.what());
    }
    return true;
}

void FileBrowserBase::toggleSelect(unsigned i)
{
    // The root is kept as a flag, not as a path in m_selection; its entries are looked up only
    // when an operation starts.
    if (i == 0) {
        m_rootSelected = !m_rootSelected;
        return;
    }
    if (i >= entryCount())
        return;
    // The selection holds full paths, not row numbers, because rows shift when a folder is
    // expanded or collapsed.
    const fs::path path = currentPath() / entryName(i);
    const auto found = std::find(m_selection.begin(), m_selection.end(), path);
    if (found != m_selection.end())
        m_selection.erase(found);
    else
        m_selection.push_back(path);
}

bool FileBrowserBase::isSelected(int i) const
{
    if (i == 0)
        return m_rootSelected;
    const fs::path path = currentPath() / entryName(unsigned(i));
    return std::find(m_selection.begin(), m_selection.end(), path) != m_selection.end();
}

bool FileBrowserBase::isFile(int i) const
{
    if (i == 0)
        return false;
    std::error_code error;
    // Anything that is not a folder counts as a file, including an entry that is missing or cannot
    // be examined.
    return fs::status(currentPath() / entryName(unsigned(i)), error).type() != fs::file_type::directory;
}

void FileBrowserBase::selectAllOfRoot()
{
    // Entries picked one by one are dropped first, so none can appear twice. Hidden entries are
    // left out and so stay untouched by what follows.
    m_selection.clear();
    if (!rootInPlace())
        return;
    try {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_root)) {
            if (!isHidden(entry.path()))
                m_selection.push_back(entry.path());
        }
    } catch (const fs::filesystem_error& error) {
        LOG(LogLight, "Could not select all of root %s: %s", m_root.c_str(), error.what());
    }
}

bool FileBrowserBase::inside(const fs::path& path, Access access) const
{
    if (!confined::isPlainName(path.filename().string()) || !rootInPlace())
        return false;
    try {
        // Reading follows the last component, changing does not, because a delete or rename acts
        // on the link itself. With root /r and a link /r/l to /x, Read tests /x and is refused,
        // while Change tests /r/l and is accepted.
        const fs::path real = access == Access::Read ? confined::resolved(path)
                                                     : confined::resolved(path.parent_path()) / path.filename();
        // The folder itself does not count as inside, so the root cannot be deleted or renamed as
        // an entry.
        const auto strictlyBelow = [&real](const fs::path& folder) {
            const fs::path base = confined::resolved(folder);
            return real != base && confined::isWithin(real, base);
        };
        if (strictlyBelow(m_root))
            return true;
        // The additional folders widen what may be read, never what may be changed.
        return access == Access::Read && std::any_of(m_allowedFolders.begin(), m_allowedFolders.end(), strictlyBelow);
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

std::vector<fs::path> FileBrowserBase::readPlaces() const
{
    // A misplaced root leaves no place to read from, not even the additional folders.
    if (!rootInPlace())
        return {};
    std::vector<fs::path> places { m_root };
    places.insert(places.end(), m_allowedFolders.begin(), m_allowedFolders.end());
    return places;
}

void FileBrowserBase::confine(const fs::path& path, Access access) const
{
    if (!inside(path, access))
        refuse("Path leads out of the folder", path, std::errc::operation_not_permitted);
}

void FileBrowserBase::reportError(const fs::path& path, const fs::filesystem_error& error) const
{
    LOG(Warn, "%s", error.what());
    if (m_error)
        m_error(path, error);
}

// Runs the action on each selected path and goes on after a failure; the result is true only if
// none failed. Just filesystem_error is caught, so any other exception ends the run.
bool FileBrowserBase::forEachSelected(const std::function<void(const fs::path&)>& action)
{
    if (m_selection.empty())
        return true;
    // Taken before the loop, as the selection shrinks while it runs. With three paths the progress
    // reads about 33, 67 and 100, failures included.
    const size_t count = m_selection.size();
    size_t done = 0;
    bool ok = true;
    for (size_t k = 0; k < m_selection.size();) {
        const fs::path path = m_selection[k];
        try {
            action(path);
            // Erasing moves the next path to index k, so k advances only after a failure. If the
            // second of three fails, it alone remains selected for another try.
            m_selection.erase(m_selection.begin() + std::ptrdiff_t(k));
        } catch (const fs::filesystem_error& error) {
            const fs::path relative = path.lexically_relative(m_root);
            reportError(relative.empty() ? path : relative, error);
            ok = false;
            ++k;
        }
        ++done;
        if (m_progress)
            m_progress(float(done) * 100.0f / float(count));
    }
    return ok;
}

bool FileBrowserBase::ensureDirectory(const fs::path& path)
{
    try {
        // entryFolder() gives an empty path for a folder it refused, and the operation stops here.
        if (path.empty())
            refuse("No target folder", path, std::errc::invalid_argument);
        if (!fs::is_directory(path))
            fs::create_directories(path);
        return true;
    } catch (const fs::filesystem_error& error) {
        reportError(path, error);
        return false;
    }
}

std::unique_ptr<OpenedRoot> FileBrowserBase::openRoot() const
{
    // Null means that no boundary is set; callers then work with the plain paths.
    return m_rootBoundary.empty() ? nullptr : std::make_unique<OpenedRoot>(m_root, m_rootBoundary);
}

bool FileBrowserBase::execute(Operation operation, const fs::path& given, const FileBrowserBase* targetBrowser)
{
    // The stick's folders, the target's and the source's, are opened once: what is copied,
    // moved or removed there is what was checked.
    std::unique_ptr<OpenedRoot> targetRoot;
    std::unique_ptr<OpenedRoot> sourceRoot;
    fs::path target = given;
    try {
        targetRoot = targetBrowser ? targetBrowser->openRoot() : nullptr;
        // From here on the target is reached through the opened root, by its path relative to that
        // root.
        if (targetRoot)
            target = targetRoot->at(given.lexically_relative(targetBrowser->root()));
    } catch (const fs::filesystem_error& error) {
        reportError(given, error);
        return false;
    }
    // The check for a misplaced root must come before selectAllOfRoot(), which would leave an
    // empty selection there, and an empty selection counts as success.
    if (!ensureDirectory(target) || refusesMisplacedRoot())
        return false;
    if (m_rootSelected)
        selectAllOfRoot();
    try {
        if (!m_selection.empty())
            sourceRoot = openRoot();
    } catch (const fs::filesystem_error& error) {
        reportError(m_name, error);
        return false;
    }
    const filecopy::Rules rules { readPlaces(), m_maxFileBytes,
                                  reserveAt(target) };
    return forEachSelected([&](const fs::path& selected) {
        const fs::path destination = target / selected.filename();
        LOG(LogLight, "%s %s to %s", operation == Move ? "move" : "copy", selected.c_str(), destination.c_str());
        // Checks the path as selected, before it is exchanged for the one through the opened root.
        confine(selected, Access::Read);
        const fs::path source = sourceRoot ? sourceRoot->at(selected.lexically_relative(m_root)) : selected;
        // Copying /r/a into /r/a would give /r/a/a, and the copy would run into its own output.
        // Copying it into /r gives the source itself, which isWithin() also accepts as inside, so
        // that is refused too.
        if (fs::is_directory(source)
            && confined::isWithin(confined::resolved(destination), confined::resolved(source))) {
            LOG(Warn, "Can not copy/move folder %s into itself %s", source.c_str(), destination.c_str());
            throw fs::filesystem_error("Recursive copy/move", source, destination,
                                       std::error_code(1, std::generic_category()));
        }
        const filecopy::Outcome outcome = filecopy::copyReplacingOlder(source, destination, rules);
        // A source leaves only where its content is at the destination.
        if (operation == Move) {
            // The source may lie in a folder that is open for reading only, so a move needs this
            // second, stricter check before anything is removed.
            confine(selected, Access::Change);
            removeArrived(outcome.arrived);
        }
        // Comes after the removal: what arrived has already left the source, and the error keeps
        // the path selected for the files that were not replaced.
        if (!outcome.kept.empty()) {
            LOG(Warn, "%s not replaced by %s: it is as new or newer", outcome.kept.front().c_str(), source.c_str());
            throw fs::filesystem_error("Not replaced", source, outcome.kept.front(), filecopy::keptNewerCode());
        }
    });
}

bool FileBrowserBase::refusesMisplacedRoot() const
{
    // Only a selected root needs this check; paths selected one by one are checked by confine().
    if (!m_rootSelected || rootInPlace())
        return false;
    LOG(Warn, "%s leads off its medium %s: nothing is changed", m_root.c_str(), m_rootBoundary.c_str());
    reportError(m_name, fs::filesystem_error("Folder leads off its medium", m_root,
                                             std::make_error_code(std::errc::operation_not_permitted)));
    return true;
}

bool FileBrowserBase::refusesChange(const fs::path& what) const
{
    // True means refused and already reported, so callers just return.
    if (!m_readOnly)
        return false;
    LOG(LogLight, "%s is read-only: %s is not changed", m_name.c_str(), what.c_str());
    reportError(what, fs::filesystem_error("Read-only folder", what, std::make_error_code(std::errc::read_only_file_system)));
    return true;
}

bool FileBrowserBase::remove()
{
    if (m_readOnly) {
        // Every selected path stays, and each is told as refused.
        bool any = false;
        for (const fs::path& path : m_selection) {
            const fs::path relative = path.lexically_relative(m_root);
            // The call stands before "|| any" on purpose: the other way round, the first refusal
            // would short-circuit the rest and they would go unreported.
            any = refusesChange(relative.empty() ? path : relative) || any;
        }
        if (m_rootSelected)
            any = refusesChange(m_name) || any;
        // With nothing selected, nothing was refused, and that is a success.
        return !any;
    }
    if (refusesMisplacedRoot())
        return false;
    if (m_rootSelected)
        selectAllOfRoot();
    std::unique_ptr<OpenedRoot> opened;
    try {
        opened = openRoot();
    } catch (const fs::filesystem_error& error) {
        // With nothing to delete, a root that cannot be opened is no failure.
        if (m_selection.empty())
            return true;
        reportError(m_name, error);
        return false;
    }
    return forEachSelected([&](const fs::path& path) {
        LOG(LogLight, "Deleting %s", path.c_str());
        // Checks the path with its last component unresolved, so a selected link is judged by
        // where it lies and not by where it leads.
        confine(path, Access::Change);
        if (opened)
            opened->removeAll(path.lexically_relative(m_root));
        else
            folderat::removeAll(path);
    });
}

bool FileBrowserBase::makeDirectory(int i, const fs::path& name)
{
    if (refusesChange(name))
        return false;
    try {
        // A name such as "a/b" or ".." is refused here, so the folder is created directly in the
        // base.
        if (!confined::isPlainName(name.string()))
            refuse("Not a plain folder name", name, std::errc::invalid_argument);
        fs::path base = currentPath();
        if (i > 0) {
            // For a row that is a file, the new folder is created beside it.
            base /= entryName(unsigned(i));
            if (!fs::is_directory(base))
                base = base.parent_path();
        }
        const fs::path folder = base / name;
        LOG(LogLight, "Creating directory %s", folder.c_str());
        confine(folder, Access::Change);
        // A folder that already exists raises no error, so the result is true for it as well.
        fs::create_directory(folder);
        return true;
    } catch (const fs::filesystem_error& error) {
        reportError(name, error);
        return false;
    }
}

bool FileBrowserBase::rename(int i, const std::string& newName)
{
    // Row 0 is the root, which cannot be renamed from here.
    if (i == 0)
        return false;
    const std::string entry = entryName(unsigned(i));
    if (refusesChange(entry))
        return false;
    try {
        if (!confined::isPlainName(newName))
            refuse("Not a plain name", newName, std::errc::invalid_argument);
        const fs::path from = currentPath() / entry;
        fs::path to = from;
        // Replaces the last component only, so the entry stays in its folder. With m_extension
        // ".abc", typing "new" for a regular file gives "new.abc"; a folder becomes just "new".
        to.replace_filename(newName);
        // The user types the name without its extension.
        if (fs::is_regular_file(from))
            to += m_extension;
        LOG(LogLight, "Renaming %s to %s", from.c_str(), to.c_str());
        // Both ends are checked before the disk is touched, the old name and the new one.
        confine(from, Access::Change);
        confine(to, Access::Change);
        // A rename must not silently replace another file; the same file under another
        // spelling (a change of case on the stick) is fine.
        if (fs::exists(fs::symlink_status(to)) && !fs::equivalent(from, to))
            throw fs::filesystem_error("Name already taken", from, to, std::make_error_code(std::errc::file_exists));
        fs::rename(from, to);
        return true;
    } catch (const fs::filesystem_error& error) {
        reportError(entry, error);
        return false;
    }
}

// Deletes everything in the root, hidden entries included, but keeps the root folder. Errors are
// not caught here and reach the caller.
void FileBrowserBase::emptyRoot()
{
    if (!fs::exists(m_root) || fs::is_empty(m_root))
        return;
    LOG(LogLight, "Emptying directory %s", m_root.c_str());
    // The entries are collected first, because whether a directory iterator notices deletions made
    // during its walk is unspecified.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_root))
        entries.push_back(entry.path());
    for (const fs::path& entry : entries)
        folderat::removeAll(entry);
}
