#pragma once

// One run of the independent lens table file peer tests/peers/tabfile.py, with its command
// line arguments; raises when it fails.

#include <string>
#include <vector>

namespace tabpeer {

void run(const std::vector<std::string>& arguments);

} // namespace tabpeer
