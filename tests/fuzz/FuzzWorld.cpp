#include "FuzzWorld.h"

#include "Log.h"
#include "ServerConnection.h"
#include "StartupContext.h"

#include "gen/Blocks.h"

#include <cstring>
#include <memory>

namespace fuzzsupport {

FuzzWorld& FuzzWorld::get()
{
    static FuzzWorld world;
    return world;
}

FuzzWorld::FuzzWorld()
{
    static const int32_t quiet = Error + 1;
    logThreshold = &quiet;
    for (unsigned m = 0; m < gen::blockCount; ++m) {
        m_data.emplace_back(gen::blocksInMemoryOrder[m].dataSize, 0);
        m_set.set(m, m_data.back().data());
    }
    setStartupBlocks(m_set);
    setServerConnection(std::make_unique<ServerConnection>(m_poll));
}

void FuzzWorld::clear()
{
    // The C library's memset: every input clears every block, and a loop of the tests' own
    // unoptimised code would be most of a run's time.
    for (std::vector<unsigned char>& block : m_data)
        std::memset(block.data(), 0, block.size());
}

std::vector<unsigned char>& FuzzWorld::cleared(unsigned memory)
{
    std::memset(m_data[memory].data(), 0, m_data[memory].size());
    return m_data[memory];
}

} // namespace fuzzsupport
