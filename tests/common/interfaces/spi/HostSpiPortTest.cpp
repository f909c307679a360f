// The host SPI port's wait for a reply, with a simulator that takes requests and never answers
// them, while an interval timer interrupts the wait as the programs' 16 ms timers do.

#include "HostSpiPort.h"
#include "SensorSimulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::atomic<int> ticks { 0 };
constexpr int tickLimit = 200; // 3.2 s of ticks: the timer stops there, so a faulty wait still ends

void onTick(int)
{
    if (++ticks >= tickLimit) {
        const itimerval off {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}

class Silent {
public:
    Silent()
    {
        char folder[] = "/tmp/spi-test.XXXXXX";
        m_folder = mkdtemp(folder);
        m_path = m_folder + "/spi";
        m_fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        m_path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(m_fd, 1), 0);
    }
    ~Silent()
    {
        close(m_fd);
        unlink(m_path.c_str());
        rmdir(m_folder.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
    int m_fd { -1 };
};

// A request longer than a transfer can be (written by another client than ours, which bounds
// its own) is answered with an error, and the simulator serves on.
TEST(HostSpiPortTest, TheSimulatorAnswersAnOversizedRequestWithAnError)
{
    char folder[] = "/tmp/spi-sim.XXXXXX";
    const std::string root = mkdtemp(folder);
    {
        sensortest::SensorSimulator simulator(root);
        const std::string node = root + "/dev/spidev0.0";
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        node.copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const struct {
            uint32_t length;
        } cases[] = { { HostSpiPort::maxLength + 1 }, { 1u << 20 }, { 0xffffffffu } };
        uint32_t sequence = 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.length);
            uint8_t request[16] { 1 }; // a read
            ++sequence;
            std::memcpy(request + 4, &sequence, 4);
            std::memcpy(request + 12, &c.length, 4);
            ASSERT_EQ(send(fd, request, sizeof request, 0), ssize_t(sizeof request));
            uint8_t reply[64];
            ASSERT_EQ(recv(fd, reply, sizeof reply, 0), 8);
            uint32_t answered = 0;
            int32_t result = 0;
            std::memcpy(&answered, reply, 4);
            std::memcpy(&result, reply + 4, 4);
            EXPECT_EQ(answered, sequence);
            EXPECT_EQ(result, -EMSGSIZE);
        }
        close(fd);
        HostSpiPort port(node);
        ASSERT_TRUE(port.isOpen());
        uint8_t angle[2];
        EXPECT_EQ(port.read(angle, sizeof angle), 2);
    }
    rmdir((root + "/dev").c_str());
    std::filesystem::remove_all(root);
}

} // namespace

// Signals that keep coming do not make the wait start again: it ends at its deadline.
TEST(HostSpiPortTest, ASignalEveryTickDoesNotStretchTheWaitForALostReply)
{
    Silent simulator;
    HostSpiPort port(simulator.path());
    ASSERT_TRUE(port.isOpen());

    struct sigaction action {};
    action.sa_handler = onTick;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0); // no SA_RESTART: poll sees EINTR
    ticks = 0;
    const itimerval every16ms { { 0, 16000 }, { 0, 16000 } };
    ASSERT_EQ(setitimer(ITIMER_REAL, &every16ms, nullptr), 0);

    uint8_t tx[4] { 1, 2, 3, 4 }, rx[4] {};
    const bool done = port.transfer(SpiSettings {}, tx, rx, sizeof tx);
    const int error = errno;
    const int seen = ticks;
    const itimerval off {};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);

    EXPECT_FALSE(done);
    EXPECT_EQ(error, ETIMEDOUT);
    // The reply's deadline is some 31 ticks away; a wait begun again at each tick lasts until
    // the ticks stop.
    EXPECT_LT(seen, tickLimit);
}

// The sensor simulator of host runs keeps a bounded window of what it was sent, and its answer
// to a long list is one whole record of the newest.
TEST(HostSpiPortTest, TheSimulatorAnswersALongListWholeWithTheNewest)
{
    char folder[] = "/tmp/spi-sim.XXXXXX";
    const std::string root = mkdtemp(folder);
    {
        sensortest::SensorSimulator simulator(root);
        HostSpiPort port(root + "/dev/spidev3.0");
        ASSERT_TRUE(port.isOpen());
        // More transfers than the simulator keeps, and than one record could list.
        constexpr int sent = 20000;
        for (int i = 0; i < sent; ++i) {
            const uint8_t tx[2] { uint8_t(i >> 8), uint8_t(i) };
            ASSERT_TRUE(port.write(SpiSettings { 1000000, 9 }, tx, sizeof tx)) << i;
        }
        const std::string answer = simulator.request("transfers spidev3.0");
        ASSERT_EQ(answer.rfind("ok ", 0), 0u) << answer.substr(0, 80);
        char newest[32];
        std::snprintf(newest, sizeof newest, " 1000000/9/%04x", sent - 1);
        EXPECT_EQ(answer.substr(answer.size() - std::strlen(newest)), newest);
        EXPECT_LE(answer.size(), 60000u);
        // Still serving, the list asked for is gone.
        EXPECT_EQ(simulator.request("transfers spidev3.0"), "ok");
    }
    rmdir((root + "/dev").c_str());
    std::filesystem::remove_all(root);
}
