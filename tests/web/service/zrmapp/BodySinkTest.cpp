// The listener's body sinks: a registered script takes its bodies piece by piece beyond the
// in-memory limit, every other script keeps the limit, and a listener's own choice wins over
// the registered routes.

#include "AppHarness.h"
#include "BodySink.h"
#include "Request.h"

namespace {

class Recorder final : public BodySink {
public:
    explicit Recorder(std::string& into, int& pieces)
        : m_into(into)
        , m_pieces(pieces)
    {
    }
    void take(std::string_view piece) override
    {
        m_into.append(piece);
        ++m_pieces;
    }

private:
    std::string& m_into;
    int& m_pieces;
};

class FcgiBodySink : public apptest::AppTest {
protected:
    void handleRequest(Request& request) override
    {
        request.sendJsonHeader() << (request.bodySink ? "sink " : "memory ") << request.body.size();
        request.end();
    }
    apptest::Answer send(const std::string& script, const std::string& body)
    {
        return exchange({ { "SCRIPT_NAME", script } }, body);
    }

    std::string streamed;
    int pieces { 0 };
    BodyRoute route { "/stream", [this](Request&) { return std::make_unique<Recorder>(streamed, pieces); } };
};

TEST_F(FcgiBodySink, ARegisteredScriptTakesItsBodyInPiecesBeyondTheMemoryLimit)
{
    std::string body(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = char(i % 251);
    EXPECT_EQ(send("/stream", body).body(), "sink 0");
    EXPECT_TRUE(streamed == body);
    EXPECT_GT(pieces, 1);

    // Another script keeps the limit of bodies held in memory.
    const apptest::Answer other = send("/other", body);
    EXPECT_TRUE(other.text.starts_with("Status: 413")) << other.text.substr(0, 80);
    EXPECT_EQ(send("/other", "small").body(), "memory 5");
}

TEST_F(FcgiBodySink, TheListenersOwnChoiceComesBeforeTheRoutes)
{
    fcgi.bodySinkFor = [](Request&) { return std::unique_ptr<BodySink>(); };
    EXPECT_EQ(send("/stream", "small").body(), "memory 5");
    EXPECT_TRUE(streamed.empty());
}

} // namespace
