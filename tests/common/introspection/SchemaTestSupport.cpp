#include "SchemaTestSupport.h"

#include "BrokerAddress.h"
#include "ServerConnection.h"
#include "StartupContext.h"
#include "TestRoot.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace schematest {

namespace {

constexpr uint32_t markerId = 5; // CalibAllMotor: a command no setter ever posts

// The process's test root, with the broker's folder in it.
struct Environment {
    const std::string& root = testsupport::TestRoot::process().folder();

    Environment() { fs::create_directories(root + "/var/volatile"); }
};

Environment environment;

class BrokerEnvironment final : public testing::Environment {
public:
    // Every test runs with the process connected, as a program runs after its start-up.
    void SetUp() override { m_broker = std::make_unique<BrokerStandIn>(); }
    void TearDown() override { m_broker.reset(); }
    BrokerStandIn& broker() { return *m_broker; }

private:
    std::unique_ptr<BrokerStandIn> m_broker;
};

BrokerEnvironment* const brokerEnvironment =
    static_cast<BrokerEnvironment*>(testing::AddGlobalTestEnvironment(new BrokerEnvironment));

void readWhole(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            throw std::runtime_error("the connection ended before the marker record");
        bytes += n;
        size -= size_t(n);
    }
}

} // namespace

const std::string& testRoot()
{
    return environment.root;
}

std::string logText()
{
    return testsupport::readFile(testsupport::TestRoot::process().logFile());
}

std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

unsigned char* Variable::address() const
{
    return static_cast<unsigned char*>(Introspection::blockData(descriptor())) + descriptor().offset;
}

Variable find(const char* block, const char* name)
{
    const unsigned memory = Introspection::getMemoryIndex(block);
    for (unsigned v = 0; v < Introspection::getVariableCount(memory); ++v) {
        if (std::strcmp(Introspection::getVariableName(memory, v), name) == 0)
            return Variable { memory, v };
    }
    throw std::runtime_error(std::string("no variable ") + block + "." + name);
}

Blocks::Blocks()
{
    gen::BlockSet set;
    for (unsigned m = 0; m < memoryCount; ++m) {
        m_data.emplace_back(gen::blocksInMemoryOrder[m].dataSize, 0);
        set.set(m, m_data.back().data());
    }
    setStartupBlocks(set);
}

Blocks::~Blocks()
{
    setStartupBlocks({});
}

BrokerStandIn::BrokerStandIn()
{
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = broker::socketAddress();
    ::unlink(address.sun_path);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(m_listenFd, 1) < 0)
        throw std::runtime_error("cannot listen in the broker's place");
    // Free at once: this stand-in listens already.
    m_turn->create();
    m_turn->release();
    connect();
}

BrokerStandIn::~BrokerStandIn()
{
    disconnect();
    ::close(m_listenFd);
    m_turn->remove();
    ::unlink(broker::socketPath().c_str());
}

void BrokerStandIn::connect()
{
    // The backlog takes the connection before it is accepted here.
    setServerConnection(std::make_unique<ServerConnection>(*getEventPoll()));
    m_clientFd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (m_clientFd < 0)
        throw std::runtime_error("accept failed");
}

void BrokerStandIn::disconnect()
{
    // Our end closes first, so the connection's drain ends at once.
    if (m_clientFd >= 0)
        ::close(m_clientFd);
    m_clientFd = -1;
    closeServerConnection();
}

std::vector<Notify> BrokerStandIn::recordsUpToMarker()
{
    post(int(markerId), 0, 0);
    std::vector<Notify> records;
    for (;;) {
        Notify record;
        readWhole(m_clientFd, &record, sizeof record);
        if (record == Notify { markerId, 0, 0 })
            return records;
        records.push_back(record);
    }
}

std::vector<Notify> BrokerStandIn::postedBy(const std::function<void()>& action)
{
    recordsUpToMarker(); // what earlier steps posted
    action();
    return recordsUpToMarker();
}

void BrokerStandIn::withoutConnection(const std::function<void()>& action)
{
    disconnect();
    try {
        action();
    } catch (...) {
        connect();
        throw;
    }
    connect();
}

BrokerStandIn& broker()
{
    return brokerEnvironment->broker();
}

} // namespace schematest
