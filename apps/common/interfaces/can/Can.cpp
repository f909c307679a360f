#include "Can.h"

#include "CanHub.h"
#include "HostCan.h"
#include "SocketCan.h"

std::unique_ptr<Can> makeCan(const char* name, unsigned samplePoint)
{
    if (canhub::isServed(name))
        return std::make_unique<HostCan>(name, samplePoint);
    return std::make_unique<SocketCan>(name, samplePoint);
}
