// User setups as the GUI drives them: a proposed time-stamped name, saving, the answer for a
// name that is taken, overwriting, listing in the setup browser and loading; and the factory
// reset, requested through the GUI and completed by a start with -r.

#include "KeeperHarness.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace keepertest;
namespace fs = std::filesystem;

namespace {

const std::string setupsFolder = "/home/root/SETUPS/";

template <size_t N>
std::string textOf(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The test in the GUI's place.
class SetupGui {
public:
    explicit SetupGui(Client& client)
        : setups(client.block<gen::MemUserSetups>())
        , gui(client.block<gen::MemGuiLocal>())
        , device(client.block<gen::MemDeviceState>())
        , persistent(client.block<gen::MemPersistent>())
    {
    }

    void language(gen::Language value)
    {
        setAndPost(persistent.Language, { gen::VarLanguageChanged, 0, 0 }, value);
    }

    void brightness(int value)
    {
        setAndPost(persistent.KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, value);
    }

    // A save request, answered once the request flag is down again.
    void save(const char* name)
    {
        setAndPost(setups.UserSetupSave, { gen::VarUserSetupSaveChanged, 0, 0 }, name);
        setAndPost(setups.UserSetupFileCheckDone, { gen::VarUserSetupFileCheckDoneChanged, 0, 0 }, uint8_t(0));
        setAndPost(setups.UserSetupAcceptSaveFileName, { gen::VarUserSetupAcceptSaveFileNameChanged, 0, 0 }, uint8_t(1));
        EXPECT_TRUE(waitUntil([this] { return setups.UserSetupAcceptSaveFileName == 0; })) << keeperLog();
        EXPECT_EQ(setups.UserSetupFileCheckDone, 1);
    }

    void overwrite(const char* name)
    {
        setAndPost(setups.UserSetupSave, { gen::VarUserSetupSaveChanged, 0, 0 }, name);
        setAndPost(setups.UserSetupOverwriteFile, { gen::VarUserSetupOverwriteFileChanged, 0, 0 }, uint8_t(1));
        EXPECT_TRUE(waitUntil([this] { return setups.UserSetupOverwriteFile == 0; })) << keeperLog();
    }

    // The setup browser on screen, its Internal folder open.
    void showSetups()
    {
        setAndPost(gui.FileBrowserType, { gen::VarFileBrowserTypeChanged, 0, 0 }, gen::FileBrowserType::UserSetupFiles);
        const int internal = listed("▸Internal");
        ASSERT_GE(internal, 0) << keeperLog();
        on(internal, gen::FileBrowserFunction::ExpandCurrent);
    }

    void on(int row, gen::FileBrowserFunction function)
    {
        setAndPost(gui.FileBrowserHighlightIndex, { gen::VarFileBrowserHighlightIndexChanged, 0, 0 }, row);
        setAndPost(gui.FileBrowserFunction, { gen::VarFileBrowserFunctionChanged, 0, 0 }, function);
        ASSERT_TRUE(waitUntil([this] { return gui.FileBrowserFunction == gen::FileBrowserFunction::NoFunction; }));
    }

    // The row of the text as the list shows it now; -1 also while the settings manager lists
    // the rows anew, which it does after every change of the recent setups.
    int rowOf(const std::string& text) const
    {
        for (int32_t i = 0; i < gui.FileBrowserEntryListSize && i < 256; ++i) {
            if (textOf(gui.FileBrowserEntryList[i].FileBrowserName) == text)
                return int(i);
        }
        return -1;
    }

    // The row of the text once it is listed; -1 when it never is.
    int listed(const std::string& text) const
    {
        int at = -1;
        waitUntil([&] { return (at = rowOf(text)) >= 0; });
        return at;
    }

    // No result and no text: what comes next is the result of what the test asks next.
    void clearResult()
    {
        setAndPost(gui.LastCommandResult, { gen::VarLastCommandResultChanged, 0, 0 }, gen::CommandResult::NoResult);
        setAndPost(gui.LastCommandResultText, { gen::VarLastCommandResultTextChanged, 0, 0 }, "");
    }

    // Chooses the row as the GUI does: the request handled, the file the settings manager took.
    std::string choose(int row)
    {
        setAndPost(gui.FileBrowserHighlightIndex, { gen::VarFileBrowserHighlightIndexChanged, 0, 0 }, row);
        setAndPost(gui.FileBrowserGuiFunction, { gen::VarFileBrowserGuiFunctionChanged, 0, 0 },
                   gen::FileBrowserGuiFunction::SetBrowserFileName);
        EXPECT_TRUE(waitUntil([this] { return gui.FileBrowserGuiFunction == gen::FileBrowserGuiFunction::NoFunction; }))
            << keeperLog();
        return textOf(gui.FileBrowserSelectionName);
    }

    // Chooses the row's file; the result once the request is handled. The row ("┣odd.stp",
    // "┣▹folder.stp") names the file it stands for.
    std::string load(const std::string& row)
    {
        const int at = listed(row);
        EXPECT_GE(at, 0) << row << keeperLog();
        clearResult();
        EXPECT_EQ(choose(at), fileOfRow(row));
        EXPECT_TRUE(waitUntil([this] { return gui.LastCommandResult != gen::CommandResult::NoResult; })) << keeperLog();
        static const char* const results[] = { "NoResult", "InProgress", "Success", "Failure" };
        return results[unsigned(gui.LastCommandResult) & 3];
    }

    // The file name of a row of the Internal folder: its text without the tree marks.
    static std::string fileOfRow(std::string row)
    {
        for (bool marked = true; marked;) {
            marked = false;
            for (const std::string mark : { "┃", "┣", "▹", "▸" }) {
                if (row.rfind(mark, 0) == 0) {
                    row.erase(0, mark.size());
                    marked = true;
                }
            }
        }
        return row;
    }

    gen::MemUserSetups& setups;
    gen::MemGuiLocal& gui;
    gen::MemDeviceState& device;
    gen::MemPersistent& persistent;
};

std::string setupFile(const std::string& name)
{
    return readFile(rooted(setupsFolder + name + ".stp"));
}

std::string listing(const std::string& folder)
{
    std::string names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        names += entry.path().string() + "\n";
    return names;
}

// The recent setups' file names, newest first, each in the setups folder as the device names it.
std::vector<std::string> recentSetups(Client& client)
{
    const gen::MemSemiPersistent& semi = client.block<gen::MemSemiPersistent>();
    std::vector<std::string> names;
    for (int32_t k = 0; k < semi.MruUserSetupFileListSize && k < 10; ++k) {
        const std::string path = textOf(semi.MruUserSetupFileList[k].FileName);
        names.push_back(path.rfind(setupsFolder, 0) == 0 ? path.substr(setupsFolder.size()) : path);
    }
    return names;
}

std::string localStamp(std::time_t at)
{
    std::tm local {};
    localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%y%m%d_%H%M", &local);
    return text;
}

} // namespace

TEST_F(KeeperTest, ANewSetupGetsATimeStampedName)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    const std::time_t before = std::time(nullptr);
    setAndPost(gui.setups.UserSetupAddNew, { gen::VarUserSetupAddNewChanged, 0, 0 }, uint8_t(1));
    // The request goes down first, then the name comes.
    ASSERT_TRUE(waitUntil([&] { return gui.setups.UserSetupAddNew == 0 && gui.setups.UserSetupSave[0] != 0; }))
        << keeperLog();
    const std::time_t after = std::time(nullptr);
    const std::string name = textOf(gui.setups.UserSetupSave);
    EXPECT_TRUE(name == localStamp(before) || name == localStamp(after)) << name;
    EXPECT_EQ(name.size(), 11u);
}

TEST_F(KeeperTest, ASetupIsSavedOverwrittenOnlyOnRequestAndLoaded)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    gui.brightness(2);
    ASSERT_TRUE(waitUntil([] { return inLog("KnobBrightness changed to 2"); }));
    gui.save("Studio A");
    EXPECT_NE(setupFile("Studio A").find("\n\"KnobBrightness\": 2,\n"), std::string::npos) << keeperLog();
    EXPECT_EQ(textOf(gui.setups.UserSetupSave), "");
    EXPECT_EQ(gui.device.FileAlreadyExists, 0);

    // A name that is taken: the file stays as it is until overwriting is asked for.
    gui.brightness(8);
    gui.save("Studio A");
    EXPECT_EQ(gui.device.FileAlreadyExists, 1);
    EXPECT_EQ(textOf(gui.setups.UserSetupSave), "Studio A");
    EXPECT_NE(setupFile("Studio A").find("\n\"KnobBrightness\": 2,\n"), std::string::npos);
    gui.overwrite("Studio A");
    EXPECT_NE(setupFile("Studio A").find("\n\"KnobBrightness\": 8,\n"), std::string::npos);
    EXPECT_EQ(textOf(gui.setups.UserSetupSave), "");

    // Each setup saved or overwritten is the first of the recent ones, once, and the
    // favourites (the recent setups while no favourite folder is set) show them at once.
    gui.save("Studio B");
    EXPECT_EQ(recentSetups(client), (std::vector<std::string> { "Studio B.stp", "Studio A.stp" }));
    gui.overwrite("Studio A");
    EXPECT_EQ(recentSetups(client), (std::vector<std::string> { "Studio A.stp", "Studio B.stp" }));
    gui.showSetups();
    ASSERT_TRUE(waitUntil([&] { return gui.gui.FileBrowserFavouriteListSize == 2; })) << keeperLog();
    EXPECT_EQ(textOf(gui.gui.FileBrowserFavouriteList[0].FileName), setupsFolder + "Studio A.stp");

    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣Studio A.stp") >= 0; })) << keeperLog();

    // Loading makes the setup the current settings at once, and the first recent setup.
    gui.brightness(5);
    ASSERT_TRUE(waitUntil([] { return readFile(rooted(currentFile)).find("\"KnobBrightness\": 5,") != std::string::npos; }));
    EXPECT_EQ(gui.load("┣Studio A.stp"), "Success");
    EXPECT_EQ(client.text("KnobBrightness"), "8");
    EXPECT_NE(readFile(rooted(currentFile)).find("\n\"KnobBrightness\": 8,\n"), std::string::npos);
    // The recent list names the device's path: a settings file holds no root of a run.
    EXPECT_EQ(recentSetups(client), (std::vector<std::string> { "Studio A.stp", "Studio B.stp" }));

    // The function set back to nothing loads nothing again: a later change stays. Records
    // arrive in order, so once the change after it is seen, the event has been handled.
    gui.brightness(1);
    post(gen::VarFileBrowserGuiFunctionChanged, 0, 0);
    setAndPost(gui.persistent.KnobLock, { gen::VarKnobLockChanged, 0, 0 }, uint8_t(1));
    ASSERT_TRUE(waitUntil([] { return inLog("KnobLock changed to true"); })) << keeperLog();
    EXPECT_EQ(client.text("KnobBrightness"), "1");
}

// Neither is a save: both requests are answered as failures, with the reason.
TEST_F(KeeperTest, NamesThatAreNoFileNameWriteNothing)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    const struct {
        const char* name;
        const char* keptBySave; // the name after a save request
        const char* reason;
    } cases[] = { { "", "", "The user setup was not saved: it has no name." },
                  { "../escape", "../escape", "The user setup was not saved: ../escape is no file name." },
                  { "a/b", "a/b", "The user setup was not saved: a/b is no file name." },
                  // Only dots, or a dot first: a hidden file ("...stp") the setups list never shows.
                  { ".", ".", "The user setup was not saved: . is no file name." },
                  { "..", "..", "The user setup was not saved: .. is no file name." },
                  // A hidden name as well: ".x.stp".
                  { ".x", ".x", "The user setup was not saved: .x is no file name." } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const bool overwriting : { false, true }) {
            gui.clearResult();
            if (overwriting) {
                gui.overwrite(row.name);
                EXPECT_EQ(textOf(gui.setups.UserSetupSave), "");
            } else {
                gui.save(row.name);
                EXPECT_EQ(textOf(gui.setups.UserSetupSave), row.keptBySave);
            }
            EXPECT_EQ(client.text("LastCommandResult"), "Failure");
            EXPECT_EQ(client.text("LastCommandResultText"), row.reason);
        }
    }
    EXPECT_TRUE(fs::is_empty(rooted(setupsFolder)));
    EXPECT_FALSE(fs::exists(rooted("/home/root/escape.stp")));
}

// A write that fails is told with its reason.
TEST_F(KeeperTest, ASetupThatCannotBeWrittenIsAFailureWithItsReason)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    fs::create_directories(rooted(setupsFolder + "full.stp/inside"));
    gui.overwrite("full");
    EXPECT_EQ(client.text("LastCommandResult"), "Failure");
    EXPECT_EQ(client.text("LastCommandResultText"), "Could not save user setup full: Read or write error.");
}

// A setup that cannot be used leaves the current settings as they are and says so.
TEST_F(KeeperTest, ASetupThatCannotBeLoadedIsAFailure)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    gui.brightness(3);
    gui.save("kept");
    const std::string broken = "{\n\"KnobBrightness\": 9,\n\"KnobLock\" true\n}";
    writeFile(rooted(setupsFolder + "broken.stp"), broken);
    gui.showSetups();
    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣broken.stp") >= 0; }));
    const std::string current = readFile(rooted(currentFile));

    EXPECT_EQ(gui.load("┣broken.stp"), "Failure");
    EXPECT_TRUE(inLog("JSON parse error at " + std::to_string(broken.find("true")))) << keeperLog();
    EXPECT_EQ(client.text("KnobBrightness"), "3");
    EXPECT_NE(client.text("LastCommandResultText").find("broken"), std::string::npos);

    // Not a file at all.
    fs::create_directories(rooted(setupsFolder + "folder.stp"));
    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣▹folder.stp") >= 0; })) << keeperLog();
    EXPECT_EQ(gui.load("┣▹folder.stp"), "Failure");
    EXPECT_EQ(client.text("FileNotFound"), "true");
    EXPECT_TRUE(inLog("Could not open settings file: " + rooted(setupsFolder + "folder.stp"))) << keeperLog();

    EXPECT_EQ(readFile(rooted(currentFile)), current);
    // Only the setup saved is a recent one.
    EXPECT_EQ(recentSetups(client), std::vector<std::string> { "kept.stp" });
}

// A setup (as a client of the app interface may store one) whose values lie out of their
// limits: the rest is loaded, and the user is told which values were not taken.
TEST_F(KeeperTest, ASetupWithValuesOutOfRangeNamesThemToTheUser)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    gui.brightness(3);
    const std::string circle = client.text("CircleofConfusion");
    writeFile(rooted(setupsFolder + "odd.stp"),
              "{\n\"KnobBrightness\": 5,\n\"CircleofConfusion\": 1e38,\n\"ButtonBrightness\": 99\n}");
    writeFile(rooted(setupsFolder + "fine.stp"), "{\n\"KnobBrightness\": 4\n}");
    gui.showSetups();
    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣odd.stp") >= 0 && gui.rowOf("┣fine.stp") >= 0; })) << keeperLog();

    EXPECT_EQ(gui.load("┣odd.stp"), "Failure");
    EXPECT_EQ(client.text("LastCommandResultText"),
              "User setup odd.stp loaded; out of range, not taken: CircleofConfusion, ButtonBrightness.");
    EXPECT_EQ(client.text("KnobBrightness"), "5");
    EXPECT_EQ(client.text("CircleofConfusion"), circle);
    EXPECT_TRUE(inLog("The value of variable: CircleofConfusion is out of range!")) << keeperLog();
    // A setup whose every value is taken is a success as before.
    EXPECT_EQ(gui.load("┣fine.stp"), "Success");
    EXPECT_EQ(client.text("KnobBrightness"), "4");
}

// A favourite chosen where the list holds none (no recent setup yet) chooses nothing: what another
// browser chose last (a lens file in the lens folder) is no user setup and is not loaded.
TEST_F(KeeperTest, AFavouriteChosenFromAnEmptyListLoadsNothing)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    // A setup there that was never saved nor loaded here: no recent one.
    writeFile(rooted(setupsFolder + "kept.stp"), "{\n}");
    gui.showSetups();
    ASSERT_EQ(gui.gui.FileBrowserFavouriteListSize, 0);
    const std::string lensFolder = "/home/root/MVR/import/";
    writeFile(rooted(lensFolder + "ZOOM.tab"), "no settings");
    setAndPost(gui.gui.FileBrowserSelectionPath, { gen::VarFileBrowserSelectionPathChanged, 0, 0 }, lensFolder.c_str());
    setAndPost(gui.gui.FileBrowserSelectionName, { gen::VarFileBrowserSelectionNameChanged, 0, 0 }, "ZOOM.tab");
    setAndPost(gui.gui.LastCommandResult, { gen::VarLastCommandResultChanged, 0, 0 }, gen::CommandResult::NoResult);

    setAndPost(gui.gui.FileBrowserGuiFunction, { gen::VarFileBrowserGuiFunctionChanged, 0, 0 },
               gen::FileBrowserGuiFunction::SetFavouriteFileName);
    ASSERT_TRUE(waitUntil([&] { return gui.gui.FileBrowserGuiFunction == gen::FileBrowserGuiFunction::NoFunction; }))
        << keeperLog();
    EXPECT_FALSE(inLog("ZOOM.tab")) << keeperLog();
    EXPECT_EQ(gui.gui.LastCommandResult, gen::CommandResult::NoResult);
}

// A heading is no setup: chosen for use it loads nothing, not even a file of the setups folder
// that bears its name.
TEST_F(KeeperTest, AHeadingChosenForUseLoadsNothing)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    gui.brightness(3);
    writeFile(rooted(setupsFolder + "kept.stp"), "{\n}");
    for (const char* name : { "Recent", "Internal" })
        writeFile(rooted(setupsFolder + name), "{\n\"KnobBrightness\": 9\n}");
    gui.showSetups();
    for (const char* heading : { "▹Recent", "▸Internal" }) {
        SCOPED_TRACE(heading);
        const int at = gui.listed(heading);
        ASSERT_GE(at, 0) << keeperLog();
        gui.clearResult();
        EXPECT_EQ(gui.choose(at), "");
        EXPECT_EQ(client.text("LastCommandResult"), "NoResult") << client.text("LastCommandResultText");
        EXPECT_EQ(client.text("KnobBrightness"), "3");
    }
    EXPECT_FALSE(inLog(setupsFolder + "Recent")) << keeperLog();
    EXPECT_FALSE(inLog(setupsFolder + "Internal")) << keeperLog();
}

// Every result of a user setup reads in the user's language, as ring and lens refusals do.
TEST_F(KeeperTest, SetupResultsReadInTheUsersLanguage)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    fs::create_directories(rooted(setupsFolder + "full.stp/inside"));
    ASSERT_EQ(mkfifo(rooted(setupsFolder + "pipe.stp").c_str(), 0644), 0);
    writeFile(rooted(setupsFolder + "huge.stp"), "{\n\"KnobBrightness\": 9\n}" + std::string(256 * 1024, ' '));
    writeFile(rooted(setupsFolder + "odd.stp"), "{\n\"KnobBrightness\": 5,\n\"ButtonBrightness\": 99\n}");
    writeFile(rooted(setupsFolder + "broken.stp"), "{\n\"KnobBrightness\": 9,\n\"KnobLock\" true\n}");
    gui.showSetups();
    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣pipe.stp") >= 0 && gui.rowOf("┣odd.stp") >= 0; })) << keeperLog();
    const struct {
        const char* what;
        std::function<void()> act;
        const char* german;
        const char* chinese;
    } cases[] = {
        { "no name", [&] { gui.save(""); }, "Die Benutzereinstellung wurde nicht gespeichert: Sie hat keinen Namen.",
          "未保存用户设置：没有名称。" },
        { "no file name", [&] { gui.overwrite("a/b"); },
          "Die Benutzereinstellung wurde nicht gespeichert: a/b ist kein Dateiname.", "未保存用户设置：a/b 不是文件名。" },
        { "not written", [&] { gui.overwrite("full"); },
          "Benutzereinstellung full konnte nicht gespeichert werden: Lese- oder Schreibfehler.", nullptr },
        { "values out of range", [&] { gui.load("┣odd.stp"); },
          "Benutzereinstellung odd.stp geladen; außerhalb des Bereichs, nicht übernommen: ButtonBrightness.",
          "已加载用户设置 odd.stp；超出范围，未采用： ButtonBrightness." },
        { "not read", [&] { gui.load("┣broken.stp"); }, "Benutzereinstellung broken.stp konnte nicht gelesen werden.",
          nullptr },
        { "not opened", [&] { gui.load("┣pipe.stp"); }, "Benutzereinstellung pipe.stp konnte nicht geöffnet werden.",
          "无法打开用户设置 pipe.stp。" },
        { "too large", [&] { gui.load("┣huge.stp"); },
          "Benutzereinstellung huge.stp ist größer, als eine Benutzereinstellung sein kann (256 KiB).", nullptr },
    };
    for (const gen::Language language : { gen::Language::German, gen::Language::Chinese }) {
        gui.language(language);
        for (const auto& c : cases) {
            const char* expected = language == gen::Language::German ? c.german : c.chinese;
            if (!expected)
                continue;
            SCOPED_TRACE(c.what);
            gui.clearResult();
            c.act();
            EXPECT_EQ(client.text("LastCommandResult"), "Failure");
            EXPECT_EQ(client.text("LastCommandResultText"), expected);
        }
    }
}

// A FIFO named like a user setup would hold the settings manager for good, and a file far
// beyond any settings text would be read whole: both are refused at once and told.
TEST_F(KeeperTest, AFifoOrAFileBeyondASetupsSizeIsRefusedAtOnce)
{
    Keeper keeper;
    Client client;
    SetupGui gui(client);
    gui.brightness(3);
    fs::create_directories(rooted(setupsFolder));
    ASSERT_EQ(mkfifo(rooted(setupsFolder + "pipe.stp").c_str(), 0644), 0);
    writeFile(rooted(setupsFolder + "huge.stp"), "{\n\"KnobBrightness\": 9\n}" + std::string(256 * 1024, ' '));
    gui.showSetups();
    ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣pipe.stp") >= 0 && gui.rowOf("┣huge.stp") >= 0; })) << keeperLog();

    EXPECT_EQ(gui.load("┣pipe.stp"), "Failure");
    EXPECT_EQ(client.text("LastCommandResultText"), "Could not open user setup pipe.stp.");
    EXPECT_EQ(gui.load("┣huge.stp"), "Failure");
    EXPECT_EQ(client.text("LastCommandResultText"), "User setup huge.stp is larger than a user setup can be (256 KiB).");
    EXPECT_EQ(client.text("KnobBrightness"), "3");
}

TEST_F(KeeperTest, AFactoryResetDeletesTheSetupsAndTheRestartBeginsFromTheDefaults)
{
    {
        StubbedKeeper keeper;
        Client client;
        SetupGui gui(client);
        gui.brightness(9);
        gui.save("mine");
        gui.showSetups();
        ASSERT_TRUE(waitUntil([&] { return gui.rowOf("┣mine.stp") >= 0; }));
        ASSERT_EQ(gui.load("┣mine.stp"), "Success");
        ASSERT_TRUE(waitUntil([] {
            return readFile(rooted("/home/root/.semipersistent.stp")).find("mine.stp") != std::string::npos;
        })) << keeperLog();
        setAndPost(gui.gui.FactoryReset, { gen::VarFactoryResetChanged, 0, 0 }, uint8_t(1));
        ASSERT_TRUE(waitUntil([&] { return keeper.signals().size() == 2; })) << keeperLog();
        EXPECT_EQ(keeper.signals().back().substr(0, 4), "USR2");
        // The request is taken: a second one is a change again and asks again.
        ASSERT_TRUE(waitUntil([&] { return gui.gui.FactoryReset == 0; })) << keeperLog();
        setAndPost(gui.gui.FactoryReset, { gen::VarFactoryResetChanged, 0, 0 }, uint8_t(1));
        ASSERT_TRUE(waitUntil([&] { return keeper.signals().size() == 3; })) << keeperLog();
        EXPECT_EQ(keeper.signals().back().substr(0, 4), "USR2");
        // The browser showed the setups: they went with the request.
        EXPECT_TRUE(fs::is_empty(rooted(setupsFolder))) << listing(rooted(setupsFolder)) << keeperLog();
        EXPECT_EQ(keeper.stop(), 0);
    }
    // What the supervisor does next: the settings manager again, with -r. The setups folder
    // is emptied also when the browser did not show it at the request.
    writeFile(rooted(setupsFolder + "other.stp"), "{\n}");
    Keeper keeper({ "-r" });
    Client client;
    EXPECT_EQ(client.text("FactoryResetFinished"), "true");
    EXPECT_EQ(client.text("KnobBrightness"), "6");
    EXPECT_EQ(client.text("MruUserSetupFileListSize"), "0");
    // Emptied once the setup browser is set up, just after the supervisor has been told.
    EXPECT_TRUE(waitUntil([] { return fs::is_empty(rooted(setupsFolder)); })) << listing(rooted(setupsFolder));
    // Both files hold the defaults already, so a restart cannot bring the old settings back.
    EXPECT_NE(readFile(rooted(currentFile)).find("\n\"KnobBrightness\": 6,\n"), std::string::npos);
    EXPECT_EQ(readFile(rooted("/home/root/.semipersistent.stp")).find("mine.stp"), std::string::npos);
}
