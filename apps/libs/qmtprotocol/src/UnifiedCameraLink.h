#pragma once

// The camera link of the lens-control protocol as the CAN manager has it: its unified camera
// protocol. Each operation hands the request to that protocol unchanged, so the lens-control
// protocol drives the real link's requests, radio parts and sending half.

#include "QmtCameraLink.h"

class UnifiedProtocol;

class UnifiedCameraLink final : public QmtCameraLink {
public:
    // protocol: not owned, outlives this object.
    explicit UnifiedCameraLink(UnifiedProtocol& protocol)
        : m_protocol(protocol)
    {
    }

    void requestMotorLimits() override;
    void setPartDriven(int slot, bool driven) override;
    void requestAuxSkipCalibration() override;
    void addCameraSettingBusy(int result) override;
    void setRemoteControl(bool remote) override;
    unsigned char cameraInformationByte3() const override;

    bool isAuxMotorConnected() const override;
    bool isFilterMotorConnected() const override;
    void setAuxDemand(float position, float speed) override;
    void setFilterDemand(float position, float speed) override;

    void stepClipTimer() override;
    void stepSending(bool providesAux, bool providesFilter) override;

private:
    UnifiedProtocol& m_protocol;
};
