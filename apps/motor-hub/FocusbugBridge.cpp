#include "FocusbugBridge.h"

FocusbugBridge::FocusbugBridge() = default;

void FocusbugBridge::publishChannels()
{
}

void FocusbugBridge::poll()
{
}

void FocusbugBridge::disconnect()
{
}

void FocusbugBridge::handleEvent(int)
{
}

void FocusbugBridge::setCtmDistance(float)
{
}
