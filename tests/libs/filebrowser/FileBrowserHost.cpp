// A file-owning program reduced to its file browser, for tests that play the GUI from another
// process through the real broker and blocks:
//   filebrowser_host TYPE [-r]
// TYPE is a gen::FileBrowserType value (1 to 4); -r empties the Internal folder at start.
// It binds the type's variables and keeps the protocol of a file-owning program; a file
// chosen through FileBrowserSelectionName is "used": it goes first in the recent list and
// "use PATH" is written on standard output. Commands on standard input, one a line:
//   add PATH      addMruEntry, answers "ok" or the error
//   remove PATH   removeMruEntry, the same
// A settle request {CalibAllMotor, -1, n} is answered with {CalibAllMotor, -3, n * 16 + TYPE}
// once everything sent before it, and all that followed from it, has been handled.
// "ready" is written once the subscriptions are in place; end of input or SIGTERM ends it.

#include "CallbackFunction.h"
#include "FileBrowserHelper.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "StartupContext.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

using gen::FileBrowserType;

constexpr uint32_t marker = gen::CalibAllMotor;
enum MarkerKind : int32_t { SettleRequest = -1, Relay = -2, Settled = -3, Subscribed = -4 };

// In the order of opening.
constexpr gen::BlockInfo programBlocks[] {
    gen::blockInfo<gen::MemPersistent>(),
    gen::blockInfo<gen::MemSemiPersistent>(),
    gen::blockInfo<gen::MemGuiLocal>(),
    gen::blockInfo<gen::MemMedia>(),
};

// Binds the variables of one type and lays out its folders, as its program does at start.
void setUpType(FileBrowserHelper& browser, FileBrowserType type, const gen::BlockSet& blocks)
{
    gen::MemPersistent& p = blocks.get<gen::MemPersistent>();
    gen::MemSemiPersistent& s = blocks.get<gen::MemSemiPersistent>();
    gen::MemGuiLocal& g = blocks.get<gen::MemGuiLocal>();
    const auto favourites = [&](FileBrowserHelper::FolderText* folder, int folderEvent, uint8_t* active,
                                int activeEvent, FileBrowserHelper::FolderText* display, int displayEvent) {
        browser.setFavourites(folder, folderEvent, active, activeEvent, g.FileBrowserFavouriteList,
                              gen::VarFileBrowserFavouriteListChanged, &g.FileBrowserFavouriteListSize,
                              gen::VarFileBrowserFavouriteListSizeChanged, display, displayEvent);
    };
    const auto defaults = [&](const char* folder) {
        browser.setDefaultFolder(std::string(gen::paths::defaultsFolder) + folder);
    };
    switch (type) {
    case FileBrowserType::LensFiles:
        browser.setMruList(s.MruLensFileList, gen::VarMruLensFileListChanged, &s.MruLensFileListSize,
                           gen::VarMruLensFileListSizeChanged);
        favourites(&p.LensFileFavouriteFolder, gen::VarLensFileFavouriteFolderChanged, &p.LensFileFavouriteActive,
                   gen::VarLensFileFavouriteActiveChanged, &g.LensFileFavouriteFolderDisplay,
                   gen::VarLensFileFavouriteFolderDisplayChanged);
        browser.setFolders(gen::paths::lensFolder, gen::paths::lensTableExtension);
        defaults(gen::paths::lensFolder);
        break;
    case FileBrowserType::CustomRingFiles:
        browser.setMruList(s.MruCustomRingFileList, gen::VarMruCustomRingFileListChanged,
                           &s.MruCustomRingFileListSize, gen::VarMruCustomRingFileListSizeChanged);
        favourites(&p.CustomRingFavouriteFolder, gen::VarCustomRingFavouriteFolderChanged,
                   &p.CustomRingFavouriteActive, gen::VarCustomRingFavouriteActiveChanged,
                   &g.CustomRingFavouriteFolderDisplay, gen::VarCustomRingFavouriteFolderDisplayChanged);
        browser.setFolders(gen::paths::ringFolder, gen::paths::ringExtension);
        defaults(gen::paths::ringFolder);
        break;
    case FileBrowserType::UserSetupFiles:
        browser.setMruList(s.MruUserSetupFileList, gen::VarMruUserSetupFileListChanged, &s.MruUserSetupFileListSize,
                           gen::VarMruUserSetupFileListSizeChanged);
        favourites(&s.UserSetupFavouriteFolder, gen::VarUserSetupFavouriteFolderChanged,
                   &s.UserSetupFavouriteActive, gen::VarUserSetupFavouriteActiveChanged,
                   &g.UserSetupFavouriteFolderDisplay, gen::VarUserSetupFavouriteFolderDisplayChanged);
        browser.setFolders(gen::paths::setupFolder, gen::paths::setupExtension);
        break;
    default:
        browser.setMruList(s.MruDiopterFileList, gen::VarMruDiopterFileListChanged, &s.MruDiopterFileListSize,
                           gen::VarMruDiopterFileListSizeChanged);
        favourites(&p.DiopterFavouriteFolder, gen::VarDiopterFavouriteFolderChanged, &p.DiopterFavouriteActive,
                   gen::VarDiopterFavouriteActiveChanged, &g.DiopterFavouriteFolderDisplay,
                   gen::VarDiopterFavouriteFolderDisplayChanged);
        browser.setFolders(gen::paths::diopterFolder, gen::paths::diopterExtension);
        defaults(gen::paths::diopterFolder);
        break;
    }
}

class Host final : public ServerConnection::EventHandler {
public:
    Host(const gen::BlockSet& blocks, FileBrowserType type, bool removeContent)
        : m_type(type)
        , m_gui(blocks.get<gen::MemGuiLocal>())
        , m_browser(*getEventPoll(), type, blocks)
    {
        setUpType(m_browser, type, blocks);
        if (removeContent)
            m_browser.removeContent();
        m_inputWatch = getEventPoll()->add(STDIN_FILENO, &m_input, EPOLLIN);
    }

    // Returns once the broker has taken the subscriptions: they travel ahead of the marker.
    void subscribe()
    {
        ServerConnection& connection = *getServerConnection();
        std::vector<uint32_t> ids = m_browser.eventIds();
        // The program's own events, the settle marker, and the refreshes, which are seen as work.
        ids.insert(ids.end(), { gen::VarFileBrowserGuiFunctionChanged, gen::VarFileBrowserSelectionNameChanged,
                                marker, gen::VarFileBrowserEntryListChanged, gen::VarFileBrowserEntryListSizeChanged });
        for (uint32_t id : ids)
            connection.subscribe(Notify { id, 0, 0 });
        post(marker, Subscribed, tag(0));
        while (!m_subscribed)
            getEventPoll()->wait(-1);
    }

    bool finished() const { return m_finished; }

    // After each turn of the loop: the settle relay goes round until a turn brings nothing new.
    void endOfTurn()
    {
        if (m_round < 0 || m_relayOut)
            return;
        if (!m_activity && getEventPoll()->wait(0) == EventPoll::Handled)
            m_activity = true;
        if (m_activity) {
            m_activity = false;
            m_relayOut = true;
            post(marker, Relay, tag(m_round));
        } else {
            post(marker, Settled, tag(m_round));
            m_round = -1;
        }
    }

    void handleEvent(const Notify& record) override
    {
        if (record.id == marker) {
            onMarker(record);
            return;
        }
        m_activity = true;
        const bool handled = m_browser.handleEvent(record);
        gen::MemGuiLocal& g = m_gui;
        const bool shown = g.FileBrowserType == m_type;
        switch (record.id) {
        case gen::VarFileBrowserGuiFunctionChanged:
            if (shown) {
                m_browser.applyGuiFunction(g.FileBrowserGuiFunction);
                setAndPost(g.FileBrowserGuiFunction, Notify { gen::VarFileBrowserGuiFunctionChanged, 0, 0 },
                           gen::FileBrowserGuiFunction::NoFunction);
            }
            break;
        case gen::VarFileBrowserSelectionNameChanged:
            if (shown && g.FileBrowserSelectionName[0] != '\0')
                use();
            break;
        case gen::VarFileBrowserEntryListChanged:
        case gen::VarFileBrowserEntryListSizeChanged:
            break;
        default:
            if (!handled)
                LOG(Warn, "Unhandled event %s", eventName(record));
            break;
        }
    }

private:
    int32_t tag(int32_t round) const { return round * 16 + int32_t(m_type); }

    void onMarker(const Notify& record)
    {
        if (record.a == SettleRequest) {
            m_round = record.b;
            m_activity = true; // at least one relay, for what the request's sender posted before
        } else if (record.a == Relay && record.b == tag(m_round)) {
            m_relayOut = false;
        } else if (record.a == Subscribed && record.b == tag(0)) {
            m_subscribed = true;
        }
    }

    // What a program does with a chosen file: the name joined to the folder, an absolute name
    // standing alone.
    void use()
    {
        gen::MemGuiLocal& g = m_gui;
        const std::filesystem::path file = std::filesystem::path(sharedtext::read(g.FileBrowserSelectionPath))
            / sharedtext::read(g.FileBrowserSelectionName);
        m_browser.addMruEntry(file.string());
        std::cout << "use " << file.string() << std::endl;
        setAndPost(g.FileBrowserSelectionName, Notify { gen::VarFileBrowserSelectionNameChanged, 0, 0 }, "");
    }

    void onInput(uint32_t)
    {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_finished = true;
            return;
        }
        m_pending.append(chunk, size_t(n));
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            const std::string line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            command(line);
        }
    }

    void command(const std::string& line)
    {
        const size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        try {
            if (name == "add")
                m_browser.addMruEntry(argument);
            else if (name == "remove")
                m_browser.removeMruEntry(argument);
            else
                throw std::runtime_error("unknown command " + name);
            std::cout << "ok" << std::endl;
        } catch (const std::runtime_error& error) {
            std::cout << error.what() << std::endl;
        }
    }

    const FileBrowserType m_type;
    gen::MemGuiLocal& m_gui;
    FileBrowserHelper m_browser;
    EventPoll::CallbackFunction m_input { [this](uint32_t kind) { onInput(kind); } };
    EventPoll::Watch m_inputWatch;
    std::string m_pending;
    bool m_finished { false };
    bool m_subscribed { false };
    int32_t m_round { -1 };
    bool m_relayOut { false };
    bool m_activity { false };
};

} // namespace

int main(int argc, char** argv)
{
    const int type = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool removeContent = argc > 2 && std::strcmp(argv[2], "-r") == 0;
    if (type < 1 || type > 4) {
        std::cerr << "Usage: " << argv[0] << " TYPE [-r]\n";
        return 1;
    }
    try {
        StartupPlan plan;
        plan.blocks = programBlocks;
        Host host(runStartup(plan), FileBrowserType(type), removeContent);
        getServerConnection()->handler = &host;
        host.subscribe();
        std::cout << "ready" << std::endl;
        while (!host.finished() && getEventPoll()->wait(-1) != EventPoll::Quit)
            host.endOfTurn();
        getServerConnection()->handler = nullptr;
    } catch (const std::exception& error) {
        // Logged where it was raised.
        std::cout << "failed: " << error.what() << std::endl;
        return 1;
    }
    closeServerConnection();
    return 0;
}
