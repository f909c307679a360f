// Posting events by name, watching changes made by other programs, the built-in test.

#include "IntrospectHarness.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace introspecttest;

namespace {

// Zeroes the shared blocks before a test, so that it does not see values another one has set in
// the same memory.
class Events : public testing::Test {
protected:
    void SetUp() override { blocks().clear(); }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// What is left of the text once every occurrence of the parts is taken out.
std::string withoutAll(std::string text, const std::vector<std::string>& parts)
{
    // The search starts from the front again after an erase, so repeats and their order in the
    // text do not matter. A part must not be empty: find would give 0 for ever and erase nothing.
    for (const std::string& part : parts) {
        for (size_t at; (at = text.find(part)) != std::string::npos;)
            text.erase(at, part.size());
    }
    return text;
}

TEST_F(Events, PostByNameReachesAnotherProgram)
{
    if (!peersAvailable())
        GTEST_SKIP() << "no host peer in a cross build";
    auto peer = startPeer({ "watch", "7", "102", "314" });
    // The peer must have reported ready before anything is posted, or it could miss the first
    // records.
    ASSERT_EQ(peer->readLine(), "ready");
    // A full name, and beginnings that several names share: the lowest id of them.
    const Result r = introspect({ "-eVarLanguageChanged", "-eVarFocusTarget", "-eVarLens" });
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    // The records come in the order of the options, not of the ids: 314 for the full name, then 7
    // and 102 for the two beginnings.
    EXPECT_EQ(recordsSeenBy(*peer), (std::vector<std::string> { peerRecord(314), peerRecord(7), peerRecord(102) }));
}

TEST_F(Events, UnknownEventListsAllNamesAndEndsTheRun)
{
    auto peer = peersAvailable() ? startPeer({ "watch", "314" }) : nullptr;
    if (peer) {
        ASSERT_EQ(peer->readLine(), "ready");
    }
    std::string names = "Event not found, possible values are:\n";
    for (const char* name : gen::eventNameTable)
        names += std::string(name) + "\n";
    // Both options fail alike: the list goes to the standard output, the status is 1 and the valid
    // -e behind them, event 314, is not carried out.
    for (const char* option : { "-eNoSuchEvent", "-wNoSuchEvent" }) {
        const Result r = introspect({ option, "-eVarLanguageChanged" });
        EXPECT_EQ(r.out, names) << option;
        EXPECT_EQ(r.status, 1) << option;
    }
    // The expected list is built from the generated table, so these two checks pin some of it by
    // hand. 68 characters are the 38 of the heading line and 8, 10 and 12 for the first three
    // names.
    EXPECT_EQ(names.substr(0, 68), "Event not found, possible values are:\nInvalid\nSubscribe\nUnsubscribe\n");
    EXPECT_TRUE(contains(names, "\nVarFocusTargetValueChanged\nVarIrisTargetValueChanged\n"));
    if (peer) {
        EXPECT_EQ(recordsSeenBy(*peer), std::vector<std::string> {}) << "nothing after the unknown name ran";
    }
}

TEST_F(Events, WatchOneEventThenGoOn)
{
    auto watcher = startIntrospect({ "-wVarProductNameChanged", "-gMemPersistent.ProductName" });
    // The watcher subscribes some time after it starts; a text is posted on every set, so the
    // set is repeated until the watcher has seen one. Each run sets it twice in one turn: the
    // watcher reads both records at once and shows the first only.
    repeatUntil([&] { return !watcher->running(); },
                [] { introspect({ "-sMemPersistent.ProductName=watched", "-sMemPersistent.ProductName=watched" }); });
    EXPECT_EQ(watcher->wait(), 0);
    // The watch prints the labelled line; the -g behind it has its turn once the watch has ended
    // and prints the bare text.
    EXPECT_EQ(watcher->output(), valueLine("ProductName", "\"watched\"") + "watched\n");
    EXPECT_EQ(watcher->errors(), "");
}

TEST_F(Events, WatchEverythingUntilTerminated)
{
    auto watcher = startIntrospect({ "-w" });
    // The value is flipped both ways in a round, so a round holds a change whatever was left by
    // the one before.
    repeatUntil([&] { return contains(watcher->output(), "StealthMode"); },
                [] {
                    introspect({ "-sMemPersistent.StealthMode=false" });
                    introspect({ "-sMemPersistent.StealthMode=true" });
                });
    repeatUntil([&] { return contains(watcher->output(), "= \"JQ6"); },
                [] { introspect({ "-sMemPersistent.ProductName=JQ6 watched" }); });
    EXPECT_TRUE(watcher->running());
    watcher->signal(SIGTERM);
    // 0 means that the tool caught the signal and ended by itself; killed by it, the status would
    // be 128 + 15 = 143.
    EXPECT_EQ(watcher->wait(), 0);
    // Every line is one of the changes, in the brief form.
    EXPECT_EQ(withoutAll(watcher->output(), { valueLine("StealthMode", "true"), valueLine("StealthMode", "false"),
                                              valueLine("ProductName", "\"JQ6 watched\"") }),
              "");
}

TEST_F(Events, WatchShowsEventsOfNoVariableByName)
{
    if (!peersAvailable())
        GTEST_SKIP() << "no host peer in a cross build";
    auto watcher = startIntrospect({ "-w", "-gMemApp.AppGuiLogLevel" });
    const std::string radioList = valueLine("RadioModuleList", "[\n        {\"Channel\": {\"max\":\"99...");
    struct Post {
        uint32_t id;
        int32_t a;
        int32_t b;
        std::string shown;
    };
    // With a at 1, b is shown as an index, [7]; with a at 0 it is left out.
    const Post posts[] = {
        { gen::VarEncoderValueChanged, 1, 7, "VarEncoderValueChanged[7]\n" }, // a record field's event
        { gen::VarEncoderValueChanged, 0, 7, "VarEncoderValueChanged\n" },
        { gen::CalibAllMotor, 0, 0, "CalibAllMotor\n" },
        // An element's event shows the whole array.
        { gen::VarRadioModuleListChanged, 1, 2, radioList },
    };
    for (const Post& p : posts)
        repeatUntil([&] { return contains(watcher->output(), p.shown); }, [&] { postWithPeer(p.id, p.a, p.b); });
    watcher->signal(SIGINT);
    EXPECT_EQ(watcher->wait(), 0);
    std::vector<std::string> shown;
    for (const Post& p : posts)
        shown.push_back(p.shown);
    const std::string out = watcher->output();
    ASSERT_GE(out.size(), 9u);
    EXPECT_EQ(out.substr(out.size() - 9), "DebugAll\n") << "the -g after the watch";
    EXPECT_EQ(withoutAll(out.substr(0, out.size() - 9), shown), "");
}

TEST_F(Events, TouchTheFocusTable)
{
    auto peer = peersAvailable() ? startPeer({ "watch", std::to_string(gen::VarLensTableFocusMeterChanged) }) : nullptr;
    if (peer) {
        ASSERT_EQ(peer->readLine(), "ready");
    }
    int32_t& flags = blocks().get<gen::MemLens>().LensTableFocusMeter.LensTableValueList[5].TableEntryFlags;
    flags = 6;
    // The tool adds one to the 6 put in above, and 7 is followed by 0, so the value stays within
    // three bits.
    for (int32_t expected : { 7, 0, 1 }) {
        const Result r = introspect({ "-tltfm" });
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(flags, expected);
    }
    if (peer) {
        EXPECT_EQ(recordsSeenBy(*peer), std::vector<std::string>(3, peerRecord(gen::VarLensTableFocusMeterChanged)));
    }

    // Unlike an unknown event, an unknown test is reported on the error output and the run goes
    // on: the -g is answered and the status is 0.
    const Result unknown = introspect({ "-tnothing", "-gMemApp.AppGuiLogLevel" });
    EXPECT_EQ(unknown.err, "No such test: nothing\n"
                           "Write your own, or use one of those:\n"
                           "  ltfm: Touch LensTableFocusMeter, by changing LensTableValueList[5].TableEntryFlags "
                           "and posting LensTableFocusMeterChanged\n");
    EXPECT_EQ(unknown.out, "DebugAll\n");
    EXPECT_EQ(unknown.status, 0);
}

} // namespace
