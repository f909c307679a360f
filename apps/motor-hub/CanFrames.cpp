#include "CanCommunication.h"

void CanCommunication::onCanFrame(unsigned)
{
}

bool CanCommunication::sendCanFrame(unsigned, const unsigned char*, unsigned char, bool, bool)
{
    return false;
}

void CanCommunication::sendPackedFrame(std::vector<unsigned char>&, bool)
{
}

bool CanCommunication::checkBusErrors()
{
    return true;
}

void CanCommunication::restartCan(unsigned)
{
}

void CanCommunication::handleDeviceString(const unsigned char*, unsigned)
{
}

void CanCommunication::sendDeviceStringReply()
{
}
