// Any bytes in the hardware-information window of the eMMC and in the boot flag word: the
// record loads (a damaged one is reset to the defaults), every field reads within its
// place, and a record once loaded loads again unchanged.
//   input: the flag word (four bytes), then the window's first bytes (the rest are zero)

#include "FuzzCheck.h"
#include "Log.h"
#include "TestRoot.h"
#include "boardinfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using fuzzsupport::check;

namespace {

constexpr off_t flagWordAddress = 0x020CC068;
constexpr off_t windowOffset = 0x100000;
constexpr size_t windowLength = 0x10000;

// The device files under the process's test root, each long enough for its region.
struct Devices {
    std::string mem;
    std::string emmc;

    Devices()
        : mem(testsupport::TestRoot::process().path("/dev/mem"))
        , emmc(testsupport::TestRoot::process().path("/dev/mmcblk1"))
    {
        static const int32_t quiet = Error + 1;
        logThreshold = &quiet;
        testsupport::writeFile(mem, "");
        testsupport::writeFile(emmc, "");
        check(::truncate(mem.c_str(), flagWordAddress + 4096) == 0);
        check(::truncate(emmc.c_str(), windowOffset + windowLength) == 0);
    }

    static void write(const std::string& path, off_t at, const std::vector<uint8_t>& bytes)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        check(fd >= 0);
        check(::pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size()));
        ::close(fd);
    }
};

std::vector<uint8_t> window(const std::string& path)
{
    std::vector<uint8_t> bytes(windowLength);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    check(fd >= 0);
    check(::pread(fd, bytes.data(), bytes.size(), windowOffset) == ssize_t(bytes.size()));
    ::close(fd);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Devices devices;
    std::vector<uint8_t> flag(4, 0);
    std::vector<uint8_t> block(windowLength, 0);
    for (size_t i = 0; i < size; ++i) {
        if (i < 4)
            flag[i] = data[i];
        else if (i - 4 < windowLength)
            block[i - 4] = data[i];
    }
    Devices::write(devices.mem, flagWordAddress, flag);
    Devices::write(devices.emmc, windowOffset, block);

    std::vector<uint8_t> loaded;
    {
        BoardInfo info;
        info.logThreshold = logThreshold;
        info.load();
        std::ostringstream names;
        info.printNames(names);
        std::istringstream fields(names.str());
        for (std::string name; fields >> name;) {
            std::string text;
            uint32_t number = 0;
            check(info.getString(name, text) || info.getInt(name, number));
        }
        loaded = window(devices.emmc);
    }
    BoardInfo again;
    again.logThreshold = logThreshold;
    again.load();
    check(window(devices.emmc) == loaded);
    return 0;
}
