#pragma once

// The world of a file-browser facade test: the test world (World.h) plays the settings
// manager (it creates the blocks), this process the GUI (it sets the file-browser variables
// and reads the published rows); the real event-hub routes the events; filebrowser_host
// processes own the facades.

#include "Event.h"
#include "EventPoll.h"
#include "ServerConnection.h"
#include "SetAndPost.h"
#include "TestRoot.h"
#include "World.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace facadetest {

namespace fs = std::filesystem;

using gen::FileBrowserFunction;
using gen::FileBrowserGuiFunction;
using gen::FileBrowserOperation;
using gen::FileBrowserType;

// One filebrowser_host process, with pipes to its standard input and output.
class Host {
public:
    Host(FileBrowserType type, const std::vector<std::string>& options = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    FileBrowserType type() const { return m_type; }
    // The next line of its output; empty when none came for a long while.
    std::string line();
    std::string ask(const std::string& command);
    // Closes its input, which ends it; its exit status (128 + n for signal n).
    int finish();

private:
    FileBrowserType m_type;
    pid_t m_pid { -1 };
    int m_in { -1 };
    int m_out { -1 };
    std::string m_buffer;
};

// One published row: its text and its marker.
struct Row {
    std::string text;
    std::string marker;
    bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Row& row);

class FacadeTest : public testsupport::WorldTest, public ServerConnection::EventHandler {
protected:
    // This process connects as the GUI does, subscribed to everything.
    FacadeTest()
        : WorldTest(Connection::None)
    {
    }

    // The folders of the diopter files, joined as the programs join them.
    const fs::path folder = root().folder();
    const fs::path internal = folder / "home/root/DIOPTERS";
    const fs::path defaults = folder / "usr/share/jq-6/defaults/DIOPTERS";
    const fs::path external = folder / "media/usb/KOVA/Unit/DIOPTERS";
    // The same folders as shared variables name them: the device's paths, without the root.
    const fs::path deviceInternal = "/home/root/DIOPTERS";
    const fs::path deviceDefaults = "/usr/share/jq-6/defaults/DIOPTERS";
    const fs::path deviceExternal = "/media/usb/KOVA/Unit/DIOPTERS";
    // A path here as the shared variables name it.
    std::string shared(const fs::path& here) const { return "/" + here.lexically_relative(folder).string(); }

    // The blocks the facade works on.
    gen::MemPersistent& persistent { mem<gen::MemPersistent>() };
    gen::MemSemiPersistent& semiPersistent { mem<gen::MemSemiPersistent>() };
    gen::MemGuiLocal& gui { mem<gen::MemGuiLocal>() };
    gen::MemMedia& media { mem<gen::MemMedia>() };

    void SetUp() override;
    void TearDown() override;

    // Starts a facade of the type; the diopter type is what most tests use.
    Host& start(FileBrowserType type = FileBrowserType::DiopterFiles, const std::vector<std::string>& options = {});

    // Returns once every host has handled everything sent so far and all that followed from
    // it; the records that came in meanwhile (this process's own included).
    std::vector<Notify> settle();

    // What the GUI does: set a variable (posting its event when it changes), then settle.
    template <typename T>
    std::vector<Notify> set(T& field, uint32_t id, const T& value)
    {
        setAndPost(field, Notify { id, 0, 0 }, value);
        return settle();
    }
    std::vector<Notify> setText(char* field, size_t size, uint32_t id, std::string_view text);
    // Posts a variable's event without a change, as a program announces a change in place.
    std::vector<Notify> announce(uint32_t id);

    std::vector<Notify> show(FileBrowserType type = FileBrowserType::DiopterFiles);
    std::vector<Notify> highlight(int row);
    std::vector<Notify> function(FileBrowserFunction function);
    // Highlights the row and runs the function on it.
    std::vector<Notify> on(int row, FileBrowserFunction function);
    std::vector<Notify> operation(FileBrowserOperation operation, std::string_view argument = {});
    std::vector<Notify> guiFunction(FileBrowserGuiFunction function);
    std::vector<Notify> connectUsb(bool connected = true);

    // The published rows.
    std::vector<Row> rows() const;
    std::vector<std::string> texts() const;
    // The index of the published row with this text; -1 when none has it.
    int rowOf(std::string_view text) const;
    std::vector<std::string> recentList() const;
    std::vector<std::string> favouriteList() const;
    std::string resultText() const;

    static void writeFile(const fs::path& path, std::string_view content = "data")
    {
        testsupport::writeFile(path.string(), content);
    }
    static std::string readFile(const fs::path& path) { return testsupport::readFile(path.string()); }
    static size_t count(const std::vector<Notify>& records, uint32_t id);

    void handleEvent(const Notify& record) override;

    std::vector<std::unique_ptr<Host>> hosts;
    EventPoll poll;

private:
    std::vector<Notify> m_records;
    std::set<int32_t> m_settled;
    int32_t m_round { 0 };
};

} // namespace facadetest
