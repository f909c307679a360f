// Fan-out of 12-byte records from one publisher to subscriber processes, in batches of 32
// that every subscriber acknowledges before the next is sent (over a pipe of its own, past
// the relay), through three relays in one run:
//   - the real event-hub;
//   - a minimal batching relay (the floor): one read of the publisher, one write of what it
//     read to each subscriber, nothing else;
//   - dbus-daemon, the distribution's message bus, with a signal per record and a match
//     rule per subscriber (when it is installed and the bench was built with libdbus).
// Prints records delivered per second for each subscriber count, and as its last line the
// ratio of event-hub to the relay at 20 subscribers.
//
//   event-hub-bench [rounds] [path of event-hub]

#include "BrokerAddress.h"
#include "ConnectionTurn.h"
#include "Event.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef HU_BENCH_DBUS
#include <dbus/dbus.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr uint32_t benchId = 314;
constexpr uint32_t barrierId = 315;
constexpr int batch = 32;
constexpr int readBatch = 256;
constexpr int waitMs = 20000;

int64_t nowNs()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        p += n;
        size -= size_t(n);
    }
}

// Waits until `count` acknowledgement bytes have come in on the pipe.
void awaitAcks(int fd, int count)
{
    char bytes[256];
    while (count > 0) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, waitMs) <= 0)
            throw std::runtime_error("a subscriber did not acknowledge its batch (records lost?)");
        const ssize_t n = ::read(fd, bytes, size_t(std::min(count, int(sizeof bytes))));
        if (n <= 0)
            fail("read of the acknowledgements");
        count -= int(n);
    }
}

// A subscriber process on one socket of a relay that forwards Notify records: acknowledges
// every record that ends a batch, and once right after its start (ready).
[[noreturn]] void recordSubscriber(int fd, int ack)
{
    const char byte = 1;
    writeAll(ack, &byte, 1);
    Notify buffer[readBatch];
    size_t carry = 0; // bytes of a record cut by the stream
    for (;;) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(buffer) + carry, sizeof buffer - carry);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        const size_t bytes = carry + size_t(n);
        const size_t whole = bytes / sizeof(Notify);
        for (size_t k = 0; k < whole; ++k) {
            if (buffer[k].id == benchId && buffer[k].b == batch - 1)
                writeAll(ack, &byte, 1);
        }
        carry = bytes % sizeof(Notify);
        std::memmove(buffer, reinterpret_cast<char*>(buffer) + whole * sizeof(Notify), carry);
    }
}

// Starts `count` subscriber processes, each running `body` with its index; returns the read
// end of their common acknowledgement pipe once every one has said it is ready.
int startSubscribers(int count, std::vector<pid_t>& pids, const std::function<void(int index, int ack)>& body)
{
    int ack[2];
    if (pipe2(ack, O_CLOEXEC) < 0)
        fail("pipe");
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid < 0)
            fail("fork");
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ack[0]);
            try {
                body(i, ack[1]);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "subscriber: %s\n", e.what());
            }
            _exit(1);
        }
        pids.push_back(pid);
    }
    ::close(ack[1]);
    awaitAcks(ack[0], count);
    return ack[0];
}

void stopSubscribers(std::vector<pid_t>& pids)
{
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pids.clear();
}

// Records per second delivered, summed over all subscribers: `rounds` batches, each
// acknowledged by every subscriber before the next.
double measure(int subscribers, int rounds, int ackFd, const std::function<void(int round)>& sendBatch)
{
    // One round unmeasured: first-touch costs stay out of the figure.
    sendBatch(-1);
    awaitAcks(ackFd, subscribers);
    const int64_t start = nowNs();
    for (int r = 0; r < rounds; ++r) {
        sendBatch(r);
        awaitAcks(ackFd, subscribers);
    }
    const double seconds = double(nowNs() - start) / 1e9;
    return double(rounds) * batch * subscribers / seconds;
}

Notify benchRecord(int round, int k)
{
    return Notify { benchId, round, k };
}

// The bench's temporary root: the process reads HU_ROOT and HU_IPC_PREFIX once, so every
// broker of the run lives under the same one.
class BenchRoot {
public:
    BenchRoot()
    {
        char pattern[] = "/tmp/hu-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        m_root = pattern;
        fs::create_directories(m_root + "/var/volatile");
        const std::string prefix = "bench" + std::to_string(getpid()) + ".";
        setenv("HU_ROOT", m_root.c_str(), 1);
        setenv("HU_IPC_PREFIX", prefix.c_str(), 1);
        setenv("HU_LOG", (m_root + "/event-hub.log").c_str(), 1);
    }
    ~BenchRoot()
    {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    BenchRoot(const BenchRoot&) = delete;
    BenchRoot& operator=(const BenchRoot&) = delete;

private:
    std::string m_root;
};

class BrokerRun {
public:
    explicit BrokerRun(const std::string& binary)
    {
        m_pid = fork();
        if (m_pid < 0)
            fail("fork");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            execl(binary.c_str(), binary.c_str(), nullptr);
            _exit(127);
        }
    }

    ~BrokerRun()
    {
        for (int fd : m_clients)
            ::close(fd);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        ::unlink(broker::turnLockPath().c_str());
    }

    // The clients' rendezvous: take the broker's turn, connect, give it back.
    int connectClient()
    {
        const std::unique_ptr<ConnectionTurn> turn = makeConnectionTurn();
        bool opened = false;
        for (int i = 0; i < 5000 && !(opened = turn->tryOpen()); ++i)
            usleep(1000);
        if (!opened)
            fail("the broker's turn");
        turn->take();
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = broker::socketAddress();
        const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        turn->release();
        if (fd < 0 || connected < 0)
            fail("connect");
        m_clients.push_back(fd);
        return fd;
    }

private:
    pid_t m_pid { -1 };
    std::vector<int> m_clients;
};

// Subscribes and returns once the broker has handled the subscription: a record the client
// sends itself after it comes back only once everything before it was taken.
void subscribeAndSettle(int fd)
{
    const Notify request[5] = {
        { Notify::Subscribe, 0, 0 }, { benchId, 0, 0 }, { Notify::Subscribe, 0, 0 }, { barrierId, 0, 0 },
        { barrierId, 0, 0 },
    };
    writeAll(fd, request, sizeof request);
    for (bool seen = false; !seen;) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, waitMs) <= 0)
            throw std::runtime_error("the subscription was never confirmed");
        Notify buffer[readBatch];
        const int count = readEvents(fd, buffer, readBatch);
        for (int k = 0; k < count; ++k)
            seen = seen || buffer[k].id == barrierId;
    }
}

double runEventHub(const std::string& binary, int subscribers, int rounds)
{
    BrokerRun hub(binary);
    const int publisher = hub.connectClient();
    std::vector<int> sockets;
    for (int i = 0; i < subscribers; ++i)
        sockets.push_back(hub.connectClient());
    std::vector<pid_t> pids;
    const int ack = startSubscribers(subscribers, pids, [&](int index, int ackFd) {
        subscribeAndSettle(sockets[size_t(index)]);
        recordSubscriber(sockets[size_t(index)], ackFd);
    });
    Notify records[batch];
    const double rate = measure(subscribers, rounds, ack, [&](int round) {
        for (int k = 0; k < batch; ++k)
            records[k] = benchRecord(round, k);
        writeAll(publisher, records, sizeof records);
    });
    stopSubscribers(pids);
    ::close(ack);
    return rate;
}

double runRelay(int subscribers, int rounds)
{
    int in[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) < 0)
        fail("socketpair");
    std::vector<int> relayEnds;
    std::vector<int> subscriberEnds;
    for (int i = 0; i < subscribers; ++i) {
        int out[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) < 0)
            fail("socketpair");
        relayEnds.push_back(out[0]);
        subscriberEnds.push_back(out[1]);
    }
    const pid_t relay = fork();
    if (relay < 0)
        fail("fork");
    if (relay == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        char buffer[readBatch * sizeof(Notify)];
        for (;;) {
            const ssize_t n = ::read(in[1], buffer, sizeof buffer);
            if (n <= 0)
                _exit(0);
            for (int fd : relayEnds)
                writeAll(fd, buffer, size_t(n));
        }
    }
    for (int fd : relayEnds)
        ::close(fd);
    ::close(in[1]);
    std::vector<pid_t> pids;
    const int ack = startSubscribers(subscribers, pids,
                                     [&](int index, int ackFd) { recordSubscriber(subscriberEnds[size_t(index)], ackFd); });
    for (int fd : subscriberEnds)
        ::close(fd);
    Notify records[batch];
    const double rate = measure(subscribers, rounds, ack, [&](int round) {
        for (int k = 0; k < batch; ++k)
            records[k] = benchRecord(round, k);
        writeAll(in[0], records, sizeof records);
    });
    ::close(in[0]);
    stopSubscribers(pids);
    kill(relay, SIGKILL);
    waitpid(relay, nullptr, 0);
    ::close(ack);
    return rate;
}

#ifdef HU_BENCH_DBUS

constexpr const char* dbusPath = "/bench/Records";
constexpr const char* dbusInterface = "bench.Records";

const char* dbusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
</busconfig>
)";

class DbusRun {
public:
    DbusRun()
    {
        char pattern[] = "/tmp/hu-bench-dbus-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        m_folder = pattern;
        const std::string socket = m_folder + "/bus";
        std::string config = dbusConfig;
        config.replace(config.find("@SOCKET@"), 8, socket);
        const std::string configPath = m_folder + "/bus.conf";
        FILE* f = std::fopen(configPath.c_str(), "w");
        if (!f)
            fail("fopen");
        std::fputs(config.c_str(), f);
        std::fclose(f);
        m_address = "unix:path=" + socket;
        // It prints its address once it listens: the socket file is there a moment before.
        int ready[2];
        if (pipe(ready) != 0)
            fail("pipe");
        m_pid = fork();
        if (m_pid < 0)
            fail("fork");
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            const std::string option = "--config-file=" + configPath;
            const std::string print = "--print-address=" + std::to_string(ready[1]);
            // It says on standard error that it may not raise its descriptor limit.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 2);
            execlp("dbus-daemon", "dbus-daemon", option.c_str(), print.c_str(), "--nofork", "--nopidfile",
                   "--nosyslog", static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(ready[1]);
        pollfd p { ready[0], POLLIN, 0 };
        char line[256];
        const bool listening = ::poll(&p, 1, 10000) == 1 && ::read(ready[0], line, sizeof line) > 0;
        ::close(ready[0]);
        if (!listening)
            throw std::runtime_error("dbus-daemon did not start");
    }

    ~DbusRun()
    {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    DBusConnection* connect() const
    {
        DBusError error;
        dbus_error_init(&error);
        DBusConnection* connection = dbus_connection_open_private(m_address.c_str(), &error);
        if (!connection || !dbus_bus_register(connection, &error))
            throw std::runtime_error(std::string("dbus: ") + (error.message ? error.message : "no connection"));
        return connection;
    }

private:
    std::string m_folder;
    std::string m_address;
    pid_t m_pid { -1 };
};

[[noreturn]] void dbusSubscriber(const DbusRun& bus, int ack)
{
    DBusConnection* connection = bus.connect();
    DBusError error;
    dbus_error_init(&error);
    const std::string rule = std::string("type='signal',interface='") + dbusInterface + "'";
    dbus_bus_add_match(connection, rule.c_str(), &error); // blocks until the bus has it
    if (dbus_error_is_set(&error))
        throw std::runtime_error(std::string("dbus match: ") + error.message);
    const char byte = 1;
    writeAll(ack, &byte, 1);
    for (;;) {
        if (!dbus_connection_read_write(connection, -1))
            _exit(0);
        while (DBusMessage* message = dbus_connection_pop_message(connection)) {
            dbus_uint32_t id = 0;
            dbus_int32_t a = 0;
            dbus_int32_t b = 0;
            if (dbus_message_is_signal(message, dbusInterface, "Record") &&
                dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INT32, &a, DBUS_TYPE_INT32,
                                      &b, DBUS_TYPE_INVALID) &&
                b == batch - 1)
                writeAll(ack, &byte, 1);
            dbus_message_unref(message);
        }
    }
}

double runDbus(int subscribers, int rounds)
{
    DbusRun bus;
    std::vector<pid_t> pids;
    const int ack = startSubscribers(subscribers, pids, [&](int, int ackFd) { dbusSubscriber(bus, ackFd); });
    DBusConnection* publisher = bus.connect();
    const double rate = measure(subscribers, rounds, ack, [&](int round) {
        for (int k = 0; k < batch; ++k) {
            DBusMessage* message = dbus_message_new_signal(dbusPath, dbusInterface, "Record");
            const dbus_uint32_t id = benchId;
            const dbus_int32_t a = round;
            const dbus_int32_t b = k;
            dbus_message_append_args(message, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INT32, &a, DBUS_TYPE_INT32, &b,
                                     DBUS_TYPE_INVALID);
            dbus_connection_send(publisher, message, nullptr);
            dbus_message_unref(message);
        }
        dbus_connection_flush(publisher);
    });
    dbus_connection_close(publisher);
    dbus_connection_unref(publisher);
    stopSubscribers(pids);
    ::close(ack);
    return rate;
}

#endif

int run(int rounds, const std::string& binary)
{
    const int counts[] = { 5, 20, 50 };
    std::printf("fan-out of 12-byte records: 1 publisher -> N subscriber processes, batches of %d records,\n"
                "each batch acknowledged by every subscriber; %d batches per row\n",
                batch, rounds);
    std::printf("%12s %16s %16s %16s %10s %10s\n", "subscribers", "event-hub rec/s", "relay rec/s", "dbus rec/s",
                "hub/relay", "hub/dbus");
    double ratioAt20 = 0;
    double dbusRatioAt20 = 0;
    const BenchRoot root;
    for (const int n : counts) {
        const double hub = runEventHub(binary, n, rounds);
        const double relay = runRelay(n, rounds);
#ifdef HU_BENCH_DBUS
        // The bus is slow enough that fewer rounds say as much.
        const double dbus = runDbus(n, std::max(1, rounds / 10));
#else
        const double dbus = 0;
#endif
        std::printf("%12d %16.0f %16.0f %16.0f %10.2f %10.1f\n", n, hub, relay, dbus, hub / relay,
                    dbus > 0 ? hub / dbus : 0.0);
        std::fflush(stdout);
        if (n == 20) {
            ratioAt20 = hub / relay;
            dbusRatioAt20 = dbus > 0 ? hub / dbus : 0.0;
        }
    }
#ifndef HU_BENCH_DBUS
    std::printf("dbus-daemon: not measured (built without libdbus)\n");
#endif
    std::printf("event-hub at 20 subscribers: %.1fx dbus-daemon; ratio to the batching relay: %.2f\n", dbusRatioAt20,
                ratioAt20);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const std::string binary = argc > 2 ? argv[2] : EVENT_HUB_BINARY;
    try {
        return run(rounds, binary);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "event-hub-bench: %s\n", e.what());
        return 1;
    }
}
