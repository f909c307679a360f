#pragma once

// The app interface in one test process: a real listener on a free port whose requests go
// to a ZrmApp, the real broker (for the change events, which come back to this process's
// own subscription), the hardware information's device stand-ins and the three blocks the
// app reads, all under the broker tests' temporary root.

#include "EventPoll.h"
#include "Fcgi.h"
#include "ServerConnection.h"
#include "ZrmApp.h"

#include "gen/Blocks.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace apptest {

const std::string& root();
// The text of a file, or "<missing>".
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

// An answer as the web server receives it: the STDOUT text and how many END_REQUEST records
// came.
struct Answer {
    std::string text;
    int ends { 0 };
    // The text after the header's blank line.
    std::string body() const;
};

class AppTest : public ::testing::Test, public Fcgi::RequestCallback, public ServerConnection::EventHandler {
protected:
    void SetUp() override;
    void TearDown() override;

    void handleRequest(Request& request) override;
    void handleEvent(const Notify& record) override;

    // One request on a connection of its own; the body leaves in STDIN records of up to
    // 65535 bytes while the loop serves the app.
    Answer exchange(const std::map<std::string, std::string>& params, const std::string& body = {});
    Answer call(const std::string& method, const std::string& path, const std::string& body = {}, int version = 2);
    // A request whose connection is cut after `sent` bytes of its records, while its body
    // is still arriving; returns once the listener has let the connection go.
    void cutShort(const std::map<std::string, std::string>& params, const std::string& body, size_t sent);
    // The change events posted since the last call (a marker event fences them).
    std::vector<uint32_t> takeEvents();

    // Builds the app anew, for example with other settings.
    void makeApp(ZrmApp::Settings settings = {});

    EventPoll poll;
    Fcgi fcgi { 0, poll };
    std::unique_ptr<ZrmApp> app;
    gen::MemPersistent& persistent();
    gen::MemExternalDevices& devices();
    gen::MemMedia& media();

private:
    std::vector<Notify> m_events;
};

} // namespace apptest
