#pragma once

#include "FolderAt.h"

// The file browser of one file type as the GUI sees it. The GUI never touches files: it sets
// the file-browser variables of MemGuiLocal and posts their events; the program whose type
// the GUI shows does the work here and writes back the rows, the flags of the highlighted
// row, the selection count, the favourite list and the result of the last command.
//
// Rows, in order: the recent files ("Recent"), the factory defaults ("Default", when a
// default folder was set), the data partition ("Internal") and the USB stick ("External",
// while it is connected). Changes below the Internal folder, made by any program, refresh
// the view by themselves.
//
// Names and folders read from shared variables are kept inside the browser's folders: a new
// name is one plain component, and a chosen file or favourite folder must lie below the
// Internal, Default or External folder. Paths in shared variables are the device's (without
// HU_ROOT in front); the facade joins them with the root where it opens them.

#include "Event.h"
#include "FileBrowserNavigator.h"
#include "FileBrowserStaticList.h"
#include "FileBrowserTree.h"
#include "FileFolderMonitor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class EventPoll;

namespace gen {
class BlockSet;
struct File;
struct MemGuiLocal;
struct MemMedia;
struct MemPersistent;
enum class FileBrowserType : uint32_t;
enum class FileBrowserGuiFunction : uint32_t;
enum class FileBrowserOperation : uint32_t;
} // namespace gen

class FileBrowserHelper {
public:
    using FolderText = char[200];

    // Builds the browsers; nothing touches the file system yet. Besides the variables bound
    // to it the facade works on MemGuiLocal, MemMedia and MemPersistent of the program's
    // blocks (ProductName names the folder on the stick).
    FileBrowserHelper(EventPoll& poll, gen::FileBrowserType type, const gen::BlockSet& blocks);
    FileBrowserHelper(const FileBrowserHelper&) = delete;
    FileBrowserHelper& operator=(const FileBrowserHelper&) = delete;

    // Bindings of the type's own variables, made once at start, in this order: setMruList,
    // setFavourites, then setFolders and setDefaultFolder.
    // The recent list: 10 texts and its size.
    void setMruList(gen::File* list, int listEvent, int32_t* count, int countEvent);
    // The favourite folder and its switch, the favourite list (100 texts) with its size, and
    // the folder's display text.
    void setFavourites(FolderText* folder, int folderEvent, uint8_t* active, int activeEvent, gen::File* list,
                       int listEvent, int32_t* listSize, int listSizeEvent, FolderText* display, int displayEvent);
    // Lays out the folders of the type ("/DIOPTERS/", ".dpt"), creates the Internal folder
    // and starts watching it. Called once.
    void setFolders(const char* typeFolder, const char* extension);
    // The factory folder on the device, joined with the root; without one the Default rows
    // are not shown.
    void setDefaultFolder(const std::string& path);

    // The files the program uses besides the recent ones (the file it has loaded, as it names
    // it): an import that neither names is removed once another file is imported.
    void setFilesInUse(std::function<std::vector<std::string>()> files) { m_filesInUse = std::move(files); }
    // The file a recent entry names, for a program whose entries carry more than the file (a
    // scale class in the name); by default the entry itself. A recent entry stays while its file
    // exists and goes with it.
    void setRecentFileOf(std::function<std::string(const std::string&)> fileOf) { m_recentFileOf = std::move(fileOf); }

    // Empties the Internal folder (the folder itself stays). The view is not refreshed.
    void removeContent();

    // Acts on the events of eventIds() while the GUI shows this type; true for the events
    // that belong to the facade, whichever type is shown.
    bool handleEvent(const Notify& record);
    // The events a program subscribes to for the facade.
    std::vector<uint32_t> eventIds() const;

    // Chooses a file for the program: FileBrowserSelectionPath and FileBrowserSelectionName,
    // then the event of the name; a heading row chooses none. A file on the stick is first
    // copied into "import/". False when no favourite was there to choose: the selection is
    // then another's choice, none of this one's.
    bool applyGuiFunction(gen::FileBrowserGuiFunction function);

    // The recent list: a used file goes to the front; removal drops every entry that names
    // the same file. Both raise when no list is bound.
    void addMruEntry(const std::string& path);
    void removeMruEntry(const std::string& path);

    // Rebuilds and publishes the view: favourites, rows, selection count, flags.
    void tree();

    // Whether a file, its links resolved, lies below the Internal, Default or External folder.
    bool inBrowserFolders(const std::filesystem::path& file) const;
    // The file opened once where one of the browsers may read (folderat::openChecked): what is
    // read through it is what lies there, whatever its path comes to name. Throws
    // filesystem_error, operation_not_permitted for a file elsewhere.
    folderat::Opened openInBrowserFolders(const std::filesystem::path& file) const;

    // A row of the published list: the browser that holds it and its index there.
    struct Location {
        FileBrowserBase* browser { nullptr };
        unsigned index { 0 };
    };
    // The row FileBrowserHighlightIndex stands for; no browser when it is beyond the rows.
    Location locate();

private:
    struct Chosen {
        std::string name;
        const FileBrowserBase* browser;
    };

    // Event dispatch and its requests.
    void applyFunction();
    void applyOperation();
    void highlightEntry(const Location& at, const std::string& name);
    void setFavouriteFromRow(const Location& at);
    bool runOperation(const Location& at);
    // The text id of the reason, 0 when there is something to do.
    unsigned nothingToDo(const Location& at, gen::FileBrowserOperation operation) const;

    // The view.
    void addEntryRow(FileBrowserBase& browser, const FileBrowserBase::EntryInfo& info);
    std::string rowMarker(const FileBrowserBase& browser, int index) const;
    void updateFlags();
    bool defaultsShown() const;
    bool usbConnected() const;

    // Recent files and favourites.
    bool recentBound() const { return m_mruList && m_mruCount; }
    unsigned recentCount() const;
    std::string recentItem(unsigned i) const;
    bool sameRecentFile(const std::string& entry, const std::string& path) const;
    std::string recentFileOf(const std::string& entry) const { return m_recentFileOf ? m_recentFileOf(entry) : entry; }
    // Where a recent entry (a path as the device spells it, or a name in the Internal folder) is
    // found here.
    std::string recentPath(const std::string& entry) const;
    std::string favouriteFolder() const;
    // The favourite folder as the file system finds it here; empty without one.
    std::string favouriteFolderHere() const;
    unsigned favouriteCount() const;
    void refreshFavourites();
    void addFavouriteEntry(const std::string& text);
    void updateFavouriteDisplay();

    // Choosing files.
    std::optional<Chosen> selectedFileForUse();
    std::optional<Chosen> importExternal(const std::string& name);
    // The name of a stick's file in "import/": itself when its whole path there fits the texts
    // the programs keep it in, else shortened to a name that fits, made of its start, a hash of
    // it and, with count, a count.
    std::string importedName(const std::string& name, unsigned count = 0) const;
    // The name in folder that the stick's file name is imported under: one that no other stick
    // name's import holds (an import keeps the name it came from with it).
    std::string importName(const std::filesystem::path& folder, const std::string& name) const;
    void tidyImports(const std::filesystem::path& folder, const std::filesystem::path& kept);
    void chooseBrowserFile();
    bool chooseFavouriteFile();
    void reportFailure(const std::string& text);

    // Folders.
    void createFolder(const std::string& folder);
    bool underBrowserFolders(const std::filesystem::path& folder) const;
    void onFolderChange(const inotify_event& event);
    FileBrowserBase::ProgressCallback progressCallback();
    FileBrowserBase::ErrorCallback errorCallback();

    const gen::FileBrowserType m_type;
    gen::MemGuiLocal& m_gui;
    const gen::MemMedia& m_media;
    const gen::MemPersistent& m_persistent;

    FileBrowserStaticList m_recent;
    FileBrowserTree m_defaults;
    FileBrowserTree m_internal;
    FileBrowserTree m_external;
    FileBrowserNavigator m_favourites;
    // Declared last, so it is destroyed first and never calls back into a half-gone facade.
    FileFolderMonitor m_monitor;

    // Bound variables; null until bound.
    gen::File* m_mruList { nullptr };
    int m_mruListEvent { 0 };
    int32_t* m_mruCount { nullptr };
    int m_mruCountEvent { 0 };
    FolderText* m_favouriteFolder { nullptr };
    int m_favouriteFolderEvent { 0 };
    uint8_t* m_favouriteActive { nullptr };
    int m_favouriteActiveEvent { 0 };
    FolderText* m_favouriteDisplay { nullptr };
    int m_favouriteDisplayEvent { 0 };
    gen::File* m_favouriteList { nullptr };
    int m_favouriteListEvent { 0 };
    int32_t* m_favouriteListSize { nullptr };
    int m_favouriteListSizeEvent { 0 };

    std::function<std::vector<std::string>()> m_filesInUse;
    std::function<std::string(const std::string&)> m_recentFileOf;
    // The recent file last chosen from the favourites, until the program uses it.
    std::string m_recentFavouriteChosen;

    // Rows written during the current rebuild: counted here, since the shared size may be
    // changed by others while the rows are written.
    unsigned m_rowCount { 0 };
};
