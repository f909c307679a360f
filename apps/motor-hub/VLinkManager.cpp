#include "VLinkManager.h"

#include "axishandling.h"

VLinkManager::VLinkManager(SendFunction send, std::function<void()> updateFinished, std::function<bool()> debugQuery,
                           AxisHandling* axisHandling)
    : VLinkWrapper(std::move(send), std::move(updateFinished), std::move(debugQuery))
    , m_axisHandling(axisHandling)
{
}

void VLinkManager::controlAxis(int driveIndex, float& demand, int& mode)
{
    VLinkWrapper::controlAxis(driveIndex, demand, mode);
}

bool VLinkManager::setKnobLimitPoint()
{
    return false;
}
