#include "AccessWorld.h"

#include "Event.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <ostream>

namespace accesstest {

namespace {

// Posted by nothing under test: its return marks the end of what was posted before it.
constexpr uint32_t token = gen::VarAppLogLevelChanged;
constexpr int32_t tokenMark = 0x53484d50;

template <typename Block>
std::unique_ptr<SharedBlock> makeBlock()
{
    return std::make_unique<SharedBlock>(gen::BlockTraits<Block>::name, gen::BlockTraits<Block>::dataSize,
                                         gen::BlockTraits<Block>::memoryIndex);
}

} // namespace

SharedBlock::SharedBlock(const char* name, uint32_t size, uint32_t memoryIndex)
    : m_owner(name, size)
    , m_reader(name, size)
    , m_size(size)
    , m_memoryIndex(memoryIndex)
{
    m_owner.create();
    m_data = m_owner.address();
    m_reader.open();
    m_view = static_cast<const uint8_t*>(m_reader.address());
}

std::string SharedBlock::text(size_t offset, size_t capacity) const
{
    const char* start = reinterpret_cast<const char*>(m_view + offset);
    return std::string(start, strnlen(start, capacity));
}

std::ostream& operator<<(std::ostream& out, const ByteRange& range)
{
    return out << "[" << range.begin << ", " << range.end << ")";
}

std::vector<ByteRange> changedRanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::vector<ByteRange> ranges;
    const size_t size = std::min(before.size(), after.size());
    for (size_t i = 0; i < size; ++i) {
        if (before[i] == after[i])
            continue;
        if (!ranges.empty() && ranges.back().end == i)
            ranges.back().end = i + 1;
        else
            ranges.push_back({ i, i + 1 });
    }
    return ranges;
}

std::vector<uint8_t> padded(const std::string& text, size_t capacity)
{
    std::vector<uint8_t> bytes(capacity, 0);
    std::copy_n(text.begin(), std::min(text.size(), capacity), bytes.begin());
    return bytes;
}

void AccessWorld::SetUp()
{
    persistentBlock = makeBlock<gen::MemPersistent>();
    dynamicBlock = makeBlock<gen::MemDynamic>();
    cameraBlock = makeBlock<gen::MemCamera>();
    lensBlock = makeBlock<gen::MemLens>();
    motorsBlock = makeBlock<gen::MemMotors>();
    guiLocalBlock = makeBlock<gen::MemGuiLocal>();
    lensProgrammingBlock = makeBlock<gen::MemLensProgramming>();
    diopterBlock = makeBlock<gen::MemDiopter>();
    externalDevicesBlock = makeBlock<gen::MemExternalDevices>();
    distanceMeasureBlock = makeBlock<gen::MemDistanceMeasure>();
    debugBlock = makeBlock<gen::MemDebug>();
    staticBlock = makeBlock<gen::MemStatic>();

    persistent = static_cast<gen::MemPersistent*>(persistentBlock->data());
    dynamic = static_cast<gen::MemDynamic*>(dynamicBlock->data());
    camera = static_cast<gen::MemCamera*>(cameraBlock->data());
    lens = static_cast<gen::MemLens*>(lensBlock->data());
    motors = static_cast<gen::MemMotors*>(motorsBlock->data());
    lensProgramming = static_cast<gen::MemLensProgramming*>(lensProgrammingBlock->data());
    diopter = static_cast<gen::MemDiopter*>(diopterBlock->data());
    externalDevices = static_cast<gen::MemExternalDevices*>(externalDevicesBlock->data());
    distanceMeasure = static_cast<gen::MemDistanceMeasure*>(distanceMeasureBlock->data());
    debug = static_cast<gen::MemDebug*>(debugBlock->data());
    statics = static_cast<gen::MemStatic*>(staticBlock->data());
    for (SharedBlock* block : { persistentBlock.get(), dynamicBlock.get(), cameraBlock.get(), lensBlock.get(),
                                motorsBlock.get(), guiLocalBlock.get(), lensProgrammingBlock.get(), diopterBlock.get(),
                                externalDevicesBlock.get(), distanceMeasureBlock.get(), debugBlock.get(),
                                staticBlock.get() })
        blocks.set(block->memoryIndex(), block->data());

    m_broker = std::make_unique<brokertest::BrokerProcess>();
    setServerConnection(std::make_unique<ServerConnection>(poll));
    ServerConnection& connection = *getServerConnection();
    connection.handler = &m_recorder;
    connection.subscribeAll();
    ASSERT_TRUE(published().empty());
    newLog();
}

void AccessWorld::TearDown()
{
    closeServerConnection();
    m_broker.reset();
    blocks = {};
}

void AccessWorld::clearBlocks()
{
    for (const auto& block : { &persistentBlock, &dynamicBlock, &cameraBlock, &lensBlock, &motorsBlock, &guiLocalBlock,
                               &lensProgrammingBlock, &diopterBlock, &externalDevicesBlock, &distanceMeasureBlock,
                               &debugBlock, &staticBlock })
        (*block)->clear();
}

std::vector<Notify> AccessWorld::published()
{
    const Notify mark { token, tokenMark, ++m_marks };
    return brokertest::recordsBefore(mark, m_recorder.records, poll);
}

std::vector<uint32_t> AccessWorld::publishedIds()
{
    std::vector<uint32_t> ids;
    for (const Notify& record : published())
        ids.push_back(record.id);
    return ids;
}

std::string AccessWorld::newLog()
{
    const std::string all = brokertest::readFile(brokertest::TestRoot::get().clientLog);
    const std::string fresh = all.substr(std::min(m_logSeen, all.size()));
    m_logSeen = all.size();
    return fresh;
}

} // namespace accesstest
