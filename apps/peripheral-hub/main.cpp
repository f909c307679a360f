// peripheral-hub: the hardware controller. Owns the unit's own hardware (lights, display
// power, light sensor, accelerometer, the speaker line, the keys and touch screen in service
// mode) and the interactive calibration of the input sensors.

#include "PeripheralHub.h"

#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char* argv[])
{
    int option;
    while ((option = getopt(argc, argv, "r")) != -1) {
        if (option != 'r') {
            std::fprintf(stderr, "usage: %s [-r]\n", argv[0]);
            return 1;
        }
    }
    try {
        PeripheralHub hub;
        hub.init();
        hub.doWork();
    } catch (const std::exception& e) {
        // Logged where it was raised; the log may be the kernel's, so say it here too.
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
