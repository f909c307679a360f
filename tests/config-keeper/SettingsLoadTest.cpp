// The settings files read back at start: values come back after a restart, a hand-edited
// file is applied entry by entry with its messages, a damaged file is kept aside while the
// defaults are used, and a save that failed is tried again.

#include "KeeperHarness.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"
#include "gen/Records.h"
#include "gen/Variables.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <filesystem>

using namespace keepertest;
namespace fs = std::filesystem;

namespace {

const std::string semiFile = "/home/root/.semipersistent.stp";

size_t countInLog(const std::string& text)
{
    const std::string log = keeperLog();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

bool fileHas(const std::string& file, const std::string& text)
{
    return readFile(rooted(file)).find(text) != std::string::npos;
}

// A settings file as the settings manager writes it, with the given entries in place of the
// defaults (a file written by the first start, edited).
std::string editedDefaults(const std::vector<std::pair<std::string, std::string>>& lines)
{
    std::string text;
    {
        Keeper keeper;
        text = readFile(rooted(currentFile));
        EXPECT_EQ(keeper.stop(), 0);
    }
    for (const auto& [from, to] : lines) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    return text;
}

template <size_t N>
void setText(char (&field)[N], uint32_t event, const char* text)
{
    setAndPost(field, { event, 0, 0 }, text);
}

} // namespace

TEST_F(KeeperTest, ValuesComeBackAfterARestart)
{
    const std::string name = "q\"b\\s\nl\tt\x01.rng"; // quote, backslash and control characters
    const std::string recent = "/home/root/MVR/\"lens\"\\1.tab";
    {
        Keeper keeper;
        Client client;
        gen::MemPersistent& persistent = client.block<gen::MemPersistent>();
        setAndPost(persistent.KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, 7);
        setAndPost(persistent.KnobAssignment, { gen::VarKnobAssignmentChanged, 0, 0 }, gen::Axis::Iris);
        setText(persistent.ActiveRingFileName, gen::VarActiveRingFileNameChanged, name.c_str());
        gen::MemSemiPersistent& semi = client.block<gen::MemSemiPersistent>();
        std::snprintf(semi.MruLensFileList[1].FileName, sizeof semi.MruLensFileList[1].FileName, "%s", recent.c_str());
        setAndPost(semi.MruLensFileListSize, { gen::VarMruLensFileListSizeChanged, 0, 0 }, 2);
        ASSERT_TRUE(waitUntil([] {
            return fileHas(currentFile, "\"KnobAssignment\": \"Iris\"") && fileHas(semiFile, "\"MruLensFileListSize\": 2");
        })) << keeperLog();
        EXPECT_TRUE(fileHas(currentFile, "\"ActiveRingFileName\": \"q\\\"b\\\\s\\nl\\tt\\u0001.rng\",\n"))
            << readFile(rooted(currentFile));
        EXPECT_EQ(keeper.stop(), 0);
    }
    const size_t mark = keeperLog().size();
    Keeper keeper;
    Client client;
    EXPECT_EQ(client.text("KnobBrightness"), "7");
    EXPECT_EQ(client.text("KnobAssignment"), "Iris");
    EXPECT_EQ(client.text("ActiveRingFileName"), name);
    EXPECT_EQ(client.block<gen::MemSemiPersistent>().MruLensFileList[1].FileName, recent);
    EXPECT_EQ(client.text("MruLensFileListSize"), "2");
    // Restoring is no change to be saved.
    EXPECT_EQ(keeperLog().find("KnobBrightness changed to", mark), std::string::npos) << keeperLog();
}

namespace {

// Texts with brackets, quotes and backslashes, one after the other into every text.
const char* const hostileTexts[] = { "Lens ]A.lens", "Day]1", "[x{", "}\"]'\\,:", "a'b\"c]}{[", "{\"value\": 1}" };

void fillText(unsigned char* at, size_t width, size_t& next)
{
    const char* text = hostileTexts[next++ % std::size(hostileTexts)];
    std::memset(at, 0, width);
    std::memcpy(at, text, std::min(std::strlen(text), width - 1));
}

void fillRecord(const gen::RecordInfo& record, unsigned char* at, size_t& next)
{
    for (uint32_t f = 0; f < record.fieldCount; ++f) {
        const gen::FieldInfo& field = record.fields[f];
        if (field.type == gen::VariableType::String)
            fillText(at + field.offset, field.textWidth, next);
        if (field.type == gen::VariableType::Composite) {
            const gen::RecordInfo& nested = gen::recordTable[field.typeIndex];
            for (uint32_t k = 0; k < std::max(field.count, 1u); ++k)
                fillRecord(nested, at + field.offset + size_t(k) * nested.size, next);
        }
    }
}

// Every text of both settings blocks as the schema shows it, element by element.
std::vector<std::string> settingsTexts(const Client& client)
{
    std::vector<std::string> texts;
    for (const gen::VariableInfo& v : gen::variableTable) {
        if (!v.described || (v.memory != gen::BlockTraits<gen::MemPersistent>::memoryIndex
                             && v.memory != gen::BlockTraits<gen::MemSemiPersistent>::memoryIndex))
            continue;
        for (uint32_t k = 0; k < std::max(v.count, 1u); ++k)
            texts.push_back(std::string(v.name) + "[" + std::to_string(k) + "] " + client.text(v.name, k));
    }
    return texts;
}

} // namespace

// A file the settings manager wrote always reads back: brackets and quotes in any text, of a
// variable or of a record's field, are text and not structure.
TEST_F(KeeperTest, EveryTextOfBothBlocksComesBackWhateverItHolds)
{
    std::vector<std::string> before;
    {
        Keeper keeper;
        Client client;
        size_t next = 0;
        for (const gen::VariableInfo& v : gen::variableTable) {
            const bool persistent = v.memory == gen::BlockTraits<gen::MemPersistent>::memoryIndex;
            if (!persistent && v.memory != gen::BlockTraits<gen::MemSemiPersistent>::memoryIndex)
                continue;
            auto* block = persistent ? reinterpret_cast<unsigned char*>(&client.block<gen::MemPersistent>())
                                     : reinterpret_cast<unsigned char*>(&client.block<gen::MemSemiPersistent>());
            if (v.type == gen::VariableType::String)
                fillText(block + v.offset, std::strtoul(v.sizeText, nullptr, 10), next);
            if (v.type == gen::VariableType::Composite) {
                for (uint32_t k = 0; k < std::max(v.count, 1u); ++k)
                    fillRecord(gen::recordTable[v.typeIndex], block + v.offset + size_t(k) * v.elementSize, next);
            }
        }
        gen::MemPersistent& persistent = client.block<gen::MemPersistent>();
        setAndPost(persistent.KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, persistent.KnobBrightness % 5 + 1);
        gen::MemSemiPersistent& semi = client.block<gen::MemSemiPersistent>();
        setAndPost(semi.MruLensFileListSize, { gen::VarMruLensFileListSizeChanged, 0, 0 }, 3);
        ASSERT_TRUE(waitUntil([] {
            return fileHas(semiFile, "Lens ]A.lens") && fileHas(semiFile, "\"MruLensFileListSize\": 3")
                && fileHas(currentFile, "Day]1");
        })) << keeperLog();
        before = settingsTexts(client);
        EXPECT_EQ(keeper.stop(), 0);
    }
    Keeper keeper;
    Client client;
    EXPECT_EQ(settingsTexts(client), before);
    EXPECT_FALSE(fs::exists(rooted("/home/root/.semipersistent.damaged"))) << keeperLog();
    EXPECT_FALSE(fs::exists(rooted("/home/root/.current.damaged"))) << keeperLog();
}

TEST_F(KeeperTest, AHandEditedFileIsAppliedEntryByEntry)
{
    const std::string edited =
        editedDefaults({ { "\"KnobBrightness\": 6,", "\"KnobBrightness\": 3,\n\"NoSuchSetting\": 12," },
                               { "\"ForcePadSpeed\": 25,", "\"ForcePadSpeed\": 150," },
                               { "\"KnobAssignment\": \"Focus\",", "\"KnobAssignment\": \"Zoom\"," },
                               { "\"KnobLock\": false,", "\"KnobLock\": maybe," },
                               { "\"DiopterPower\": 1.000000,", "\"DiopterPower\": x2.5," },
                               { "\"ProductName\": \"Unknown\",", "\"ProductName\": \"Other\"," } });
    resetRoot(); // the log of the first start goes
    writeFile(rooted(currentFile), edited);
    Keeper keeper;
    Client client;
    const struct {
        const char* variable;
        const char* value;
    } values[] = {
        { "KnobBrightness", "3" }, { "KnobAssignment", "Zoom" },      { "ForcePadSpeed", "25" },
        { "KnobLock", "false" },   { "DiopterPower", "1.000000" }, { "ProductName", "Unknown" },
    };
    for (const auto& row : values)
        EXPECT_EQ(client.text(row.variable), row.value) << row.variable;
    const char* const lines[] = {
        "The value of variable: ForcePadSpeed is out of range!",
        "Value must be between min: 1 and max: 100, but is: 150",
        "Could not set KnobLock to maybe : ",
        "The value of variable: DiopterPower is out of range!",
        "Can't convert \"x2.5\"",
    };
    for (const char* line : lines)
        EXPECT_TRUE(inLog(line)) << line << "\n" << keeperLog();
    EXPECT_FALSE(inLog("NoSuchSetting")) << "unknown keys are ignored without a word";
    EXPECT_FALSE(fs::exists(rooted("/home/root/.current.damaged")));
}

// Whatever is wrong with the file, the block keeps its defaults, the file is kept under a name
// of its own for a look at it later, a fresh file takes its place, and the GUI hears of it.
TEST_F(KeeperTest, ADamagedFileIsKeptAsideAndTheDefaultsAreUsed)
{
    const std::string good = editedDefaults({ { "\"KnobBrightness\": 6,", "\"KnobBrightness\": 3," } });
    std::string rejected = good;
    rejected.insert(57, "?");
    const std::string semiBroken = "{\n\"MruDiopterFileListSize\": 2\n\"UserSetupFavouriteActive\": false\n}";
    const struct {
        const char* what;
        std::string file;
        std::string text;
        std::string aside;
        std::string error; // the first log line
    } cases[] = {
        { "truncated", currentFile, good.substr(0, good.size() / 2), "/home/root/.current.damaged",
          "JSON parse error at " + std::to_string(good.size() / 2) },
        { "character at 57", currentFile, rejected, "/home/root/.current.damaged", "JSON parse error at 57" },
        { "empty", currentFile, "", "/home/root/.current.damaged", "Settings text is empty" },
        { "array", currentFile, "[1,2,3]", "/home/root/.current.damaged", "Settings text is no object of settings" },
        { "zeros", currentFile, std::string(64, '\0'), "/home/root/.current.damaged", "JSON parse error at 0" },
        { "zeros behind", currentFile, "{}" + std::string(8, '\0'), "/home/root/.current.damaged",
          "JSON parse error at 2" },
        { "semi-persistent", semiFile, semiBroken, "/home/root/.semipersistent.damaged",
          "JSON parse error at " + std::to_string(semiBroken.find("\"User")) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        resetRoot();
        writeFile(rooted(row.file), row.text);
        Keeper keeper;
        Client client;
        EXPECT_EQ(readFile(rooted(row.aside)), row.text);
        EXPECT_TRUE(inLog(row.error)) << keeperLog();
        if (row.text == rejected) {
            // Line and column of the place, its line shown and the caret under it; never the
            // whole file in one record.
            const size_t lineStart = rejected.rfind('\n', 56) + 1;
            const size_t line = size_t(std::count(rejected.begin(), rejected.begin() + std::ptrdiff_t(lineStart), '\n')) + 1;
            const std::string where = "JSON parse error at 57 (line " + std::to_string(line) + ", column "
                + std::to_string(57 - lineStart + 1) + ")";
            EXPECT_TRUE(inLog(where)) << where << "\n" << keeperLog();
            const std::string shown = rejected.substr(lineStart, rejected.find('\n', 57) - lineStart);
            EXPECT_TRUE(inLog(" " + shown + "\n" )) << shown << "\n" << keeperLog();
            // The marker: the blank after the line number, the blanks to the place, the caret.
            const std::string log = keeperLog();
            EXPECT_NE(log.find(std::string(1 + 57 - lineStart, ' ') + "^ here\n"), std::string::npos) << log;
            EXPECT_EQ(log.find(rejected.substr(0, 80)), std::string::npos) << "the file is not logged whole";
        }
        EXPECT_TRUE(inLog("could not be read; kept as")) << keeperLog();
        EXPECT_EQ(client.text("KnobBrightness"), "6");
        EXPECT_EQ(client.text("UserSetupFavouriteActive"), "true");
        EXPECT_EQ(client.text("LastCommandResult"), "Failure");
        EXPECT_NE(client.text("LastCommandResultText").find("damaged"), std::string::npos);
        // The fresh file is whole and holds the defaults.
        const std::string fresh = readFile(rooted(row.file));
        EXPECT_EQ(fresh.substr(0, 2), "{\n");
        EXPECT_EQ(fresh.back(), '}');
        EXPECT_EQ(keeper.stop(), 0);
    }
}

TEST_F(KeeperTest, AByteOrderMarkInFrontIsRead)
{
    const std::string edited = editedDefaults({ { "\"KnobBrightness\": 6,", "\"KnobBrightness\": 3," } });
    resetRoot();
    writeFile(rooted(currentFile), "\xEF\xBB\xBF" + edited);
    Keeper keeper;
    Client client;
    EXPECT_EQ(client.text("KnobBrightness"), "3") << keeperLog();
    EXPECT_FALSE(fs::exists(rooted("/home/root/.current.damaged")));
    EXPECT_EQ(keeper.stop(), 0);
}

// A folder in the file's place goes aside like a damaged file, so that saving works again.
TEST_F(KeeperTest, AFolderInPlaceOfTheFileIsMovedAsideAndSavingWorks)
{
    resetRoot();
    fs::create_directories(rooted(currentFile) + "/inside");
    Keeper keeper;
    Client client;
    EXPECT_TRUE(fs::is_directory(rooted("/home/root/.current.damaged/inside"))) << keeperLog();
    EXPECT_TRUE(inLog("is a folder")) << keeperLog();
    EXPECT_EQ(client.text("KnobBrightness"), "6");
    gen::MemPersistent& persistent = client.block<gen::MemPersistent>();
    setAndPost(persistent.KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, 2);
    EXPECT_TRUE(waitUntil([] { return fileHas(currentFile, "\"KnobBrightness\": 2,"); })) << keeperLog();
    EXPECT_EQ(keeper.stop(), 0);
}

// A save that keeps failing is tried again every second, and said once: each change of the
// other block is saved at a pacing tick that tries the failing one again as well.
TEST_F(KeeperTest, ASaveFailingTickAfterTickIsSaidOnce)
{
    Keeper keeper;
    Client client;
    const std::string temporary = rooted("/home/root/..current.stp.part");
    fs::create_directories(temporary);
    const size_t before = countInLog("Save settings to /home/root/.current.stp");
    setAndPost(client.block<gen::MemPersistent>().KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, 3);
    ASSERT_TRUE(waitUntil([] { return inLog("Couldn't save setting to .current"); })) << keeperLog();
    gen::MemSemiPersistent& semi = client.block<gen::MemSemiPersistent>();
    for (int tick = 0; tick < 8; ++tick) {
        const int32_t size = 1 + tick % 2;
        setAndPost(semi.MruLensFileListSize, { gen::VarMruLensFileListSizeChanged, 0, 0 }, size);
        ASSERT_TRUE(waitUntil([&] { return fileHas(semiFile, "\"MruLensFileListSize\": " + std::to_string(size) + ","); }))
            << keeperLog();
    }
    EXPECT_EQ(countInLog("Save settings to /home/root/.current.stp") - before, 1u) << keeperLog();
    fs::remove(temporary);
    EXPECT_TRUE(waitUntil([] { return inLog("Saved setting to .current again"); })) << keeperLog();
    EXPECT_EQ(keeper.stop(), 0);
}

// The temporary file of the next save is made impossible for a while: the user is told as of
// any other save that failed, and the change waits and goes to the file once saving works
// again, without another change.
TEST_F(KeeperTest, AFailedSaveIsReportedAndTriedAgain)
{
    Keeper keeper;
    Client client;
    const std::string temporary = rooted("/home/root/..current.stp.part");
    fs::create_directories(temporary);
    setAndPost(client.block<gen::MemPersistent>().KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, 4);
    ASSERT_TRUE(waitUntil([] { return inLog("Couldn't save setting to .current"); })) << keeperLog();
    const gen::MemGuiLocal& gui = client.block<gen::MemGuiLocal>();
    EXPECT_TRUE(waitUntil([&] { return gui.LastCommandResult == gen::CommandResult::Failure; })) << keeperLog();
    EXPECT_STREQ(gui.LastCommandResultText, "Could not save the settings (.current): Is a directory.");
    fs::remove(temporary);
    EXPECT_TRUE(waitUntil([] { return fileHas(currentFile, "\n\"KnobBrightness\": 4,\n"); })) << keeperLog();
    EXPECT_TRUE(waitUntil([] { return inLog("Saved setting to .current again"); })) << keeperLog();
    const std::string log = keeperLog();
    const size_t first = log.find("Couldn't save setting to .current");
    EXPECT_EQ(log.find("Couldn't save setting to .current", first + 1), std::string::npos) << "one warning";
}
