#pragma once

// What the lens-control protocol needs of the camera link that shares its CAN messages: the
// limit requests it raises, the radio parts it marks driven, the camera values it feeds in and
// the sending half it drives while the lens-control link exists. The CAN manager hands the
// protocol its unified camera protocol behind this interface, so the lens-control protocol is
// built and tested on its own.

class QmtCameraLink {
public:
    virtual ~QmtCameraLink() = default;

    // Asks the camera side again for the motor limits, soft limits and ranges (request bits 3,
    // 4 and 5, each with the link's resend test).
    virtual void requestMotorLimits() = 0;
    // The radio part of a motor slot is driven (or no longer) by a motor of this link.
    virtual void setPartDriven(int slot, bool driven) = 0;
    // The AUX motor's calibration skip goes out with the radio parts (item 3 of the AUX part).
    virtual void requestAuxSkipCalibration() = 0;
    // ORs the result of a camera setting stored from the link into the link's busy counter.
    virtual void addCameraSettingBusy(int result) = 0;
    virtual void setRemoteControl(bool remote) = 0;
    // Byte 3 of the camera information the link last received.
    virtual unsigned char cameraInformationByte3() const = 0;

    virtual bool isAuxMotorConnected() const = 0;
    virtual bool isFilterMotorConnected() const = 0;
    virtual void setAuxDemand(float position, float speed) = 0;
    virtual void setFilterDemand(float position, float speed) = 0;

    // The first step of the link's periodic step: its clip timer.
    virtual void stepClipTimer() = 0;
    // The rest of the periodic step: timers and the pending test, the send sequence or the
    // status mirror, the axis output of the AUX and filter motors, the transfers.
    virtual void stepSending(bool providesAux, bool providesFilter) = 0;
};
