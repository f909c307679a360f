#include "PowerOff.h"

#include "Host.h"
#include "Log.h"

#include <fcntl.h>
#include <unistd.h>

void powerOff()
{
    LOG(LogLight, "System Power Off");
    const std::string trigger = host::path("/proc/sysrq-trigger");
    // One open per request: the kernel acts on each write of its own.
    for (char request : { 's', 'u', 'o' }) {
        const int fd = ::open(trigger.c_str(), O_WRONLY | O_CLOEXEC | O_APPEND);
        if (fd < 0)
            continue;
        [[maybe_unused]] const ssize_t written = ::write(fd, &request, 1);
        ::close(fd);
    }
}
