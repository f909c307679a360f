#include "iioport.h"

#include "Host.h"
#include "hostiioport.h"
#include "libiioport.h"

std::unique_ptr<IioPort> makeIioPort()
{
    // Under a root the real /sys is never read.
    if (!host::root().empty())
        return std::make_unique<HostIioPort>();
    return std::make_unique<LibIioPort>();
}
