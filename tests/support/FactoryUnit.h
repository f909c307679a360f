#pragma once

// What the factory writes into a unit, as scripts/run gives it to the host unit
// (scripts/host-unit): the hardware-information record with the unit's identity and
// calibrations, written by the boardinfo tool, and the product information file
// (library hu_test_factory).

#include "TestRoot.h"

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct FactoryUnit {
    // The record's fields as the factory data gives them, by name.
    std::map<std::string, std::string> fields;
    std::string version; // the first line of the product information file

    const std::string& field(const std::string& name) const { return fields.at(name); }
};

// The factory data of the host unit, read from its files.
FactoryUnit hostFactoryUnit();

// Writes the host unit's factory data into `root`: the stand-ins of the eMMC and of /dev/mem
// (made when missing), the record through the boardinfo tool, and "/product.info". Raises
// with the tool's output when it fails.
FactoryUnit provisionFactoryUnit(const TestRoot& root = TestRoot::process());

// The boardinfo tool `args...` on `root`: its exit status and what it printed on standard
// output (its diagnostics go to "<root>/boardinfo.err").
struct ToolRun {
    int status { -1 };
    std::string output;
};
ToolRun runBoardInfo(const std::vector<std::string>& args, const TestRoot& root = TestRoot::process());

} // namespace testsupport
