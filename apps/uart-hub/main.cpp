// uart-hub: the serial manager. Drives the display add-on on "/dev/ttymxc1"; with no port
// there within the opener's span it ends, with status 0.

#include "Host.h"
#include "UartHub.h"

#include <cstdio>
#include <exception>

int main()
{
    try {
        UartHub hub(host::path("/dev/ttymxc1").c_str());
        if (hub.start())
            hub.doWork();
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
