// Log export and cleanup by the real program with stand-ins of log-bundle and the system
// logger's init script: the export folder on the stick, the script's verdict, the refusals,
// and the cleanup by age of the files directly in the root's /var/log.

#include "HubWorld.h"
#include "NameSwapper.h"

#include "gen/EventIds.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace phtest {
namespace {

using namespace gen;
namespace fs = std::filesystem;

class LogFilesTest : public HubWorld {
protected:
    bool exported(CommandResult result)
    {
        set(hw.ExportLogFiles, VarExportLogFilesChanged, 1);
        return eventually([&] { return hw.ExportLogFiles == 0 && gui.LastCommandResult == result; });
    }
    // A log file whose last change lies `days` back.
    void logFile(const std::string& name, double days)
    {
        const std::string path = root().path("/var/log/" + name);
        testsupport::writeFile(path, "a line\n");
        const time_t when = ::time(nullptr) - time_t(days * 86400);
        const timespec times[2] = { { when, 0 }, { when, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    bool logExists(const std::string& name) const { return fs::exists(root().path("/var/log/" + name)); }

    MemMedia& media { mem<MemMedia>() };
    // The program with a stick in, for the unit "Unit-7"; the exporter's stand-in writes a
    // file into the folder it is given.
    void startWithStick()
    {
        placeStub("/usr/bin/log-bundle.py", "echo bundle > \"$1/bundle.txt\"");
        startProgram();
        sharedtext::write(persistent.ProductName, "Unit-7");
        media.UsbState = UsbState::Connected;
    }
};

TEST_F(LogFilesTest, AnExportRunsTheScriptOnTheFolderItMadeOnTheStick)
{
    // The script is given the folder as the program opened it: what it writes there lands in
    // the stick's folder.
    startWithStick();
    const std::string folder = root().path("/media/usb/KOVA/Unit-7/LOG/");
    ASSERT_TRUE(exported(CommandResult::Success));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(testsupport::readFile(folder + "bundle.txt"), "bundle\n");
    EXPECT_EQ(stubArgs("log-bundle.py").rfind("/proc/", 0), 0u) << stubArgs("log-bundle.py");

    placeStub("/usr/bin/log-bundle.py", "exit 1");
    ASSERT_TRUE(exported(CommandResult::Failure));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(stubArgs("log-bundle.py").rfind("/proc/", 0), 0u) << stubArgs("log-bundle.py");

    // A folder name that is not one plain name never reaches the script.
    placeStub("/usr/bin/log-bundle.py");
    for (const char* name : { "../../etc", "a/b", ".." }) {
        sharedtext::write(persistent.ProductName, name);
        ASSERT_TRUE(exported(CommandResult::Failure)) << name;
        EXPECT_EQ(sharedtext::read(gui.LastCommandResultText).rfind("Could not create folder for log files:\n", 0), 0u);
    }
    EXPECT_EQ(stubArgs("log-bundle.py"), "");
}

// A folder of the export path on the stick that is a link to one of the unit's folders, or is
// swapped for one while exports run, never has the export written off the stick.
TEST_F(LogFilesTest, AnExportIsWrittenOnTheStickOnlyWhereverItsFoldersLead)
{
    startWithStick();
    const fs::path unit = root().path("/home/root/out");
    const fs::path stick = root().path("/media/usb");
    fs::create_directories(unit);
    for (const char* linked : { "KOVA", "KOVA/Unit-7", "KOVA/Unit-7/LOG" }) {
        SCOPED_TRACE(linked);
        fs::remove_all(stick / "KOVA");
        fs::create_directories((stick / linked).parent_path());
        fs::create_directory_symlink(unit, stick / linked);
        ASSERT_TRUE(exported(CommandResult::Failure));
        EXPECT_EQ(sharedtext::read(gui.LastCommandResultText).rfind("Could not create folder for log files:\n", 0), 0u);
        EXPECT_TRUE(fs::is_empty(unit));
    }
    EXPECT_EQ(stubArgs("log-bundle.py"), "");

    fs::remove_all(stick / "KOVA");
    const fs::path folder = stick / "KOVA/Unit-7/LOG";
    fs::create_directories(folder);
    fs::create_directory_symlink(unit, stick / "KOVA/Unit-7/.spare");
    int written = 0;
    {
        const testsupport::NameSwapper swapper(folder, stick / "KOVA/Unit-7/.spare");
        for (int round = 0; round < 40; ++round) {
            set(hw.ExportLogFiles, VarExportLogFilesChanged, 1);
            ASSERT_TRUE(eventually([&] { return hw.ExportLogFiles == 0; }));
            written += gui.LastCommandResult == CommandResult::Success;
            ASSERT_TRUE(fs::is_empty(unit)) << "round " << round;
        }
    }
    EXPECT_GT(written, 0);
    EXPECT_EQ(testsupport::readFile((folder / "bundle.txt").string()), "bundle\n");
}

// A failed export tells the user and the log why: the exporter's own last words (its standard
// error too), else how it ended.
TEST_F(LogFilesTest, AFailedExportShowsAndLogsTheReason)
{
    struct Case {
        const char* name;
        const char* ending;   // of the exporter's stand-in
        const char* reason;
    };
    const Case cases[] = {
        { "its error output", "echo copying; echo 'cp: hu.log: No space left on device' >&2; exit 1",
          "copying\ncp: hu.log: No space left on device" },
        { "the last three lines", "printf 'a\\nb\\n\\nc\\nd  \\n' >&2; exit 2", "b\nc\nd" },
        { "nothing said", "exit 3", "log-bundle.py ended with status 3" },
        { "killed", "kill -9 $$", "log-bundle.py was ended by signal 9" },
    };
    startProgram();
    sharedtext::write(persistent.ProductName, "Unit-7");
    media.UsbState = UsbState::Connected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        placeStub("/usr/bin/log-bundle.py", c.ending);
        ASSERT_TRUE(exported(CommandResult::Failure));
        const std::string text = std::string("Could not export log files:\n") + c.reason;
        EXPECT_EQ(sharedtext::read(gui.LastCommandResultText), text);
        // The log takes a record a line.
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            waitForLog(line);
    }
    // A success leaves its words in the log.
    placeStub("/usr/bin/log-bundle.py", "echo 'exported 3 files'");
    ASSERT_TRUE(exported(CommandResult::Success));
    waitForLog("log-bundle.py: exported 3 files");
}

TEST_F(LogFilesTest, WithoutAStickTheExportIsRefusedAndTakenBack)
{
    placeStub("/usr/bin/log-bundle.py");
    startProgram();
    media.UsbState = UsbState::NotConnected;
    set(hw.ExportLogFiles, VarExportLogFilesChanged, 1);
    EXPECT_TRUE(eventually([&] { return hw.ExportLogFiles == 0; }));
    waitForLog("Could not export log files, as there is no USB pen drive connected.");
    EXPECT_EQ(stubArgs("log-bundle.py"), "");
}

TEST_F(LogFilesTest, CleanupRemovesOldFilesDirectlyInTheLogFolderAndRestartsTheLoggerOncePerRequest)
{
    placeStub("/etc/init.d/syslog");
    startProgram();
    logFile("fresh.log", 0);
    logFile("two-days.log", 2);
    logFile("eight-days.log", 8);
    logFile("old/inner.log", 30);
    // A link counts by the file it points to.
    fs::create_symlink(root().path("/var/log/fresh.log"), root().path("/var/log/link.log"));

    set(service.RemoveLogFiles, VarRemoveLogFilesChanged, RemoveLogCmd::OlderThan1Week);
    ASSERT_TRUE(eventually([&] { return service.RemoveLogFiles == RemoveLogCmd::None; }));
    EXPECT_TRUE(logExists("fresh.log"));
    EXPECT_TRUE(logExists("two-days.log"));
    EXPECT_FALSE(logExists("eight-days.log"));
    EXPECT_TRUE(fs::is_symlink(root().path("/var/log/link.log")));
    EXPECT_EQ(stubArgs("syslog"), "restart\n--\n");

    set(service.RemoveLogFiles, VarRemoveLogFilesChanged, RemoveLogCmd::All);
    ASSERT_TRUE(eventually([&] { return service.RemoveLogFiles == RemoveLogCmd::None; }));
    EXPECT_FALSE(logExists("fresh.log"));
    EXPECT_FALSE(logExists("two-days.log"));
    EXPECT_FALSE(fs::is_symlink(root().path("/var/log/link.log")));
    EXPECT_TRUE(logExists("old/inner.log"));
    // The request's own reset, and a 0 from anyone else, restart nothing.
    settle();
    EXPECT_EQ(stubArgs("syslog"), "restart\n--\nrestart\n--\n");
}

} // namespace
} // namespace phtest
