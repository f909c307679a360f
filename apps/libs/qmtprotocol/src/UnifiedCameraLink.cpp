#include "UnifiedCameraLink.h"

#include "UnifiedProtocol.h"

#include "gen/Enums.h"

void UnifiedCameraLink::requestMotorLimits()
{
    m_protocol.requestMotorLimits();
}

void UnifiedCameraLink::setPartDriven(int slot, bool driven)
{
    m_protocol.setPartDriven(slot, driven);
}

void UnifiedCameraLink::requestAuxSkipCalibration()
{
    m_protocol.requestAuxSkipCalibration();
}

void UnifiedCameraLink::addCameraSettingBusy(int result)
{
    m_protocol.addCameraSettingBusy(result);
}

void UnifiedCameraLink::setRemoteControl(bool remote)
{
    m_protocol.setRemoteControl(remote);
}

unsigned char UnifiedCameraLink::cameraInformationByte3() const
{
    return m_protocol.cameraInformationByte3();
}

bool UnifiedCameraLink::isAuxMotorConnected() const
{
    return m_protocol.isAuxMotorConnected();
}

bool UnifiedCameraLink::isFilterMotorConnected() const
{
    return m_protocol.isFilterMotorConnected();
}

void UnifiedCameraLink::setAuxDemand(float position, float speed)
{
    m_protocol.setLinkDemand(int(gen::Axis::AUX), position, speed);
}

void UnifiedCameraLink::setFilterDemand(float position, float speed)
{
    m_protocol.setLinkDemand(int(gen::Axis::Filter), position, speed);
}

void UnifiedCameraLink::stepClipTimer()
{
    m_protocol.stepClipTimer();
}

void UnifiedCameraLink::stepSending(bool providesAux, bool providesFilter)
{
    m_protocol.stepSending(providesAux, providesFilter);
}
