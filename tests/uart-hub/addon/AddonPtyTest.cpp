// The whole add-on link on a pty: a test add-on runs its loop in a child process on the slave
// through the serial port, the add-on host peer holds the master. Everything is checked as the
// host sees it: the handshakes, the speed switch on the slave, the upload, the registration's
// layout, heartbeats, the instance and the view model built from the queued view packets.

#include "AddonLog.h"
#include "PeerProcess.h"
#include "SerialPort.h"
#include "TestAddon.h"
#include "TestRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace addontest;

namespace {

constexpr uint32_t outputRoom = 4096;

void queueViews(TestAddon& addon)
{
    static int requestId = 0;
    auto create = [&addon](int uid, int type, int parent, const ViewDescription& d) {
        addon.queueNextPacket(0, 99);
        addon_api_request_view_create(addon.connection(), requestId++, addon.instance(), uid, type, parent, &d);
    };
    addon.requests.push_back([create](TestAddon&) {
        ViewDescription box {};
        box.visible = 1;
        box.alpha = 200;
        box.x = 100;
        box.y = 50;
        box.rect = { 0xFF000000u, 2, 0xFFFFFFFFu, 400, 120 };
        create(1, 0, -2, box);
        ViewDescription label {};
        label.visible = 1;
        label.alpha = 255;
        snprintf(label.text.text, sizeof label.text.text, "%s", "0.0 m");
        label.text = { {}, 1, 32, 0xFFFFFFFFu, 0, 0 };
        snprintf(label.text.text, sizeof label.text.text, "%s", "0.0 m");
        create(2, 1, 1, label);
    });
    // Three values of one property in one turn: only the newest is sent.
    addon.requests.push_back([](TestAddon& a) {
        for (const char* text : { "1.5 m", "1.8 m", "2.0 m \"near\"" }) {
            a.queueNextPacket(2 << 8 | 1, 50);
            addon_api_set_view_text(a.connection(), requestId++, a.instance(), 2, text);
        }
        a.queueNextPacket(1 << 8 | 2, 40);
        addon_api_set_view_background_color(a.connection(), requestId++, a.instance(), 1, 0x80102030u);
    });
}

// The add-on's loop, as the serial manager runs it: read what came, then one turn with the
// room left in the line's output queue.
[[noreturn]] void runAddon(const std::string& node)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    addon_lib_set_log_sink([](LogLevel level, const std::string& text) {
        fprintf(stderr, "addon %d %s%s", int(level), text.c_str(), text.empty() || text.back() != '\n' ? "\n" : "");
    });
    SerialPort port(node.c_str(), 115200, 1, false, false);
    if (!port.waitOpen())
        _exit(3);
    TestAddon addon;
    queueViews(addon);
    AddonCallbacks callbacks;
    callbacks.write = [&port](const char* data, unsigned length) { return int(port.writeRaw(data, length)); };
    callbacks.setBaud = [&port](int baud) { port.setBaudrate(baud); };
    callbacks.targetBaud = 230400;
    addon.start(callbacks);
    std::vector<uint8_t> buffer(4096);
    for (;;) {
        pollfd ready { port.getFd(), POLLIN, 0 };
        if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN)) {
            const int got = port.read(buffer);
            if (got > 0)
                addon.receive(buffer.data(), uint32_t(got));
        }
        int queued = 0;
        ioctl(port.getFd(), TIOCOUTQ, &queued);
        addon.poll(outputRoom - uint32_t(std::min<int>(std::max(queued, 0), int(outputRoom))));
    }
}

// The add-on's process, ended (by its id) before the host peer goes, whatever the test did.
class AddonProcess {
public:
    explicit AddonProcess(const std::string& node)
        : m_pid(fork())
    {
        if (m_pid == 0)
            runAddon(node);
    }
    ~AddonProcess() { stop(); }
    bool started() const { return m_pid > 0; }
    // True when the loop was still running when it was stopped.
    bool stop()
    {
        if (m_pid <= 0)
            return false;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t m_pid;
};

std::string unescapeQuotes(std::string text)
{
    for (size_t at = 0; (at = text.find("\\\"", at)) != std::string::npos; ++at)
        text.erase(at, 1);
    return text;
}

TEST(AddonPty, TheHostSeesTheWholeLink)
{
    const testsupport::TestRoot root { "addontest" };
    mkdir((root.folder() + "/dev").c_str(), 0755);
    const std::string node = root.folder() + "/dev/ttymxc1";
    testsupport::PeerProcess host("addonhost.py", { "serve", node });
    host.command("heartbeat 300");

    AddonProcess addon(node);
    ASSERT_TRUE(addon.started());

    // First connection at 115200: it asks for the target speed and leaves to switch.
    host.command("handshake");
    EXPECT_EQ(host.command("settings"), "speed=115200");
    host.command("wait connection request Test A");
    host.command("wait speed request 230400");
    host.command("waitspeed 230400");

    // Second connection at the new speed, with authentication, through the upload.
    host.command("auth s3cret-key");
    host.command("handshake");
    host.command("wait connection request Test A");
    host.command("wait authentication ok");
    host.command("wait resource 1 piece 0");
    host.command("wait resource 2 piece 0");
    host.command("wait resource 2 piece 1");
    host.command("wait registered WVX APP options=3 layout=ok");
    EXPECT_EQ(host.command("registration"), "name=WVX APP icon=1 max=1 options=9:2,3:1,4:0");
    EXPECT_EQ(host.command("resource 1"), "<svg/>");
    EXPECT_EQ(host.command("resource 2"), unescapeQuotes(TestAddon::longIcon));
    EXPECT_EQ(host.command("settings"), "speed=230400");

    host.command("waitcount heartbeats 2");
    // What the host may send that is no packet of the add-on's: each is dropped or logged, and
    // the heartbeats after it are still answered.
    for (const char* text : { "{\"type\":200,,}", "[1,2]", "{\"type\":250,\"msg\":\"hot\"}" }) {
        SCOPED_TRACE(text);
        const int answered = std::stoi(host.command("count heartbeats"));
        host.command(std::string("send ") + text);
        host.command("waitcount heartbeats " + std::to_string(answered + 2));
    }

    EXPECT_EQ(host.command("open 1"), "1") << "the add-on serves instance 0 only";
    EXPECT_EQ(host.command("open 0"), "0");
    host.command("waitview 2 text_properties.text \"2.0 m \\\"near\\\"\"");
    host.command("waitview 1 rect_properties.bg_color -2146426832");
    EXPECT_EQ(host.command("view 1"),
              R"({"alpha":200,"parent_UID":-2,"position":{"x":100,"y":50},"rect_properties":{"bg_color":-2146426832,)"
              R"("border_color":-1,"border_w":2,"size":{"x":400,"y":120}},"touch_enabled":false,"view_type":0,"visible":true})");
    EXPECT_EQ(host.command("view 2"),
              R"({"alpha":255,"parent_UID":1,"position":{"x":0,"y":0},"text_properties":{"font":1,"letter_spacing":0,)"
              R"("size":32,"text":"2.0 m \"near\"","text_color":-1,"wrap_width":0},"touch_enabled":false,"view_type":1,"visible":true})");
    EXPECT_EQ(host.command("count views"), "2");
    EXPECT_EQ(host.command("close 0"), "1");

    // No more heartbeats: the add-on gives the connection up and is back at 115200.
    host.command("heartbeat 0");
    host.command("waitspeed 115200");
    host.command("auth -");
    host.command("handshake");
    host.command("wait connection request Test A");

    EXPECT_TRUE(addon.stop()) << "the add-on's loop ended by itself";
    EXPECT_EQ(host.command("events").find("unexpected"), std::string::npos) << host.command("events");
}

} // namespace
