/*
 * Gives the shared journal its single definition and appends callbacks to it.
 */
#include "BridgeSupport.h"

namespace BridgeTest {

std::vector<std::string> Journal::entries;

void recordCallback() { Journal::entries.push_back("callback"); }

} // namespace BridgeTest
