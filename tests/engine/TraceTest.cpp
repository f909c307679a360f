// The trace and the engine glue: event names, categories switched through a record in shared
// memory by another process, DRAW nesting, frame statistics, the engine's log levels and the
// variable setter with its refusal and re-entry handling.

#include "Support.h"

#include "widget-engine/Events.h"
#include "widget-engine/Glue.h"
#include "widget-engine/Trace.h"

#include "Host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace Engine;
using namespace EngineTest;

namespace {

// The trace record in a shared-memory object of its own, as the GUI keeps it in its block.
class SharedRecord {
public:
    // Creates, sizes and maps the object. ftruncate fills a newly created object with zeros, so
    // every category starts switched off. The descriptor can be closed at once because the mapping
    // keeps the object alive without it.
    SharedRecord()
        : m_name(host::ipcName("/EngineTraceInfo"))
    {
        const int fd = ::shm_open(m_name.c_str(), O_CREAT | O_RDWR, 0600);
        if (fd < 0 || ::ftruncate(fd, sizeof(uint32_t) * Trace::recordWords) != 0)
            throw std::runtime_error("shared trace record");
        m_words = static_cast<uint32_t*>(
            ::mmap(nullptr, sizeof(uint32_t) * Trace::recordWords, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
        ::close(fd);
    }
    ~SharedRecord()
    {
        ::munmap(m_words, sizeof(uint32_t) * Trace::recordWords);
        ::shm_unlink(m_name.c_str());
    }
    // The words are volatile because another process changes them: each look at a category must
    // read the memory again instead of reusing an earlier value.
    const volatile uint32_t* words() const { return m_words; }

    // Another process opens the object by name and writes one word, as a debugging tool would.
    void setFromOtherProcess(unsigned word, uint32_t value) const
    {
        // ASSERT_EQ returns from the function it stands in, which therefore has to be void. A
        // failed probe ends this helper only; the calling test runs on and is marked as failed.
        ASSERT_EQ(runProbe({ "trace-word", m_name, std::to_string(word), std::to_string(value) }), 0);
    }

private:
    std::string m_name;
    uint32_t* m_words { nullptr };
};

class Tracing : public GuiFixture {
protected:
    void TearDown() override
    {
        // The trace is one object for all tests, and the name table given to it is a local array
        // of a test. It has to be let go here, or the next test would read names from a dead
        // array.
        Trace::instance().setUserEventNames(nullptr, 0);
        GuiFixture::TearDown();
    }
};

} // namespace

TEST_F(Tracing, EventNamesCoverSystemUnassignedAndUserIds)
{
    const char* userNames[] = { "Event_JoystickLeft", "Event_JoystickRight" };
    Trace& trace = Trace::instance();
    trace.setUserEventNames(userNames, 2);
    struct Case {
        uint32_t id;
        const char* name;
    };
    // Ids below 128 are system events, and those without a name share one text. From 128 on the id
    // minus 128 indexes the user table, so 129 gives entry 1 and 130 is past its two names. The
    // largest id checks that the offset does not wrap into the table.
    const Case cases[] = {
        { 0, "Event_PageEntered" },     { 7, "Event_TouchTouched" },  { 14, "Event_SwipeDown" },
        { 15, "UnknownSystemEvent" },   { 127, "UnknownSystemEvent" }, { 128, "Event_JoystickLeft" },
        { 129, "Event_JoystickRight" }, { 130, "UnknownUserEvent" },   { 0xffffffffu, "UnknownUserEvent" },
    };
    for (const Case& c : cases)
        EXPECT_STREQ(trace.eventName(c.id), c.name) << c.id;
    // A null table counts as empty even with a count of 5, so id 128 must not be looked up in it.
    trace.setUserEventNames(nullptr, 5);
    EXPECT_STREQ(trace.eventName(128), "UnknownUserEvent");
}

TEST_F(Tracing, CategoriesAreSwitchedByAnotherProcessThroughSharedMemory)
{
    SharedRecord record;
    Trace::instance().setCategories(record.words());
    // Posts one event and searches only the log text written since the mark, so lines of earlier
    // calls cannot make a later check pass.
    auto postLogs = [&] {
        const size_t mark = LogFile::mark();
        gui.postEvent(Event_TouchStart);
        return LogFile::since(mark).find("EVENT(post) 'Event_TouchStart' (5)") != std::string::npos;
    };
    EXPECT_FALSE(postLogs());
    record.setFromOtherProcess(1, 0x1);
    EXPECT_TRUE(Trace::instance().isEnabled(0x1));
    EXPECT_TRUE(postLogs());
    // Another bit in the same word: the post category is off again, which shows that the bit is
    // tested and not just a word other than zero.
    record.setFromOtherProcess(1, 0x2);
    EXPECT_FALSE(postLogs());
    // All bits stay set in the shared memory, so the silence that follows comes from detaching the
    // record and not from cleared categories.
    record.setFromOtherProcess(1, 0xffffffff);
    Trace::instance().setCategories(nullptr);
    EXPECT_FALSE(postLogs());
    EXPECT_FALSE(Trace::instance().isEnabled(0xffffffff));
}

TEST_F(Tracing, TraceLinesGoToTheProcessLogAtLogLight)
{
    // The trace only needs a pointer to the words, so a local array serves where no second process
    // takes part. The page category sits in word 3.
    uint32_t record[Trace::recordWords] = { 0, 0, 0, Trace::PageEnter.bit };
    Trace::instance().setCategories(record);
    Page page(pageDescriptor("Settings"));
    const size_t mark = LogFile::mark();
    gui.setActivePage(&page);
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find("LogLight    "), std::string::npos);
    EXPECT_NE(log.find("PAGE(enter) 'Settings'"), std::string::npos);
    EXPECT_EQ(log.find("PAGE(leave)"), std::string::npos);
}

TEST_F(Tracing, EngineLevelsMapOntoTheProcessLevels)
{
    struct Case {
        LogSeverity level;
        const char* text;
    };
    // Trace shares LogLight with Info, and a value outside the enumeration, here 9, falls back to
    // DebugLight. The level texts are padded to 12 columns, and the blanks are part of the match.
    const Case cases[] = {
        { LogSeverity::Error, "Error       " },      { LogSeverity::Warning, "Warn        " },
        { LogSeverity::Info, "LogLight    " },       { LogSeverity::Debug, "DebugLight  " },
        { LogSeverity::Trace, "LogLight    " },      { LogSeverity(9), "DebugLight  " },
    };
    for (const Case& c : cases) {
        const size_t mark = LogFile::mark();
        logMessage(c.level, "file.cpp", 12, "level %d", int(c.level));
        const std::string line = LogFile::since(mark);
        EXPECT_NE(line.find(c.text), std::string::npos) << line;
        // The line number is right-aligned in four columns, so 12 follows the colon after two
        // blanks.
        EXPECT_NE(line.find("file.cpp:  12 level " + std::to_string(int(c.level))), std::string::npos) << line;
    }
}

TEST_F(Tracing, NestedDrawLinesIndentAtMostSevenBlanks)
{
    uint32_t record[Trace::recordWords] = { Trace::WidgetDraw.bit, 0, 0, 0 };
    Trace& trace = Trace::instance();
    trace.setCategories(record);
    const uint32_t colors[6] = { 1, 2, 3, 4, 5, 6 };
    const size_t mark = LogFile::mark();
    // Eight begins without an end: the depth stops at 7, and so does the indent.
    for (int i = 0; i < 8; ++i)
        trace.widgetDrawBegin("w", 1, 2, 3, 4, colors);
    EXPECT_EQ(trace.drawDepth(), 7u);
    const std::string log = LogFile::since(mark);
    // The record's own separating blank comes before the indent.
    EXPECT_NE(log.find(" " + std::string(7, ' ') + "DRAW>w(1|2,3|4)(00000001|00000002,00000003|00000004,00000005|00000006)"),
              std::string::npos);
    EXPECT_EQ(log.find(" " + std::string(8, ' ') + "DRAW>"), std::string::npos);
    // One end more than there were begins. The depth must stay at 0, since an unsigned counter
    // taken below it would wrap to a huge value.
    for (int i = 0; i < 9; ++i)
        trace.widgetDrawEnd("w");
    EXPECT_EQ(trace.drawDepth(), 0u);
}

TEST_F(Tracing, ADrawnPageTracesItsWidgetsAsIndentedPairs)
{
    uint32_t record[Trace::recordWords] = { Trace::WidgetDraw.bit, 0, 0, 0 };
    Trace::instance().setCategories(record);
    Page page(pageDescriptor("Page"));
    TestWidget outer("outer", 0, 0, 10, 10);
    Widget* kids[] = { &outer };
    page.setChildren(kids, 1);
    const size_t mark = LogFile::mark();
    page.draw(painter);
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find(" DRAW>outer(0|0,10|10)"), std::string::npos) << log;
    EXPECT_NE(log.find(" DRAW<outer"), std::string::npos) << log;
}

TEST_F(Tracing, FrameStatisticsFollowTheEngineClock)
{
    uint32_t record[Trace::recordWords] = { Trace::Frames.bit, 0, 0, 0 };
    Trace& trace = Trace::instance();
    trace.setCategories(record);
    // The frame count and the shortest and longest times belong to the shared trace object and may
    // already hold frames of other tests. Therefore the count is compared with its start value and
    // the times only as bounds.
    const uint32_t framesBefore = trace.frameCount();
    const size_t mark = LogFile::mark();
    for (uint32_t ms : { 12u, 4u, 20u }) {
        trace.frameBegin();
        // The clock is moved by hand between begin and end, so the frames last exactly 12, 4 and
        // 20 ms without any waiting. The last one gives the "20" in the log line.
        FakeClock::now += ms;
        trace.frameEnd();
    }
    EXPECT_EQ(trace.frameCount(), framesBefore + 3);
    EXPECT_LE(trace.minDrawTime(), 4u);
    EXPECT_GE(trace.maxDrawTime(), 20u);
    EXPECT_NE(LogFile::since(mark).find("DRAW<" + std::to_string(framesBefore + 3) + ", 20("), std::string::npos);
}

TEST_F(Tracing, ARefusedWriteIsLoggedAndKeepsTheOldValue)
{
    IntVariable speed("Speed", 10);
    // The predicate returns true to refuse: 250 is turned away and 20 is taken.
    speed.refuse = [](int v) { return v > 100; };
    const size_t mark = LogFile::mark();
    EXPECT_FALSE(setVariable(&speed, 250));
    EXPECT_EQ(speed.value(), 10);
    const std::string log = LogFile::since(mark);
    EXPECT_NE(log.find("Warn        "), std::string::npos);
    EXPECT_NE(log.find("Could not set variable Speed to 250."), std::string::npos);
    EXPECT_TRUE(setVariable(&speed, 20));
    EXPECT_EQ(speed.value(), 20);
    // The cast names the value type, which a bare nullptr does not carry.
    EXPECT_FALSE(setVariable(static_cast<VariableBase<int>*>(nullptr), 1));
}

TEST_F(Tracing, WritesAreTracedWithTheirValueTexts)
{
    uint32_t record[Trace::recordWords] = { 0, 0, Trace::Variables.bit, 0 };
    Trace::instance().setCategories(record);
    FakeVariable<float, VariableBase<float>> zoom("Zoom");
    FakeVariable<bool, VariableBase<bool>> lock("Lock");
    EngineTest::StringVariable label("Label");
    FakeVariable<long long, VariableBase<long long>> big("Big");
    const size_t mark = LogFile::mark();
    setVariable(&zoom, 2.5f);
    setVariable(&lock, true);
    setVariable(&label, "Iris");
    setVariable(&big, 1234567890123LL);
    const std::string log = LogFile::since(mark);
    // Each type has its own text: three decimals for float, a word for bool, plain characters for
    // a string. The long long value does not fit 32 bits, so a shortened conversion would show.
    for (const char* line : { "VAR(toVal) 'Zoom' = 2.500", "VAR(toVal) 'Lock' = true", "VAR(toVal) 'Label' = Iris",
                              "VAR(toVal) 'Big' = 1234567890123" })
        EXPECT_NE(log.find(line), std::string::npos) << line;

    lock.refuse = [](bool) { return true; };
    const size_t refusal = LogFile::mark();
    setVariable(&lock, false);
    EXPECT_NE(LogFile::since(refusal).find("Could not set variable Lock to false."), std::string::npos);
}

namespace {

// An observer that writes the variable notifying it: stepping it on, or clamping it once.
struct Writer : Observer {
    explicit Writer(IntVariable& variable, std::function<int(int)> next)
        : variable(variable)
        , next(std::move(next))
    {
    }
    void update() override
    {
        // Counted before the write, because the write below can call update again before it
        // returns.
        ++updates;
        setVariable(&variable, next(variable.value()));
    }
    IntVariable& variable;
    std::function<int(int)> next;
    int updates { 0 };
};

} // namespace

TEST_F(Tracing, AnObserverWritingItsOwnVariableCannotRecurseWithoutEnd)
{
    IntVariable counter("Counter", 0);
    Writer stepper(counter, [](int v) { return v + 1; });
    counter.observers.push_back(&stepper);
    const size_t mark = LogFile::mark();
    EXPECT_TRUE(setVariable(&counter, 1));
    // With a limit of N, the outer write stores 1 and each update writes one more, up to N. The
    // Nth update tries N + 1 and is refused, so updates and value both end at N. The outer call
    // still returns true, as its own write was taken.
    EXPECT_EQ(stepper.updates, maxSameVariableWrites);
    EXPECT_EQ(counter.value(), maxSameVariableWrites);
    EXPECT_NE(LogFile::since(mark).find("Variable Counter is written again inside its own change notification, refused."),
              std::string::npos);
    // Once the notification is over the variable takes writes again.
    counter.observers.clear();
    EXPECT_TRUE(setVariable(&counter, 50));
}

TEST_F(Tracing, AnObserverThatCorrectsTheValueOnceIsServed)
{
    IntVariable level("Level", 0);
    Writer clamp(level, [](int v) { return v > 10 ? 10 : v; });
    level.observers.push_back(&clamp);
    EXPECT_TRUE(setVariable(&level, 42));
    EXPECT_EQ(level.value(), 10);
    // The first update replaces 42 by 10, which notifies again. The second writes 10 over 10, and
    // an unchanged value notifies nobody, so the chain ends by itself.
    EXPECT_EQ(clamp.updates, 2);
}

TEST_F(Tracing, DeepChainsOfDifferentVariablesAreServedUpToTheNestingLimit)
{
    // Observers and writers refer to each other by address. Holding them through unique_ptr keeps
    // those addresses fixed while the vectors grow.
    std::vector<std::unique_ptr<IntVariable>> chain;
    std::vector<std::unique_ptr<Writer>> writers;
    for (int i = 0; i < maxNestedWrites + 5; ++i)
        chain.push_back(std::make_unique<IntVariable>("Link", 0));
    // Link i gets a writer that sets link i + 1 to its old value plus one, so one write at the
    // front runs down the chain. The last link has no successor and gets no writer.
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        IntVariable& next = *chain[i + 1];
        writers.push_back(std::make_unique<Writer>(next, [](int v) { return v + 1; }));
        chain[i]->observers.push_back(writers.back().get());
    }
    EXPECT_TRUE(setVariable(chain[0].get(), 1));
    // With a limit of N, the links 0 to N - 1 take their writes, each nested in the one before.
    // The write to link N is one too deep and leaves it at 0, while the outermost call still
    // succeeds.
    EXPECT_EQ(chain[size_t(maxNestedWrites) - 1]->value(), 1);
    EXPECT_EQ(chain[size_t(maxNestedWrites)]->value(), 0);
}
