// Any bytes as a bus-device update file: the check in steps of one line gives the result of
// the check in one go, within two reads of each line and one per section; a file that passes
// has one section per device id, and every data line of each reads back as its section's.

#include "FuzzCheck.h"
#include "TestRoot.h"
#include "vlinkupdatefile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = testsupport::TestRoot::process().folder() + "/fuzz.xjq";
    // A new file each time: truncating one makes some file systems flush it on close.
    ::unlink(path.c_str());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                                   std::streamsize(size));
    VLinkUpdateFile whole;
    const int result = whole.open(path, false);

    const size_t lines = size_t(std::count(data, data + size, '\n')) + 1;
    VLinkUpdateFile stepped;
    int steps = 0;
    int stepResult = stepped.begin(path, true);
    while (stepResult == VLinkUpdateChecking) {
        stepResult = stepped.advance(1);
        check(size_t(++steps) <= 2 * lines + 256 + 2);
    }
    check(stepResult == result);
    check(!stepped.isOpen());
    if (result != VLinkUpdateFileOk) {
        check(!whole.isOpen());
        return 0;
    }
    std::set<uint8_t> ids;
    for (const VLinkUpdateSection& s : whole.sections())
        check(ids.insert(s.id).second);
    check(steps <= int(2 * lines + whole.sections().size() + 2));
    std::vector<uint8_t> bytes;
    for (const VLinkUpdateSection& s : whole.sections()) {
        whole.seek(s.dataOffset);
        for (uint64_t n = 0; n <= s.lastLine; ++n) {
            uint32_t address = 0, lineSum = 0;
            check(whole.readLine(s.id, address, lineSum, bytes));
            check(bytes.size() == size_t(VLinkUpdateFile::LineBytes));
        }
    }
    return 0;
}
