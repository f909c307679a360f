// The generated tables of the backend handler against the rules they follow: one case per
// handled id, the registration's order, and which variables are written back and how.
#include "guivars/GuiVariableTable.h"

#include "gen/Backend_gen.h"
#include "gen/EventIds.h"
#include "gen/Subscriptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

namespace {

using namespace gen::backend;

// Keeps the table's order and its duplicates, so a caller can check the order on the vector and
// membership on a set made from it.
std::vector<uint32_t> loadIds()
{
    std::vector<uint32_t> ids;
    for (const Load& load : loads)
        ids.push_back(load.id);
    return ids;
}

TEST(BindingTables, EveryHandledIdHasOneCaseAndIsLoadedOnceWithTheMasksLast)
{
    EXPECT_EQ(selectionCount, 1304u);
    EXPECT_EQ(caseCount, 1151u);
    EXPECT_EQ(loadCount, 1151u);
    std::vector<uint32_t> ids = loadIds();
    // The last nine ids stand out of numeric order, so they are compared one by one and then cut
    // off; what remains must ascend.
    const std::vector<uint32_t> masks(ids.end() - 9, ids.end());
    EXPECT_EQ(masks, (std::vector<uint32_t> { 844, 848, 392, 394, 395, 396, 465, 31, 776 }));
    ids.resize(ids.size() - 9);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    std::set<uint32_t> handled;
    // selection is indexed by the id less firstId, and noCase marks an id in that range without a
    // case.
    for (uint32_t i = 0; i < selectionCount; ++i)
        if (selection[i] != noCase)
            handled.insert(firstId + i);
    // ids lost its last nine entries above, so the full list is read again.
    const std::vector<uint32_t> loaded = loadIds();
    EXPECT_EQ(handled, std::set<uint32_t>(loaded.begin(), loaded.end()));
    for (uint32_t id : { 122u, 123u, 404u, 861u, 870u, 1057u, 1083u, uint32_t(gen::VarCalActiveChanged) })
        EXPECT_EQ(handled.count(id), 0u) << id;
}

TEST(BindingTables, WriteBacksFollowTheirLoadAndPostTheirRecordsEvent)
{
    EXPECT_EQ(writeBackCount, 987u);
    // next is where the following slice has to start: a first load with 31 write-backs moves it
    // from 0 to 31. Slices therefore neither overlap nor leave gaps, and the comparison after the
    // loop shows that none is left over.
    unsigned next = 0;
    for (const Load& load : loads) {
        EXPECT_EQ(load.firstWriteBack, next);
        next += load.writeBackCount;
        for (unsigned i = load.firstWriteBack; i < load.firstWriteBack + load.writeBackCount; ++i)
            EXPECT_EQ(writeBacks[i].event, load.id);
    }
    EXPECT_EQ(next, writeBackCount);
    // A motor record: all 31 fields in the record's order, floats compared by value.
    for (uint32_t motor : { 197u, 199u, 201u, 203u, 205u, 207u }) {
        const Load* load = std::find_if(std::begin(loads), std::end(loads), [&](const Load& l) { return l.id == motor; });
        ASSERT_EQ(load->writeBackCount, 31u);
        // Starts at 1 because each entry is compared with the one before it; strictly less also
        // rules out two entries for one offset.
        for (unsigned i = 1; i < 31; ++i)
            EXPECT_LT(writeBacks[load->firstWriteBack + i - 1].offset, writeBacks[load->firstWriteBack + i].offset);
        int byValue = 0;
        for (unsigned i = 0; i < 31; ++i)
            byValue += writeBacks[load->firstWriteBack + i].store == Store::FloatValue;
        EXPECT_EQ(byValue, 4);
    }
    // No list, mask or lens table is written back.
    for (uint32_t id : { 842u, 844u, 126u, 130u, 394u, 1295u }) {
        for (const Load& load : loads) {
            if (load.id == id) {
                EXPECT_EQ(load.writeBackCount, 0u) << id;
            }
        }
    }
}

TEST(BindingTables, TheGuiSubscribesEveryHandledIdWithTheMasksLast)
{
    std::vector<uint32_t> subscribed;
    // Both ends of a range belong to it, so a range with first equal to last subscribes one id.
    for (const gen::EventRange& r : gen::guiSubscriptionRanges)
        for (uint32_t id = r.first; id <= r.last; ++id)
            subscribed.push_back(id);
    EXPECT_EQ(subscribed.size(), 1264u);
    const std::vector<uint32_t> last(subscribed.end() - 9, subscribed.end());
    const std::vector<uint32_t> ids = loadIds();
    EXPECT_EQ(last, std::vector<uint32_t>(ids.end() - 9, ids.end()));
    const std::set<uint32_t> all(subscribed.begin(), subscribed.end());
    // The GUI subscribes 1264 entries and the handler loads 1151, so only this direction is
    // checked.
    for (uint32_t id : ids)
        EXPECT_EQ(all.count(id), 1u) << id;
}

} // namespace
