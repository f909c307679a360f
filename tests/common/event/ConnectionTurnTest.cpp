#include "LockFileTurn.h"
#include "SemaphoreTurn.h"

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::TestRoot;

namespace {

// Each implementation under its own name in the process's test root.
struct SemaphoreKind {
    static std::unique_ptr<ConnectionTurn> make()
    {
        return std::make_unique<SemaphoreTurn>(TestRoot::process().ipcName("/turn-test-ready"));
    }
    // Whatever a case left under the name.
    static void clear() { make()->remove(); }
};
struct LockFileKind {
    static std::string path() { return TestRoot::process().path("/var/volatile/turn-test.lock"); }
    static std::unique_ptr<ConnectionTurn> make() { return std::make_unique<LockFileTurn>(path()); }
    // A turn removes only the file it made itself, so a case's leftover goes by its name.
    static void clear() { fs::remove(path()); }
};

template <typename Kind>
class TurnTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(TestRoot::process().path("/var/volatile")); }
    void TearDown() override { Kind::clear(); }

    // A client's turn, opened.
    std::unique_ptr<ConnectionTurn> client()
    {
        std::unique_ptr<ConnectionTurn> turn = Kind::make();
        EXPECT_TRUE(turn->tryOpen()) << std::strerror(errno);
        return turn;
    }
};

using Kinds = ::testing::Types<SemaphoreKind, LockFileKind>;
TYPED_TEST_SUITE(TurnTest, Kinds);

std::string raised(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing raised)";
}

TYPED_TEST(TurnTest, WithoutABrokerThereIsNothingToOpenAndTheLastAttemptRaises)
{
    std::unique_ptr<ConnectionTurn> turn = TypeParam::make();
    errno = 0;
    EXPECT_FALSE(turn->tryOpen());
    EXPECT_EQ(errno, ENOENT);
    const std::string error = raised([&] { turn->open(3); });
    EXPECT_NE(error.find(": No such file or directory"), std::string::npos) << error;
}

TYPED_TEST(TurnTest, ClientsWaitUntilTheBrokerListensThenTakeTheirTurnsOneAtATime)
{
    std::unique_ptr<ConnectionTurn> broker = TypeParam::make();
    broker->create();
    std::unique_ptr<ConnectionTurn> first = this->client();
    std::unique_ptr<ConnectionTurn> second = this->client();
    EXPECT_EQ(first->open(20), 0) << "found at the first attempt";
    EXPECT_FALSE(first->tryTake()) << "in before the broker listens";

    broker->release();
    first->take();
    EXPECT_FALSE(second->tryTake()) << "two clients at once";
    first->release();
    EXPECT_TRUE(second->tryTake());
    second->release();
    EXPECT_TRUE(first->tryTake()) << "the turn was given back";
    first->release();
}

TYPED_TEST(TurnTest, AFreshBrokerReplacesWhatACrashedOneLeftAndItsEndRemovesTheTurn)
{
    // A crashed broker's turn, free: a client would be let in before the new broker listens.
    std::unique_ptr<ConnectionTurn> crashed = TypeParam::make();
    crashed->create();
    crashed->release();
    crashed.reset();

    std::unique_ptr<ConnectionTurn> broker = TypeParam::make();
    broker->create();
    EXPECT_FALSE(this->client()->tryTake());
    broker->release();
    EXPECT_TRUE(this->client()->tryTake());

    broker->remove();
    std::unique_ptr<ConnectionTurn> late = TypeParam::make();
    EXPECT_FALSE(late->tryOpen()) << "a client after the broker's end finds it";
}

using LockFileTurnTest = TurnTest<LockFileKind>;

// What only the lock file does: the kernel lets go of a lock whose holder died (a semaphore
// taken by a program that crashed in its connect stays taken for ever).
TEST_F(LockFileTurnTest, AClientThatDiesHoldingTheTurnGivesItBack)
{
    std::unique_ptr<ConnectionTurn> broker = LockFileKind::make();
    broker->create();
    broker->release();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LockFileTurn turn(LockFileKind::path());
        _exit(turn.tryOpen() && turn.tryTake() ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0) << "the child took the turn";
    EXPECT_TRUE(this->client()->tryTake());
}

TEST_F(LockFileTurnTest, AClientOnTheFileOfABrokerThatHasBeenReplacedWaitsForTheNewOne)
{
    std::unique_ptr<ConnectionTurn> crashed = LockFileKind::make();
    crashed->create();
    crashed->release();
    std::unique_ptr<ConnectionTurn> early = this->client(); // opened the old file
    std::unique_ptr<ConnectionTurn> broker = LockFileKind::make();
    broker->create();
    EXPECT_FALSE(early->tryTake()) << "let in on the old file before the new broker listens";

    // The old broker's end leaves the new one's turn alone.
    crashed->remove();
    EXPECT_TRUE(fs::exists(LockFileKind::path()));
    broker->release();
    early->take();
    EXPECT_FALSE(this->client()->tryTake()) << "the turn it took is the new broker's";
    early->release();
}

// A turn held by another process (one that only reads the file, or a client stopped inside its
// turn) ends the wait with its reason; the file is the system's own.
TEST_F(LockFileTurnTest, AHeldTurnEndsTheWaitWithItsReasonAndOnlyTheOwnerMayOpenIt)
{
    std::unique_ptr<ConnectionTurn> broker = LockFileKind::make();
    broker->create();
    EXPECT_EQ(fs::status(LockFileKind::path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    broker->release();
    std::unique_ptr<ConnectionTurn> holder = this->client();
    ASSERT_TRUE(holder->tryTake());
    LockFileTurn waiter(LockFileKind::path(), std::chrono::milliseconds(200));
    ASSERT_TRUE(waiter.tryOpen());
    EXPECT_NE(raised([&] { waiter.take(); }).find("was not free within 200 ms (another process holds it)"),
              std::string::npos);
    holder->release();
    waiter.take();
    waiter.release();
}

} // namespace
