// range-finder: the depth measurement. Drives the outside distance-measuring device on the
// serial line "/dev/ttymxc1" and publishes what it measures in MemDistanceMeasure. With no
// device there within the opener's span it ends, with status 0.

#include "Host.h"
#include "RangeFinder.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        RangeFinder finder(host::path("/dev/ttymxc1"));
        if (finder.start())
            finder.run();
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
