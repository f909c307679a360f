#include "ConnectionTurn.h"

#include "BrokerAddress.h"
#include "Host.h"
#include "LockFileTurn.h"
#include "Log.h"
#include "SemaphoreTurn.h"

#include <sched.h>

int ConnectionTurn::open(int attempts)
{
    int failed = 0;
    while (!tryOpen()) {
        if (++failed >= attempts)
            THROW_SYSTEM_ERROR(openCall());
        sched_yield();
    }
    return failed;
}

std::unique_ptr<ConnectionTurn> makeConnectionTurn()
{
    if (host::root().empty())
        return std::make_unique<SemaphoreTurn>(broker::readySemaphoreName());
    return std::make_unique<LockFileTurn>(broker::turnLockPath());
}
