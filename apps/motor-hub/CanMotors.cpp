#include "CanCommunication.h"

AxDrive* CanCommunication::getConnectedVLinkMotor(gen::Axis)
{
    return nullptr;
}

AxDrive* CanCommunication::getControlledVLinkMotor(gen::Axis)
{
    return nullptr;
}

void CanCommunication::computeAxisDemand(gen::Axis, float&, float&) {}
void CanCommunication::setTorque(gen::Axis, int) {}
void CanCommunication::handleMotorSoftLimitSetting(bool, gen::Axis) {}
void CanCommunication::handleMotorOffset(gen::Axis, bool) {}
void CanCommunication::startCalibration(gen::Axis) {}
void CanCommunication::skipCalibration(gen::Axis, int) {}
void CanCommunication::setMotorSide(gen::Axis, gen::MotorSide) {}
void CanCommunication::selectManualCalibrationAxis(gen::Axis) {}
void CanCommunication::nextManualCalibrationPoint(gen::Axis) {}
void CanCommunication::stepCinefade(bool) {}
void CanCommunication::updateCinefadeGui() {}
void CanCommunication::resetAxisOnRemoval(VLinkDataTypes::Axis) {}

VLinkDataTypes::Motorside CanCommunication::motorSideOf(VLinkDataTypes::Axis)
{
    return VLinkDataTypes::Motorside(1);
}

void CanCommunication::onQmtLinkState() {}
void CanCommunication::disableRadioForCable() {}
void CanCommunication::updateCinefadeValidArea() {}
void CanCommunication::refreshSliderAxisInput() {}
