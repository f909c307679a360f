// Any request the web server can hand the service, on any of its routes: the web interface,
// the app interface and the 1-Wire routes, through the real listener and request handler on
// the fuzz world's blocks and broker. The service survives it, answers with well-formed
// records and at most one END_REQUEST, every JSON answer of a route that answers in JSON
// parses, and once the peer has gone no connection is left.
//   input: a byte choosing the script, a byte choosing the method, then PATH_INFO,
//   QUERY_STRING and CONTENT_TYPE, each ended by a line feed, and the rest as the body

#include "FcgiFuzzPeer.h"
#include "FuzzCheck.h"
#include "FuzzWorld.h"
#include "Host.h"
#include "RequestHandler.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <string_view>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

using fuzzsupport::check;

namespace {

// all.cgi is the one costly route: it stands once in the table.
constexpr std::array<const char*, 12> scripts {
    "/api/v1/set.cgi",     "/api/v1/modemdata.cgi", "/api/v1/premarkeddata.cgi", "/zrmapp/v1",
    "/zrmapp/v2",          "/api/v1/update.cgi",    "/api/v1/log.cgi",           "/api/v1/screen.cgi",
    "/api/v1/all.cgi",     "/zrmapp/v1",            "/zrmapp/v2",                "/api/v1/set.cgi",
};
constexpr std::array<const char*, 5> methods { "GET", "PUT", "DELETE", "POST", "" };

// The stand-ins of the memory and the eMMC that the unit's identity is read from, and of
// the screen (the host framebuffer file: 240 x 400 at 32 bits, two buffers, from byte 4096).
bool hardwareStandIns()
{
    std::filesystem::create_directories(host::path("/dev"));
    const uint32_t screen[] = { 240, 400, 32, 800, 0, 0 };
    const std::pair<const char*, off_t> files[] = { { "/dev/mem", 0x020CD000 }, { "/dev/mmcblk1", 0x110000 },
                                                    { "/dev/fb0", 4096 + 240 * 400 * 4 * 2 } };
    for (const auto& [name, size] : files) {
        const int fd = ::open(host::path(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        check(fd >= 0 && ::ftruncate(fd, size) == 0);
        if (std::string_view(name) == "/dev/fb0")
            check(::write(fd, "HUFB", 4) == 4 && ::write(fd, screen, sizeof screen) == ssize_t(sizeof screen));
        ::close(fd);
    }
    return true;
}

struct Service {
    fuzzsupport::FuzzWorld& world { fuzzsupport::FuzzWorld::get() };
    bool devices { hardwareStandIns() };
    Fcgi fcgi { 0, world.poll() };
    RequestHandler handler { world.poll(), fcgi, world.blocks() };
    Service() { fcgi.callback = &handler; }
};

Service& service()
{
    static Service* instance = new Service; // lives as long as the process
    return *instance;
}

std::string record(uint8_t type, std::string_view content)
{
    const size_t padding = (8 - content.size() % 8) % 8;
    std::string bytes { char(1), char(type), 0, 1, char(content.size() >> 8), char(content.size() & 0xff),
                        char(padding), 0 };
    return bytes.append(content).append(padding, '\0');
}

std::string pair(const std::string& name, const std::string& value)
{
    std::string bytes;
    for (const size_t length : { name.size(), value.size() }) {
        if (length < 128)
            bytes += char(length);
        else
            bytes += std::string { char(0x80 | length >> 24), char(length >> 16), char(length >> 8), char(length) };
    }
    return bytes + name + value;
}

std::string requestBytes(const std::map<std::string, std::string>& params, std::string_view body)
{
    std::string pairs;
    for (const auto& [name, value] : params)
        pairs += pair(name, value);
    std::string bytes = record(1, std::string { 0, 1, 1, 0, 0, 0, 0, 0 });
    for (size_t at = 0; at < pairs.size(); at += 65535)
        bytes += record(4, std::string_view(pairs).substr(at, 65535));
    bytes += record(4, {});
    for (size_t at = 0; at < body.size(); at += 65535)
        bytes += record(5, body.substr(at, 65535));
    return bytes + record(5, {});
}

// The next line of the input, up to a line feed or its end.
std::string line(std::string_view& rest)
{
    const size_t end = std::min(rest.find('\n'), rest.size());
    std::string text(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    Service& s = service();
    // The stored files of the last input go, so that every input meets the same folders.
    std::error_code ignored;
    std::filesystem::remove_all(host::path("/home/root"), ignored);
    std::filesystem::remove_all(host::path("/update"), ignored);
    std::filesystem::create_directories(host::path("/update"), ignored);

    const std::string script = scripts[data[0] % scripts.size()];
    const std::string method = methods[data[1] % methods.size()];
    std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::map<std::string, std::string> params { { "SCRIPT_NAME", script }, { "REQUEST_METHOD", method } };
    params["PATH_INFO"] = line(rest);
    params["QUERY_STRING"] = line(rest);
    params["CONTENT_TYPE"] = line(rest);

    const int fd = fcgitest::connectTo(s.fcgi.port());
    const std::string bytes = requestBytes(params, rest);
    std::string answer;
    bool open = true;
    for (size_t at = 0; at < bytes.size() && open; at += 65536) {
        const size_t piece = std::min<size_t>(65536, bytes.size() - at);
        open = ::send(fd, bytes.data() + at, piece, MSG_NOSIGNAL) == ssize_t(piece);
        for (int i = 0; i < 3; ++i)
            s.world.poll().wait(0);
        open = open && fcgitest::receive(fd, answer);
    }
    // Until the answer has ended, or nothing more comes: update.cgi and log.cgi wait.
    for (int idle = 0; idle < 20 && open && fcgitest::ends(answer) == 0; ++idle) {
        const size_t before = answer.size();
        s.world.poll().wait(0);
        open = fcgitest::receive(fd, answer);
        if (answer.size() != before)
            idle = 0;
    }
    ::close(fd);
    for (int i = 0; i < 1000; ++i) {
        s.fcgi.purgeRequests();
        if (s.fcgi.connectionCount() == 0)
            break;
        s.world.poll().wait(1);
    }
    check(s.fcgi.connectionCount() == 0 && s.fcgi.requests().empty());
    fcgitest::checkAnswer(answer);
    check(fcgitest::ends(answer) <= 1);
    // What answers in JSON parses: every route but a file read back, the log and the screen.
    const std::string stdout = fcgitest::stdoutOf(answer);
    constexpr std::string_view json = "Content-type: application/json\r\n\r\n";
    const bool fileRead = script.starts_with("/zrmapp/") && method == "GET" && params["PATH_INFO"].find("/file") != std::string::npos;
    if (fcgitest::ends(answer) == 1 && stdout.starts_with(json) && !fileRead)
        check(nlohmann::json::accept(std::string_view(stdout).substr(json.size())));
    return 0;
}
