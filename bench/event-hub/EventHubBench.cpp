// Fan-out of 12-byte records from one sender to 20 subscribers through the real event-hub,
// next to the same workload through a bare relay process on socketpairs (the floor: one read
// of the sender, one write per record and subscriber, nothing else). Prints a table; the
// figures are for reading, not for passing or failing anything.
//
//   event-hub-bench [records] [path of event-hub]

#include "BrokerAddress.h"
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
#include <poll.h>
#include <semaphore.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int subscriberCount = 20;
constexpr uint32_t benchId = 314;
constexpr uint32_t barrierId = 315;
constexpr int batch = 256;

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

struct Result {
    double deliveredPerSecond { 0 };
    double p50Us { 0 };
    double p99Us { 0 };
    uint64_t lost { 0 };
};

double percentileUs(std::vector<int64_t>& values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    std::nth_element(values.begin(), values.begin() + long(index), values.end());
    return double(values[index]) / 1000.0;
}

// One sender, many subscribers, the same measurement whatever relays between them. At most
// `window` records are in flight towards the slowest subscriber, so no relay has to drop.
Result measure(int sender, const std::vector<int>& subscribers, int records, int window, int32_t tag)
{
    std::vector<int64_t> sentAt(size_t(records), 0);
    std::vector<int> nextExpected(subscribers.size(), 0);
    std::vector<int64_t> latencies;
    latencies.reserve(size_t(records) * subscribers.size());
    std::vector<pollfd> fds;
    for (int fd : subscribers)
        fds.push_back({ fd, POLLIN, 0 });

    int sent = 0;
    uint64_t delivered = 0;
    const int64_t start = nowNs();
    int64_t lastDelivery = start;
    for (;;) {
        const int slowest = *std::min_element(nextExpected.begin(), nextExpected.end());
        if (slowest >= records)
            break;
        while (sent < records && sent - slowest < window) {
            const Notify record { benchId, sent, tag };
            sentAt[size_t(sent)] = nowNs();
            writeAll(sender, &record, sizeof record);
            ++sent;
        }
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), 2000);
        if (ready < 0 && errno != EINTR)
            fail("poll");
        if (ready == 0)
            break; // what has not come in two seconds is lost
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            Notify buffer[batch];
            const int count = readEvents(fds[i].fd, buffer, batch);
            const int64_t now = nowNs();
            for (int k = 0; k < count; ++k) {
                const Notify& r = buffer[k];
                if (r.id != benchId || r.b != tag || r.a < 0 || r.a >= sent)
                    continue;
                latencies.push_back(now - sentAt[size_t(r.a)]);
                nextExpected[i] = std::max(nextExpected[i], r.a + 1);
                ++delivered;
                lastDelivery = now;
            }
        }
    }
    Result result;
    const double seconds = double(lastDelivery - start) / 1e9;
    result.deliveredPerSecond = seconds > 0 ? double(delivered) / seconds : 0;
    result.lost = uint64_t(records) * subscribers.size() - delivered;
    result.p50Us = percentileUs(latencies, 0.50);
    result.p99Us = percentileUs(latencies, 0.99);
    return result;
}

// The bare relay: what any forwarding process costs at least.
pid_t startSocketpairRelay(int& sender, std::vector<int>& subscribers)
{
    int in[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) < 0)
        fail("socketpair");
    std::vector<int> relayOut;
    for (int i = 0; i < subscriberCount; ++i) {
        int out[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out) < 0)
            fail("socketpair");
        relayOut.push_back(out[0]);
        subscribers.push_back(out[1]);
    }
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Only the bench's ends may stay open there, or the relay never sees the end.
        ::close(in[0]);
        for (int fd : subscribers)
            ::close(fd);
        Notify buffer[batch];
        for (;;) {
            const int count = readEvents(in[1], buffer, batch);
            if (count == 0)
                _exit(0);
            for (int k = 0; k < count; ++k) {
                for (int fd : relayOut)
                    writeAll(fd, &buffer[k], sizeof buffer[k]);
            }
        }
    }
    ::close(in[1]);
    for (int fd : relayOut)
        ::close(fd);
    sender = in[0];
    return pid;
}

class BrokerRun {
public:
    explicit BrokerRun(const std::string& binary)
    {
        char pattern[] = "/tmp/hu-bench-XXXXXX";
        if (!mkdtemp(pattern))
            fail("mkdtemp");
        m_root = pattern;
        fs::create_directories(m_root + "/var/volatile");
        m_prefix = "bench" + std::to_string(getpid()) + ".";
        setenv("HU_ROOT", m_root.c_str(), 1);
        setenv("HU_IPC_PREFIX", m_prefix.c_str(), 1);
        setenv("HU_LOG", (m_root + "/event-hub.log").c_str(), 1);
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
        sem_unlink(broker::readySemaphoreName().c_str());
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // The clients' rendezvous: take the ready semaphore, connect, give it back.
    int connectClient()
    {
        const std::string name = broker::readySemaphoreName();
        sem_t* ready = SEM_FAILED;
        for (int i = 0; i < 5000 && (ready = sem_open(name.c_str(), 0)) == SEM_FAILED; ++i)
            usleep(1000);
        if (ready == SEM_FAILED)
            fail("sem_open");
        while (sem_wait(ready) < 0) {
            if (errno != EINTR)
                fail("sem_wait");
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = broker::socketAddress();
        const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        sem_post(ready);
        sem_close(ready);
        if (fd < 0 || connected < 0)
            fail("connect");
        m_clients.push_back(fd);
        return fd;
    }

private:
    std::string m_root;
    std::string m_prefix;
    pid_t m_pid { -1 };
    std::vector<int> m_clients;
};

void subscribe(int fd, uint32_t id)
{
    const Notify request[2] = { { Notify::Subscribe, 0, 0 }, { id, 0, 0 } };
    writeAll(fd, request, sizeof request);
}

// Returns once every subscriber has received a record sent after its subscriptions.
void barrier(int sender, const std::vector<int>& subscribers)
{
    const Notify record { barrierId, 0, 0 };
    writeAll(sender, &record, sizeof record);
    for (int fd : subscribers) {
        for (bool seen = false; !seen;) {
            pollfd p { fd, POLLIN, 0 };
            if (::poll(&p, 1, 10000) <= 0)
                throw std::runtime_error("barrier record never arrived");
            Notify buffer[batch];
            const int count = readEvents(fd, buffer, batch);
            for (int k = 0; k < count; ++k)
                seen = seen || buffer[k].id == barrierId;
        }
    }
}

struct Row {
    const char* name;
    Result loaded;
    Result single;
};

void printTable(int records, int singleRecords, int window, const std::vector<Row>& rows)
{
    std::printf("fan-out of 12-byte records: 1 sender -> %d subscribers\n", subscriberCount);
    std::printf("%-18s | %-42s | %-19s\n", "", ("streaming " + std::to_string(records) + ", " +
                                                std::to_string(window) + " in flight").c_str(),
                ("one at a time, " + std::to_string(singleRecords)).c_str());
    std::printf("%-18s | %14s %9s %9s %6s | %9s %9s\n", "relay", "delivered/s", "p50 us", "p99 us", "lost",
                "p50 us", "p99 us");
    for (const Row& row : rows) {
        std::printf("%-18s | %14.0f %9.1f %9.1f %6llu | %9.1f %9.1f\n", row.name, row.loaded.deliveredPerSecond,
                    row.loaded.p50Us, row.loaded.p99Us, static_cast<unsigned long long>(row.loaded.lost),
                    row.single.p50Us, row.single.p99Us);
    }
    std::printf("latency: from the sender's write to each subscriber's read of the record\n");
}

int run(int records, const std::string& binary)
{
    constexpr int window = 64;
    const int singleRecords = std::max(1, records / 10);
    std::vector<Row> rows;
    {
        BrokerRun hub(binary);
        const int sender = hub.connectClient();
        std::vector<int> subscribers;
        for (int i = 0; i < subscriberCount; ++i) {
            subscribers.push_back(hub.connectClient());
            subscribe(subscribers.back(), benchId);
            subscribe(subscribers.back(), barrierId);
        }
        barrier(sender, subscribers);
        Row row { "event-hub", {}, {} };
        row.loaded = measure(sender, subscribers, records, window, 1);
        row.single = measure(sender, subscribers, singleRecords, 1, 2);
        rows.push_back(row);
    }
    {
        int sender = -1;
        std::vector<int> subscribers;
        const pid_t relay = startSocketpairRelay(sender, subscribers);
        Row row { "socketpair relay", {}, {} };
        row.loaded = measure(sender, subscribers, records, window, 1);
        row.single = measure(sender, subscribers, singleRecords, 1, 2);
        rows.push_back(row);
        ::close(sender);
        for (int fd : subscribers)
            ::close(fd);
        waitpid(relay, nullptr, 0);
    }
    printTable(records, singleRecords, window, rows);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const int records = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
    const std::string binary = argc > 2 ? argv[2] : EVENT_HUB_BINARY;
    try {
        return run(records, binary);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "event-hub-bench: %s\n", e.what());
        return 1;
    }
}
