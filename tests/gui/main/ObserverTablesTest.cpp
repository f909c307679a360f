// Attaching observer tables to the real GUI variables, and the rules that the program's
// generated tables keep.
#include "gen/Pages_gen.h"
#include "guivars/Observers.h"
#include "widget-engine/TextId.h"
#include "widget-engine/Trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using GuiVariables::ArrayId;
using GuiVariables::ObservedVariable;
using GuiVariables::Var;

// Every update appends the observer's name to one shared log.
std::vector<std::string> gLog;

// The log holds names only, so observers that log the same name can be told apart only by their
// place in the log or by their count.
class Recorder : public Engine::Observer {
public:
    explicit Recorder(std::string name)
        : m_name(std::move(name))
    {
    }
    void update() override { gLog.push_back(m_name); }

private:
    std::string m_name;
};

// Several callback observers of the fixture share this function, so two of them running leaves the
// same text twice.
void noteCallbackObserver() { gLog.push_back("callback observer"); }
void noteWriteBack() { gLog.push_back("write-back"); }

// Created once per process: the variables live as long as the program, as in the GUI.
void ensureVariables()
{
    // The static is initialised on the first call alone; later calls only check the stored result
    // again. A failing ASSERT_TRUE returns from this helper, not from the test that called it.
    static const bool created = GuiVariables::createBackendVariables();
    ASSERT_TRUE(created);
}

// The entry keeps a pointer to the caller's array, so the array must outlive every use of the
// entry. The count includes the closing callback observer. Column and row stay 0, as they matter
// for cells only.
ObservedVariable plain(Var v, Engine::Observer* const* table, uint32_t count)
{
    return { ObservedVariable::Kind::Plain, uint16_t(v), 0, 0, table, count };
}

// The recorders and callback observers are members because the fixture object is destroyed only
// after TearDown has detached the tables that point at them.
class ObserverTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureVariables();
        gLog.clear();
    }
    // The tables point at this fixture's observers: no later change may reach them.
    void TearDown() override
    {
        // A subject attached twice in one test is listed twice, and is then simply detached twice
        // with the same arguments.
        for (Backend::Variable::Subject* s : m_attached)
            s->attach(nullptr, 0);
    }
    void attach(const ObservedVariable* tables, unsigned count)
    {
        // The tables go in through the program's own function. The loop then looks up the same
        // subjects a second time, only to remember them for TearDown; an entry that names no
        // variable yields null and is skipped.
        GuiVariables::attachVariableObservers(tables, count);
        for (unsigned i = 0; i < count; ++i)
            if (Backend::Variable::Subject* s = GuiVariables::subjectOf(tables[i]))
                m_attached.push_back(s);
    }
    // A value other than the one the test then sets, whatever an earlier test left.
    static void languageTo(int value) { GuiVariables::variable<GuiType::CEnum<int>>(Var::Language)->setValue(value); }

    // Borrowed pointers: the variables outlive the fixture, so nothing is deleted here.
    std::vector<Backend::Variable::Subject*> m_attached;

    Recorder label { "label" };
    Recorder provider { "provider" };
    Recorder trigger { "trigger" };
    Engine::CallbackObserver languageOwn { noteCallbackObserver };
    Engine::CallbackObserver nightOwn { noteCallbackObserver };
    Engine::CallbackObserver cellOwn { noteCallbackObserver };
};

TEST_F(ObserverTables, ObserversRunInTableOrderThenTheCallbackObserverThenTheWriteBack)
{
    // The provider stands twice in one table: each entry updates it once.
    Engine::Observer* const languageTable[] = { &provider, &label, &provider, &languageOwn };
    const ObservedVariable tables[] = { plain(Var::Language, languageTable, 4) };
    // Set before attaching, so this change reaches no table of the test and the log stays empty.
    // Language is then 0, which makes the later 2 a real change.
    languageTo(0);
    attach(tables, 1);
    auto* language = GuiVariables::variable<GuiType::CEnum<int>>(Var::Language);
    language->setCallback(noteWriteBack);
    ASSERT_TRUE(language->setValue(2));
    // The variable outlives the test, so a callback left on it would add "write-back" to the logs
    // of later tests.
    language->setCallback(nullptr);
    EXPECT_EQ(gLog, (std::vector<std::string> { "provider", "label", "provider", "callback observer", "write-back" }));
}

// A label of the Language table re-translates in its update and already finds the new language.
TEST_F(ObserverTables, ALabelUpdatedOnALanguageChangeReadsTheNewLanguage)
{
    // Logs the looked-up text instead of a name, so the log shows which language was in force
    // while the update ran. A variable that stored its value only after updating its observers
    // would log the previous language's text.
    class Label : public Engine::Observer {
    public:
        void update() override { gLog.push_back(lookupText(12)); }
    } focusLabel;
    auto* language = GuiVariables::variable<GuiType::CEnum<int>>(Var::Language);
    languageTo(0);
    Engine::Observer* const languageTable[] = { &focusLabel, &languageOwn };
    const ObservedVariable tables[] = { plain(Var::Language, languageTable, 2) };
    attach(tables, 1);
    // Starting from 0, the steps 3, 2, 1, 0 each differ from the value before, so each setValue
    // reports a change. Each step adds two log entries, the label's text and then the callback
    // observer, which makes eight.
    for (int l : { 3, 2, 1, 0 })
        ASSERT_TRUE(language->setValue(l));
    EXPECT_EQ(gLog,
        (std::vector<std::string> { "Fokus", "callback observer", "Foco", "callback observer", "焦点",
            "callback observer", "Focus", "callback observer" }));
}

TEST_F(ObserverTables, AnObserverInTwoTablesFollowsEitherVariableAndEachForcedSync)
{
    Engine::Observer* const languageTable[] = { &label, &languageOwn };
    Engine::Observer* const nightTable[] = { &trigger, &label, &nightOwn };
    const ObservedVariable tables[]
        = { plain(Var::GuiDesignIsNightStyle, nightTable, 3), plain(Var::Language, languageTable, 2) };
    attach(tables, 2);
    // Negating the current value makes this a change whatever an earlier test left behind.
    ASSERT_TRUE(GuiVariables::variable<bool>(Var::GuiDesignIsNightStyle)
                    ->setValue(!GuiVariables::variable<bool>(Var::GuiDesignIsNightStyle)->value()));
    // The label also stands in the Language table, but only the table of the changed variable
    // runs, so it appears once.
    EXPECT_EQ(gLog, (std::vector<std::string> { "trigger", "label", "callback observer" }));
    gLog.clear();
    // No value has changed since the log was cleared, so the runs counted below come from the
    // forced sync alone.
    GuiVariables::syncAllVariables(true);
    // Runs are counted per name, so the test does not depend on the order in which the sync visits
    // the variables. The label stands in two tables and runs twice, the trigger in one and runs
    // once; languageOwn and nightOwn log the same text and add up to 2.
    std::map<std::string, int> runs;
    for (const std::string& name : gLog)
        ++runs[name];
    EXPECT_EQ(runs["label"], 2);
    EXPECT_EQ(runs["trigger"], 1);
    EXPECT_EQ(runs["callback observer"], 2);
}

TEST_F(ObserverTables, ACellTableReachesOnlyItsCallbackObserver)
{
    Recorder list { "list" };
    Engine::CallbackObserver arrayOwn { noteCallbackObserver };
    Engine::Observer* const arrayTable[] = { &list, &arrayOwn };
    Engine::Observer* const cellTable[] = { &cellOwn };
    // Both entries carry the same array index. The Cell entry alone uses the last two numbers,
    // column 2 and row 7, which must match the cell fetched below.
    const ObservedVariable tables[] = {
        { ObservedVariable::Kind::Array, uint16_t(ArrayId::CamClipList0), 0, 0, arrayTable, 2 },
        { ObservedVariable::Kind::Cell, uint16_t(ArrayId::CamClipList0), 2, 7, cellTable, 1 },
    };
    attach(tables, 2);
    auto* clipName = GuiVariables::cell<const char*>(ArrayId::CamClipList0, 2, 7);
    ASSERT_NE(clipName, nullptr);
    // Whether this set already runs the cell's observer depends on what an earlier test left, so
    // the log is cleared after it and not before.
    clipName->setValue("");
    gLog.clear();
    ASSERT_TRUE(clipName->setValue("A001C003"));
    // The absence of "list" shows that setting a cell does not run its array's table. Both
    // callback observers log the same text, so the single entry also shows that only one of them
    // ran.
    EXPECT_EQ(gLog, (std::vector<std::string> { "callback observer" }));
}

TEST_F(ObserverTables, AttachingTwiceLeavesTheSameTableAndTheTraceOff)
{
    static const uint32_t categories[Engine::Trace::recordWords] = { ~0u, ~0u, ~0u, ~0u };
    // The trace starts with a non-null pointer, so the null expected after attaching must come
    // from the attach and not from the starting state.
    Engine::Trace::instance().setCategories(categories);
    Engine::Observer* const languageTable[] = { &label, &languageOwn };
    const ObservedVariable tables[] = { plain(Var::Language, languageTable, 2) };
    languageTo(0);
    attach(tables, 1);
    // The arrays report no address, so every category is off until the shell points them anew.
    EXPECT_EQ(Engine::Trace::instance().categories(), nullptr);
    // The second attach must replace the first: if the tables added up, the change to 3 would log
    // the label and the callback observer twice.
    attach(tables, 1);
    ASSERT_TRUE(GuiVariables::variable<GuiType::CEnum<int>>(Var::Language)->setValue(3));
    EXPECT_EQ(gLog, (std::vector<std::string> { "label", "callback observer" }));
}

TEST_F(ObserverTables, ACallbackObserverWithoutAFunctionDoesNothing)
{
    Engine::CallbackObserver none;
    none.update();
    EXPECT_TRUE(gLog.empty());
}

TEST_F(ObserverTables, ATableOfAVariableThatDoesNotExistIsLeftAlone)
{
    Engine::Observer* const table[] = { &label, &languageOwn };
    // Three ways to miss: plainCount is one past the last plain index, column 99 is outside the
    // array, and row 500 is outside column 2. The table itself is well formed, so only the
    // variable lookup can stop the entry.
    const ObservedVariable tables[] = {
        { ObservedVariable::Kind::Plain, uint16_t(gen::gui::plainCount), 0, 0, table, 2 },
        { ObservedVariable::Kind::Cell, uint16_t(ArrayId::CamClipList0), 99, 0, table, 2 },
        { ObservedVariable::Kind::Cell, uint16_t(ArrayId::CamClipList0), 2, 500, table, 2 },
    };
    for (const ObservedVariable& v : tables)
        EXPECT_EQ(GuiVariables::subjectOf(v), nullptr);
    attach(tables, 3);
    EXPECT_TRUE(gLog.empty());
}

// The rules of the generated tables. Each problem is one text naming the table.
std::vector<std::string> problemsOf(const GuiVariables::ObserverTables& program)
{
    std::vector<std::string> problems;
    auto add = [&](unsigned i, const std::string& what) {
        problems.push_back(
            "table " + std::to_string(i) + " (" + GuiVariables::nameOf(program.tables[i]) + "): " + what);
    };
    // A mismatch is reported but does not end the check, so the later access to callbacks is
    // guarded by callbackCount.
    if (program.count != program.callbackCount)
        problems.push_back("one callback observer per table, " + std::to_string(program.callbackCount) + " for "
            + std::to_string(program.count));
    // Compares the addresses of the tables, not their contents: two separate arrays with equal
    // entries do not count as shared.
    std::set<const void*> tablesSeen;
    std::set<const Backend::Variable::Subject*> subjects;
    // Holds every callback observer, so that one belonging to another table is recognised too when
    // it stands among the page observers.
    std::set<const Engine::Observer*> callbacks;
    for (unsigned c = 0; c < program.callbackCount; ++c)
        callbacks.insert(&program.callbacks[c]);
    // The name of the last entry that was not a cell. Cells leave it unchanged, so the entry after
    // a block of cells is compared with the name before that block.
    const char* lastOwn = nullptr;
    bool lastPrivate = false;
    const ObservedVariable* lastArray = nullptr;
    const ObservedVariable* lastCell = nullptr;
    using GuiVariables::nameOf;
    for (unsigned i = 0; i < program.count; ++i) {
        const ObservedVariable& v = program.tables[i];
        // Leaving here keeps count - 1 below from wrapping around at 0. The order state is not
        // touched either, so the next entry is compared with the one before the empty one.
        if (v.count == 0 || !v.table) {
            add(i, "is empty");
            continue;
        }
        if (!tablesSeen.insert(v.table).second)
            add(i, "shares its table");
        const Backend::Variable::Subject* s = GuiVariables::subjectOf(v);
        if (!s)
            add(i, "names no variable");
        else if (!subjects.insert(s).second)
            add(i, "names a variable that already has a table");
        // Ownership goes by position: table i must end with callback observer i, so moving a table
        // without its callback observer breaks this rule.
        if (i < program.callbackCount && v.table[v.count - 1] != &program.callbacks[i])
            add(i, "does not end with its own callback observer");
        // Stops one short of the end, where the callback observer belongs; a table of one entry is
        // not searched at all.
        for (uint32_t e = 0; e + 1 < v.count; ++e)
            if (callbacks.count(v.table[e]))
                add(i, "holds a callback observer before its end");
        if (v.kind == ObservedVariable::Kind::Cell && v.count != 1)
            add(i, "a cell's table holds page observers");
        if (v.kind != ObservedVariable::Kind::Plain && v.index == uint16_t(ArrayId::TRACE_INFO_VARIABLE))
            add(i, "TRACE_INFO_VARIABLE is read by the trace, not observed");
        // Attach order: names byte-wise, the private entries last, and each array's cells as
        // one block, column by column, after the array and the names that begin with its own.
        const bool privateNow = v.kind == ObservedVariable::Kind::Plain && v.index >= gen::gui::namedCount;
        // A cell needs its own array as the last array seen, and the last name before it must
        // begin with that array's name. After CamClipList0 and CamClipList0Size a cell of
        // CamClipList0 passes; once CamState has come between, it fails. lastOwn needs no null
        // test, because it is set in the same pass as lastArray.
        if (v.kind == ObservedVariable::Kind::Cell) {
            if (!lastArray || v.index != lastArray->index
                || std::strncmp(lastOwn, nameOf(*lastArray), std::strlen(nameOf(*lastArray))))
                add(i, "is no cell of the array before it");
            else if (lastCell && lastCell->index == v.index
                && (lastCell->column > v.column || (lastCell->column == v.column && lastCell->row >= v.row)))
                add(i, "breaks the column-by-column order of its array's cells");
            // Set even when the cell was reported, so the next cell is measured against this one.
            // From (2,0) to (2,1) is in order, (2,5) to (2,3) breaks the row order, (3,0) to (2,9)
            // the column order, and a repeated cell is reported as well.
            lastCell = &v;
            continue;
        }
        // Private entries are not compared with one another; only two named neighbours must be in
        // order. Equal names count as out of order, so a repeated variable is reported here as
        // well as by the subject check.
        if (lastOwn && lastPrivate && !privateNow)
            add(i, "follows a page-private entry");
        else if (lastOwn && !lastPrivate && !privateNow && std::strcmp(lastOwn, nameOf(v)) >= 0)
            add(i, "is out of byte-wise order");
        // Byte-wise order alone would miss this: CamClipList0Size sorts after CamClipList0 and
        // passes above, even when cells of CamClipList0 already stand between them.
        if (lastCell && lastArray && lastCell->index == lastArray->index
            && !std::strncmp(nameOf(v), nameOf(*lastArray), std::strlen(nameOf(*lastArray))))
            add(i, "comes after its array's cells");
        lastOwn = nameOf(v);
        lastPrivate = privateNow;
        // A new array forgets the last cell, so its first cell may have any column and row.
        if (v.kind == ObservedVariable::Kind::Array) {
            lastArray = &v;
            lastCell = nullptr;
        }
    }
    return problems;
}

TEST(ObserverRules, TheCheckFindsEachBrokenRule)
{
    Recorder page { "page" };
    // These are never run; the check only compares their addresses. There are three of them, so
    // each case must hold three tables or the count rule would report a problem too.
    Engine::CallbackObserver own[3];
    // good0, good1 and good2 end with own[0], own[1] and own[2], so each fits only the place of
    // its number. The case for byte-wise order therefore swaps the variables and leaves the tables
    // where they are.
    Engine::Observer* const good0[] = { &page, &own[0] };
    Engine::Observer* const good1[] = { &page, &own[1] };
    Engine::Observer* const good2[] = { &own[2] };
    Engine::Observer* const foreignLast[] = { &page, &own[0] };
    Engine::Observer* const callbackInside[] = { &own[0], &page, &own[1] };
    Engine::Observer* const cellWithPage[] = { &page, &own[2] };
    const struct {
        const char* what;
        std::vector<ObservedVariable> tables;
    } cases[] = {
        { "does not end with its own callback observer",
            { plain(Var::CamState, good0, 2), plain(Var::Language, foreignLast, 2),
                plain(Var::ZoomTorque, good2, 1) } },
        { "holds a callback observer before its end",
            { plain(Var::CamState, good0, 2), plain(Var::Language, callbackInside, 3),
                plain(Var::ZoomTorque, good2, 1) } },
        { "out of byte-wise order",
            { plain(Var::Language, good0, 2), plain(Var::CamState, good1, 2), plain(Var::ZoomTorque, good2, 1) } },
        { "already has a table",
            { plain(Var::CamState, good0, 2), plain(Var::CamState, good1, 2), plain(Var::ZoomTorque, good2, 1) } },
        { "a cell's table holds page observers",
            { plain(Var::CamState, good0, 2), plain(Var::Language, good1, 2),
                { ObservedVariable::Kind::Cell, uint16_t(ArrayId::CamClipList0), 2, 0, cellWithPage, 2 } } },
        { "TRACE_INFO_VARIABLE",
            { plain(Var::CamState, good0, 2), plain(Var::Language, good1, 2),
                { ObservedVariable::Kind::Array, uint16_t(ArrayId::TRACE_INFO_VARIABLE), 0, 0, good2, 1 } } },
    };
    ensureVariables();
    const std::vector<ObservedVariable> sound
        = { plain(Var::CamState, good0, 2), plain(Var::Language, good1, 2), plain(Var::ZoomTorque, good2, 1) };
    // The sound set must pass first; otherwise a problem found in the cases below could come from
    // their common parts.
    EXPECT_TRUE(problemsOf({ sound.data(), 3, own, 3 }).empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems = problemsOf({ c.tables.data(), unsigned(c.tables.size()), own, 3 });
        ASSERT_FALSE(problems.empty());
        // One broken rule can trigger others: the cell with a page observer also has no array
        // before it. It is enough that one of the problems names the expected rule.
        bool named = false;
        for (const std::string& p : problems)
            named = named || p.find(c.what) != std::string::npos;
        EXPECT_TRUE(named) << problems.front();
    }
}

// This and the two helpers below leave table and count empty; ClosedTables fills them in before
// the check, which would otherwise report each entry as empty.
ObservedVariable arrayOf(ArrayId a) { return { ObservedVariable::Kind::Array, uint16_t(a), 0, 0, nullptr, 0 }; }

ObservedVariable cellOf(ArrayId a, uint16_t column, uint16_t row)
{
    return { ObservedVariable::Kind::Cell, uint16_t(a), column, row, nullptr, 0 };
}

ObservedVariable plainOf(Var v) { return { ObservedVariable::Kind::Plain, uint16_t(v), 0, 0, nullptr, 0 }; }

// Tables in the given order, each closed by its own callback observer; own entries also hold
// one page observer, cells none.
class ClosedTables {
public:
    explicit ClosedTables(std::vector<ObservedVariable> order)
        : m_tables(std::move(order))
        , m_own(m_tables.size())
    {
        // Keeps the outer vector from reallocating while addresses into its elements are handed
        // out.
        m_entries.reserve(m_tables.size());
        for (size_t i = 0; i < m_tables.size(); ++i) {
            m_entries.emplace_back();
            if (m_tables[i].kind != ObservedVariable::Kind::Cell)
                m_entries.back().push_back(&m_page);
            m_entries.back().push_back(&m_own[i]);
            // Taken only after the last push_back, since growing the inner vector could move its
            // data.
            m_tables[i].table = m_entries.back().data();
            m_tables[i].count = uint32_t(m_entries.back().size());
        }
    }
    std::vector<std::string> problems() const
    {
        // m_own has one element per table, so the count rule holds for any order passed in, and
        // the problems that remain concern the entries and their order.
        return problemsOf({ m_tables.data(), unsigned(m_tables.size()), m_own.data(), unsigned(m_own.size()) });
    }

private:
    // Must stay declared before m_own, whose size is read from it during initialisation. The
    // tables point into m_entries, and those entries point at m_own and m_page, so neither vector
    // may be resized after the constructor.
    std::vector<ObservedVariable> m_tables;
    std::vector<Engine::CallbackObserver> m_own;
    std::vector<std::vector<Engine::Observer*>> m_entries;
    Recorder m_page { "page" };
};

TEST(ObserverRules, TheAttachOrderPutsEachArraysCellsAfterItsNamesakes)
{
    ensureVariables();
    using A = ArrayId;
    // CamState follows the cells but is compared with CamClipList0Size, the last name before them,
    // and sorts after it. The private entry comes last and is exempt from the name order.
    EXPECT_EQ(
        ClosedTables({ arrayOf(A::CamClipList0), plainOf(Var::CamClipList0MediumName), plainOf(Var::CamClipList0Size),
                         cellOf(A::CamClipList0, 1, 0), cellOf(A::CamClipList0, 2, 0), cellOf(A::CamClipList0, 2, 1),
                         plainOf(Var::CamState), plainOf(Var::HomeQXWPrivateFlag) })
            .problems(),
        std::vector<std::string> {});
    const struct {
        const char* what;
        std::vector<ObservedVariable> order;
    } cases[] = {
        { "is no cell of the array before it", { arrayOf(A::CamClipList0), cellOf(A::CamClipList1, 2, 0) } },
        { "is no cell of the array before it",
            { arrayOf(A::CamClipList0), plainOf(Var::CamState), cellOf(A::CamClipList0, 2, 0) } },
        { "column-by-column",
            { arrayOf(A::CamClipList0), cellOf(A::CamClipList0, 2, 5), cellOf(A::CamClipList0, 2, 3) } },
        { "column-by-column",
            { arrayOf(A::CamClipList0), cellOf(A::CamClipList0, 3, 0), cellOf(A::CamClipList0, 2, 9) } },
        { "comes after its array's cells",
            { arrayOf(A::CamClipList0), cellOf(A::CamClipList0, 2, 0), plainOf(Var::CamClipList0Size) } },
        { "follows a page-private entry", { plainOf(Var::HomeQXWPrivateFlag), plainOf(Var::ZoomTorque) } },
        { "out of byte-wise order", { plainOf(Var::CamState), arrayOf(A::CamClipList0) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> problems = ClosedTables(c.order).problems();
        // Stricter than the test above: each order breaks one rule, and a second report would mean
        // that the rules overlap on it.
        ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems.front());
        EXPECT_NE(problems.front().find(c.what), std::string::npos) << problems.front();
    }
}

// The program's own tables keep every rule.
TEST(ObserverRules, TheProgramTablesKeepTheRules)
{
    ensureVariables();
    const GuiVariables::ObserverTables& program = GuiVariables::programObserverTables();
    // ADD_FAILURE does not end the test, so one run lists every problem of the program's tables.
    for (const std::string& p : problemsOf(program))
        ADD_FAILURE() << p;
}

// The GUI design's tables (3,544 observed variables, 29,689 entries, 18,201 distinct page
// observers) are a measure of the generated ones, not their rule: the generated pages observe an
// array's cells through the array and give a table only to what a page observes. The figures are
// printed beside the design's; the variables of the design's largest tables observe pages here too.
TEST(ObserverRules, TheProgramTablesAreMeasuredAgainstTheDesign)
{
    ensureVariables();
    const GuiVariables::ObserverTables& program = GuiVariables::programObserverTables();
    if (modelledModuleCount < setupModuleCount)
        GTEST_SKIP() << "the model holds " << modelledModuleCount << " of the " << setupModuleCount
                     << " modules; the measure holds once the last one has landed";
    unsigned entries = 0;
    std::set<const Engine::Observer*> distinct;
    std::map<std::string, unsigned> pagesOf;
    for (unsigned i = 0; i < program.count; ++i) {
        const ObservedVariable& v = program.tables[i];
        // Counts the closing callback observers too, while the set below leaves them out and holds
        // each page observer once, however many tables it stands in.
        entries += v.count;
        for (uint32_t e = 0; e + 1 < v.count; ++e)
            distinct.insert(v.table[e]);
        pagesOf[GuiVariables::nameOf(v)] = v.count - 1;
    }
    std::printf("observer tables: %u observed variables (design 3544), %u entries (design 29689), "
                "%zu distinct page observers (design 18201)\n",
                program.count, entries, distinct.size());
    // Looking up a missing name in the map yields 0, so a variable without any table fails here
    // just like one whose table holds no page observer.
    for (const char* name : { "Language", "GuiDesignIsNightStyle", "CamClipPlaybackSpeed", "CamClipPlayStatus",
                              "FileBrowserEntryList", "CamClipListProgress", "CamClipList0" })
        EXPECT_GT(pagesOf[name], 0u) << name;
}

} // namespace
