/*
 * Drives the app through real sockets while client, listener and event loop share one thread, so
 * the helpers that wait do it by turning the loop themselves. SetUp builds the folders, the broker
 * connection, the zeroed blocks and then the app, in that order. A request is encoded as FastCGI
 * records, sent in steps between turns of the loop, and its answer is decoded after the connection
 * closes. Broker events collect in one list, which a marker event cuts off for the caller.
 */
#include "AppHarness.h"

#include "BrokerProcess.h"
#include "TestRoot.h"
#include "boardinfo.h"

#include "gen/EventIds.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace apptest {
namespace {

// Marks the end of the events of one exchange: the broker keeps the order of one sender.
constexpr uint32_t markerId = gen::VarAppLogLevelChanged;
// The marker's id may also arrive as an ordinary event, so takeEvents needs this tag to match as
// well.
constexpr int32_t markerTag = 0x5a5a;

gen::MemPersistent persistentBlock;
gen::MemExternalDevices devicesBlock;
gen::MemMedia mediaBlock;
// The app's blocks: only these three.
gen::BlockSet appBlocks;

// The blocks outlive a single test; clearing them here keeps one test's values from reaching the
// next.
template <typename Block>
void attach(Block& data)
{
    std::memset(static_cast<void*>(&data), 0, sizeof data);
    appBlocks.set(&data);
}

// Gives the file its size without writing data; the unwritten range reads as zeros.
void sparseFile(const std::string& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The broker, once for the whole test program.
testsupport::BrokerProcess& broker()
{
    static testsupport::BrokerProcess process;
    return process;
}

std::string record(uint8_t type, std::string_view content)
{
    // The FastCGI header: version 1, the type, request id 1, the content length with its high byte
    // first, no padding. The length has 16 bits, so callers must cut content at 65535 bytes.
    std::string r { char(1), char(type), 0, 1, char(content.size() >> 8), char(content.size() & 0xff), 0, 0 };
    r.append(content);
    return r;
}

std::string pairBytes(const std::string& name, const std::string& value)
{
    std::string bytes;
    for (const size_t length : { name.size(), value.size() }) {
        // A length below 128 takes one byte. A longer one takes four with the top bit set: 300
        // becomes 80 00 01 2c.
        if (length < 128) {
            bytes += char(length);
        } else {
            bytes += char(0x80 | (length >> 24));
            bytes += char(length >> 16);
            bytes += char(length >> 8);
            bytes += char(length);
        }
    }
    return bytes + name + value;
}

// BEGIN_REQUEST, the parameters and the body in STDIN records, without the closing one.
std::string requestBytes(const std::map<std::string, std::string>& params, const std::string& body)
{
    // Role 1 is the responder. The zero flags byte asks the app to close the connection after
    // answering, which exchange relies on to see the end.
    std::string bytes = record(1, std::string { 0, 1, 0, 0, 0, 0, 0, 0 });
    std::string pairs;
    for (const auto& [name, value] : params)
        pairs += pairBytes(name, value);
    for (size_t at = 0; at < pairs.size(); at += 65535)
        bytes += record(4, std::string_view(pairs).substr(at, 65535));
    // An empty record ends the parameters; without it the app would wait for more of them.
    bytes += record(4, "");
    for (size_t at = 0; at < body.size(); at += 65535)
        bytes += record(5, std::string_view(body).substr(at, 65535));
    return bytes;
}

int connectTo(uint16_t port)
{
    // Non-blocking, because the listener is served by this same thread: a blocking call could wait
    // for a loop that is not turning.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

} // namespace

const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string Answer::body() const
{
    const size_t end = text.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : text.substr(end + 4);
}

void AppTest::SetUp()
{
    broker();
    namespace fs = std::filesystem;
    for (const char* folder : { "/dev", "/update", "/tmp", "/home/root" })
        fs::create_directories(root() + folder);
    // TearDown leaves /dev in place, so the device files and the board values are made once per
    // root and shared by later tests.
    if (!fs::exists(root() + "/dev/mem")) {
        sparseFile(root() + "/dev/mem", 0x020CD000);
        sparseFile(root() + "/dev/mmcblk1", 0x110000);
        BoardInfo info;
        info.load();
        ASSERT_TRUE(info.setString("serial", "12345"));
        ASSERT_TRUE(info.setString("board", "Jq-6"));
    }
    if (!getServerConnection()) {
        setServerConnection(std::make_unique<ServerConnection>(poll));
        getServerConnection()->subscribeAll();
    }
    getServerConnection()->handler = this;
    attach(persistentBlock);
    attach(devicesBlock);
    attach(mediaBlock);
    fcgi.callback = this;
    makeApp();
    // Discards what setting up has posted, so that a test's first takeEvents starts from its own
    // actions.
    takeEvents();
}

void AppTest::TearDown()
{
    // The broker connection lives in this fixture's loop; the next test connects anew.
    closeServerConnection();
    std::error_code ignored;
    for (const char* folder : { "/home/root", "/update", "/tmp" }) {
        std::filesystem::remove_all(root() + folder, ignored);
    }
}

void AppTest::makeApp(ZrmApp::Settings settings)
{
    // Destroys the old app before the new one is constructed; assignment alone would let both
    // exist for a moment.
    app.reset();
    app = std::make_unique<ZrmApp>(appBlocks, settings);
}

gen::MemPersistent& AppTest::persistent() { return persistentBlock; }
gen::MemExternalDevices& AppTest::devices() { return devicesBlock; }
gen::MemMedia& AppTest::media() { return mediaBlock; }

void AppTest::handleRequest(Request& request)
{
    // Any script name other than the v1 one counts as version 2.
    app->handleRequest(request, request.params["SCRIPT_NAME"] == "/zrmapp/v1" ? 1 : 2);
}

void AppTest::handleEvent(const Notify& record)
{
    m_events.push_back(record);
}

Answer AppTest::exchange(const std::map<std::string, std::string>& params, const std::string& body)
{
    const std::string bytes = requestBytes(params, body) + record(5, "");
    const int fd = connectTo(fcgi.port());
    Answer answer;
    std::string received;
    size_t sent = 0;
    bool closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        if (sent < bytes.size()) {
            // When the socket is full, send returns -1 and the same bytes are tried again next
            // round. MSG_NOSIGNAL keeps an early close by the app from killing the test program.
            const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count > 0)
                sent += size_t(count);
        }
        poll.wait(1);
        fcgi.purgeRequests();
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count > 0) {
                received.append(buffer, size_t(count));
                continue;
            }
            // Zero means the app closed its side; -1 usually means nothing has arrived yet, so the
            // outer loop continues.
            closed = count == 0;
            break;
        }
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "the app never ended the request";
    // Walks the records: type 6 is STDOUT text, type 3 ends the request. A record with 10 content
    // bytes and 6 of padding moves the position by 24.
    for (size_t at = 0; at + 8 <= received.size();) {
        const auto* h = reinterpret_cast<const uint8_t*>(received.data() + at);
        const size_t length = size_t(h[4] << 8 | h[5]);
        if (h[1] == 6)
            answer.text.append(received, at + 8, length);
        answer.ends += h[1] == 3;
        at += 8 + length + h[6];
    }
    return answer;
}

void AppTest::cutShort(const std::map<std::string, std::string>& params, const std::string& body, size_t sent)
{
    // The closing STDIN record is left out, so even a `sent` beyond the end leaves the request
    // unfinished.
    const std::string bytes = requestBytes(params, body).substr(0, sent);
    const int fd = connectTo(fcgi.port());
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t count = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (count > 0)
            done += size_t(count);
        poll.wait(1);
    }
    ::close(fd);
    // Closing is noticed only when the loop turns, so it runs until the listener has no connection
    // left, within the same deadline.
    while (fcgi.connectionCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        poll.wait(1);
        fcgi.purgeRequests();
    }
    EXPECT_EQ(fcgi.connectionCount(), 0u) << "the listener kept the cut connection";
}

Answer AppTest::call(const std::string& method, const std::string& path, const std::string& body, int version)
{
    return exchange({ { "SCRIPT_NAME", "/zrmapp/v" + std::to_string(version) },
                      { "PATH_INFO", path },
                      { "REQUEST_METHOD", method } },
                    body);
}

std::vector<uint32_t> AppTest::takeEvents()
{
    // Goes through the broker like the app's own events and, sent last, comes back behind them.
    post(int(markerId), 0, markerTag);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const auto seen = [this] {
        for (const Notify& n : m_events) {
            if (n.id == markerId && n.b == markerTag)
                return true;
        }
        return false;
    };
    while (!seen() && std::chrono::steady_clock::now() < deadline)
        poll.wait(5);
    EXPECT_TRUE(seen()) << "the marker event never came back";
    std::vector<uint32_t> ids;
    for (const Notify& n : m_events) {
        if (n.id == markerId && n.b == markerTag)
            break;
        ids.push_back(n.id);
    }
    // Drops the marker too; otherwise the next call would find it at once and return an empty
    // list.
    m_events.clear();
    return ids;
}

} // namespace apptest
