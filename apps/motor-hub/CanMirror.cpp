#include "CanCommunication.h"

void CanCommunication::mirrorBusDevices()
{
}

void CanCommunication::mirrorBusDevice(int, const VLinkWrapper::DeviceSnapshot&)
{
}

void CanCommunication::mirrorBusMotors()
{
}
