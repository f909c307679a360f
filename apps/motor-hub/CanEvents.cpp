#include "CanCommunication.h"

const std::vector<uint32_t>& CanCommunication::subscribedEvents()
{
    static const std::vector<uint32_t> events;
    return events;
}

void CanCommunication::handleEvent(const Notify&)
{
}
