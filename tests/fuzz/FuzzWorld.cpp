#include "FuzzWorld.h"

#include "Log.h"
#include "ServerConnection.h"
#include "StartupContext.h"

#include "gen/Blocks.h"

#include <algorithm>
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
    for (std::vector<unsigned char>& block : m_data)
        std::fill(block.begin(), block.end(), 0);
}

std::vector<unsigned char>& FuzzWorld::cleared(unsigned memory)
{
    std::fill(m_data[memory].begin(), m_data[memory].end(), 0);
    return m_data[memory];
}

} // namespace fuzzsupport
