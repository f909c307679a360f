#pragma once

// The common part of the file browsers: a named view of one root folder with an extension
// filter, a selection of paths, and the file operations on that selection (copy, move, delete)
// and on one row (make a folder, rename). Row 0 is the browser's own heading; rows 1 and up
// are its entries, which the subclasses define.
//
// Every name and path that comes from outside is kept inside the root: a new name must be
// one plain component, and no operation follows a symbolic link out of the root (or out of a
// folder added with allowFolder). A root that must stay on its medium (the USB stick's
// folder) is checked at every use, its links resolved: a stick whose folder is a link to the
// unit's own shows nothing and changes nothing; and an operation that changes files there,
// or copies from there, acts through the root opened once (OpenedRoot), so that a folder
// swapped for a link after the check is not what it acts in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

class OpenedRoot;

class FileBrowserBase {
public:
    // One row handed to a listing callback.
    struct EntryInfo {
        enum Kind : int { Heading = 0, File = 1, Folder = 2, ListItem = 3 };

        const std::string* name { nullptr }; // heading, relative path, file name or item text
        int index { 0 };                     // the row's index within its browser
        int kind { Heading };
        bool last { false };                 // last row of its level
    };

    enum Operation : int { Copy = 0, Move = 1 };

    using Path = std::filesystem::path;
    using RowCallback = std::function<void(const EntryInfo&)>;
    using ProgressCallback = std::function<void(float)>;
    using ErrorCallback = std::function<void(const Path&, const std::filesystem::filesystem_error&)>;

    FileBrowserBase(ProgressCallback progress, ErrorCallback error);
    FileBrowserBase(const FileBrowserBase&) = delete;
    FileBrowserBase& operator=(const FileBrowserBase&) = delete;

    void setCallbacks(ProgressCallback progress, ErrorCallback error);

    // Rows.
    virtual Path currentPath() const;
    virtual unsigned entryCount() const;
    virtual std::string entryName(unsigned i) const;
    // The folder row i stands for: the row itself when it is a folder, its folder when it is a
    // file, currentPath for the heading. Empty when that folder leads out of the root.
    virtual Path entryFolder(int i) const;
    virtual std::string toggleExpand(unsigned i);
    virtual void expand(unsigned i);
    virtual std::string collapse(unsigned i);
    virtual bool canExpand(unsigned i) const;
    virtual bool canCollapse(unsigned i) const;
    virtual bool isEmpty(int i) const;

    // Selection.
    void toggleSelect(unsigned i);
    bool isSelected(int i) const;
    bool isFile(int i) const;
    // What a selected heading stands for: every entry directly below the root.
    virtual void selectAllOfRoot();
    void clearSelection() { m_selection.clear(); }
    const std::vector<Path>& selection() const { return m_selection; }

    // Operations; each reports its failures through the error callback and returns false.
    // A read-only browser refuses every change of its folder: a new folder, a new name, a
    // deletion (the base's; a list of names keeps its own) and files brought into it.
    // target lies in targetBrowser's folder, when given: one whose root must stay on its
    // medium is written in through its root opened once.
    bool execute(Operation operation, const Path& target, const FileBrowserBase* targetBrowser = nullptr);
    virtual bool remove();
    bool makeDirectory(int i, const Path& name);
    bool rename(int i, const std::string& newName);
    // Removes everything below the root; errors go to the caller.
    void emptyRoot();
    bool forEachSelected(const std::function<void(const Path&)>& action);
    bool ensureDirectory(const Path& path);
    // For a read-only browser: reports that what would change its folder is refused, as the
    // other failures are reported, and answers true; false for a browser that may change.
    bool refusesChange(const Path& what) const;

    // Whether path, with its links resolved, lies below the root or an allowed folder.
    bool contains(const Path& path) const { return inside(path, Access::Read); }
    // The same as folders an opened file is held to (folderat::openChecked); none while the
    // root is off its medium.
    std::vector<Path> readPlaces() const;
    // A further folder whose files the selection may name for reading (a list of paths kept
    // elsewhere, such as the recent files); nothing in it is ever changed.
    void allowFolder(const std::string& path);

    // Settings of the owner.
    // The root as given, lexically normal; its links are resolved at every use, never once.
    void setRootPath(const std::string& path);
    // The folder the root must lie in, its links resolved (the stick's mount point).
    void keepRootWithin(const std::string& folder);
    const Path& root() const { return m_root; }
    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }
    const std::string& extension() const { return m_extension; }
    // The extension names the file type, and with it the largest file that is copied.
    void setExtension(std::string extension);
    std::uintmax_t maxFileBytes() const { return m_maxFileBytes; }
    bool rootExpanded() const { return m_rootExpanded; }
    bool rootSelected() const { return m_rootSelected; }
    bool internal() const { return m_internal; }
    void setInternal(bool internal) { m_internal = internal; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool directoriesOnly() const { return m_directoriesOnly; }
    void setDirectoriesOnly(bool directoriesOnly) { m_directoriesOnly = directoriesOnly; }

protected:
    // Held by value by their owner, never deleted through the base.
    ~FileBrowserBase() = default;

    // Reading follows a link to its target, which may lie in an allowed folder too; changing
    // acts on the link itself, which must lie below the root.
    enum class Access { Read, Change };

    // One folder's visible entries, each group sorted by its text.
    struct Listing {
        std::set<std::string> folders;
        std::set<std::string> files;
    };

    // Whether a file of a listing passes the extension filter; its case does not count (a
    // FAT stick shows 8.3 names in capitals).
    bool matchesExtension(const Path& file) const;
    // Whether the root, its links resolved, lies where keepRootWithin says.
    bool rootInPlace() const;
    // Gathers the entries of folder as prefix joined with their names, leaving out hidden
    // names, links that lead out of the root and files that the filter (or withFiles) refuses.
    // Throws filesystem_error; what was gathered until then stays.
    void gather(const Path& folder, const Path& prefix, bool withFiles, Listing& listing) const;
    // Emits the folders, then the files, numbered from counter; afterFolder runs after each
    // folder's row.
    static void emit(const Listing& listing, int& counter, const RowCallback& callback,
                     const std::function<void(const std::string&)>& afterFolder);
    // Whether path lies strictly below the root (or, for reading, an allowed folder).
    bool inside(const Path& path, Access access) const;
    // Throws a filesystem_error when path is not inside.
    void confine(const Path& path, Access access) const;
    // With the heading selected and the root off its medium: reports that nothing is done
    // and answers true.
    bool refusesMisplacedRoot() const;
    // For a root that must stay on its medium: the root opened once (OpenedRoot), through
    // which an operation acts; null for any other root. Throws filesystem_error.
    std::unique_ptr<OpenedRoot> openRoot() const;
    // Logs the failure and hands it to the error callback.
    void reportError(const Path& path, const std::filesystem::filesystem_error& error) const;

    std::string m_name;
    Path m_root;
    bool m_rootExpanded { false };
    bool m_rootSelected { false };
    std::string m_extension;
    std::uintmax_t m_maxFileBytes { std::numeric_limits<std::uintmax_t>::max() };
    Path m_rootBoundary;
    std::vector<Path> m_selection;
    bool m_internal { false };
    bool m_readOnly { false };
    bool m_directoriesOnly { false };
    ProgressCallback m_progress;
    ErrorCallback m_error;
    std::vector<Path> m_allowedFolders;
};
