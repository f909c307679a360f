#pragma once

// VLinkMotor: the abstract motor drive of one lens axis. It is a bus device (the knot of its
// motor) that also holds the motor's slot in the core, the drive mode, the raw demand of the
// current cycle and the limits the demand is scaled to. A concrete drive (AxDrive) turns axis
// demands into what the core sends.

#include "vlinkdatatypes.h"
#include "vlinkdevice.h"
#include "vlinkmotor.h"

#include <cstdint>

// Drive modes.
enum VLinkDriveMode : int32_t {
    VLinkModeNormal = 1,
    VLinkModeCalibrating = 5,  // an automatic calibration asked the motor
    VLinkModeDetached = 15,    // attached without a slot
};

// The stop marker a calibration leaves for the drive's next cycle.
constexpr uint8_t VLinkStopRequested = 129;
constexpr int32_t VLinkFullScale = 65535;
constexpr uint8_t VLinkNoFunctionKey = 255;

class VLinkMotor : public VLinkDevice {
public:
    explicit VLinkMotor(VLinkDataTypes::Axis axis);

    virtual void setMode(int32_t mode) = 0;
    // Motor counts (as the motor reports its range) to a position on the limits' scale and back.
    virtual uint32_t toAxisPosition(uint32_t counts) const = 0;
    virtual int32_t toMotorCounts(int32_t position) const = 0;
    // Tells the owner's motor hook; its answer comes back.
    virtual int notifyCalibration(int value) = 0;

    // Detaches from the slot; the drive may no longer ask for control.
    void clear();
    const char* axisName() const;
    // The core's function key of the axis, VLinkNoFunctionKey for none.
    uint32_t functionKey() const;

    VLinkDataTypes::Axis axis() const { return m_axis; }
    MotorUserSlot* slot() const { return m_slot; }
    bool controlled() const { return m_controlled; }
    void setControlled(bool controlled) { m_controlled = controlled; }

    // The slot's fields; neutral values without a slot.
    uint32_t slotFunctionKey() const { return m_slot ? m_slot->functionKey : VLinkNoFunctionKey; }
    uint8_t motorIndex() const { return m_slot ? m_slot->motorIndex : 0; }
    bool isFilterMotor() const { return slotFunctionKey() == VLinkKeyFilter; }
    uint16_t status15X() const { return m_slot ? m_slot->status15X : 0; }
    // The motor's range in counts, + 1000.
    uint32_t settingValue1() const { return m_slot ? m_slot->settingValue1 : 0; }
    bool optionBit() const { return m_slot && (m_slot->pending & VLinkOptionBit); }

    int32_t mode() const { return m_mode; }
    int32_t previousMode() const { return m_previousMode; }
    void setPreviousMode(int32_t mode) { m_previousMode = mode; }
    int32_t demand() const { return m_demand; }
    void storeDemand(int32_t demand) { m_demand = demand; }
    uint8_t stopMarker() const { return m_stopMarker; }
    void markStop() { m_stopMarker = VLinkStopRequested; }
    int32_t lowerLimit() const { return m_lowerLimit; }
    int32_t upperLimit() const { return m_upperLimit; }

    // Slot writes that go out with the next settings frame (value E) or special request.
    void sendValueE(uint8_t code);
    void requestSpecial(uint8_t bits);

protected:
    int32_t m_previousMode { VLinkModeNormal };
    int32_t m_mode { VLinkModeNormal };
    uint8_t m_stopMarker { 0 };
    int32_t m_demand { 0 };
    int32_t m_lowerLimit { 0 };
    int32_t m_upperLimit { 0 };
    bool m_controlled { false };
    VLinkDataTypes::Axis m_axis { VLinkDataTypes::None };
    MotorUserSlot* m_slot { nullptr };
};
