// The settings files as the settings manager keeps them: written at start when missing, in
// their text form, and rewritten after changes at most once per second per block.

#include "KeeperHarness.h"

#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace keepertest;

namespace {

std::string persistentFile()
{
    return readFile(rooted("/home/root/.current.stp"));
}

bool persistentFileHas(const std::string& line)
{
    return persistentFile().find(line) != std::string::npos;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

void setKnobBrightness(Client& client, int value)
{
    setAndPost(client.block<gen::MemPersistent>().KnobBrightness, { gen::VarKnobBrightnessChanged, 0, 0 }, value);
}

// Modification times of the file as seen by polling: every one a save.
class SaveTimes {
public:
    explicit SaveTimes(std::string path) : m_path(std::move(path)) {}

    void look()
    {
        struct stat status {};
        if (stat(m_path.c_str(), &status) != 0)
            return;
        const auto time = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
        if (m_times.empty() || m_times.back() != time)
            m_times.push_back(time);
    }
    const std::vector<std::chrono::nanoseconds>& times() const { return m_times; }

private:
    std::string m_path;
    std::vector<std::chrono::nanoseconds> m_times;
};

} // namespace

TEST_F(KeeperTest, MissingSettingsFilesAreWrittenAtStart)
{
    Keeper keeper;
    const std::vector<std::string> lines = linesOf(persistentFile());
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "{");
    EXPECT_EQ(lines[1], "\"AUXTorque\": 2,");
    EXPECT_EQ(lines[2], "\"ActiveRingFileName\": \"\",");
    EXPECT_EQ(lines[lines.size() - 2], "\"ZoomTorque\": 2");
    EXPECT_EQ(lines.back(), "}");
    EXPECT_EQ(persistentFile().back(), '}'); // no line end after it
    EXPECT_EQ(lines.size(), 167u + 2);
    EXPECT_TRUE(persistentFileHas("\n\"ProductName\": \"Unknown\",\n"));

    const std::vector<std::string> semi = linesOf(readFile(rooted("/home/root/.semipersistent.stp")));
    ASSERT_EQ(semi.size(), 10u + 2);
    EXPECT_EQ(semi[9], "\"UserSetupFavouriteActive\": true,");
}

TEST_F(KeeperTest, TextValuesAreWrittenWithTheirQuotesAndBackslashesEscaped)
{
    Keeper keeper;
    Client client;
    setAndPost(client.block<gen::MemPersistent>().ActiveRingFileName, { gen::VarActiveRingFileNameChanged, 0, 0 },
               "a\"b\\c.rng");
    EXPECT_TRUE(waitUntil([] { return persistentFileHas("\n\"ActiveRingFileName\": \"a\\\"b\\\\c.rng\",\n"); }))
        << persistentFile();
}

// Changes every 100 ms for a few seconds: the file follows them, but no two saves of it lie
// within a second. File times are coarse (they move by clock ticks), hence the allowance of
// a few ticks below one second.
TEST_F(KeeperTest, SavesOfABlockAreMoreThanASecondApart)
{
    SaveTimes saves(rooted("/home/root/.current.stp"));
    Keeper keeper;
    Client client;
    int value = 0;
    for (int step = 0; step < 35; ++step) {
        value = step % 11;
        setKnobBrightness(client, value);
        for (int i = 0; i < 5; ++i) {
            saves.look();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const std::string last = "\n\"KnobBrightness\": " + std::to_string(value) + ",\n";
    EXPECT_TRUE(waitUntil([&] {
        saves.look();
        return persistentFileHas(last);
    })) << persistentFile();

    const std::vector<std::chrono::nanoseconds>& times = saves.times();
    EXPECT_GE(times.size(), 4u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(980)) << "between saves " << i - 1 << " and " << i;
}

TEST_F(KeeperTest, APendingChangeIsSavedAtShutdown)
{
    Keeper keeper;
    Client client;
    setKnobBrightness(client, 3);
    ASSERT_TRUE(waitUntil([] { return persistentFileHas("\n\"KnobBrightness\": 3,\n"); })) << persistentFile();
    // Right after a save, the next change waits for the pacing; the stop comes first.
    setKnobBrightness(client, 4);
    ASSERT_TRUE(waitUntil([] { return keeperLog().find("KnobBrightness changed to 4") != std::string::npos; }))
        << keeperLog();
    EXPECT_EQ(keeper.stop(), 0);
    EXPECT_TRUE(persistentFileHas("\n\"KnobBrightness\": 4,\n")) << persistentFile();
}
