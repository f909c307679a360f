#pragma once

// Lens programming in the real optics-keeper: this process plays the wizard pages (the
// variables of MemLensProgramming and MemLens with their events) and the CAN manager (the
// motors' positions and calibration, their events).

#include "OpticsKeeperWorld.h"

#include "gen/EventIds.h"

#include <gtest/gtest.h>

#include <string>

namespace oktest {

class ProgrammingWorld : public OpticsKeeperWorld {
protected:
    enum class Motor { Focus, Iris, Zoom };

    // Every motor connected and calibrated from 1000 to 11000: positions pass undivided.
    void start()
    {
        for (gen::Motor* m : { &motors.FocusMotor, &motors.IrisMotor, &motors.ZoomMotor }) {
            m->BndLower = 1000;
            m->BndUpper = 11000;
            m->ConnectState = gen::MotorConnection::ConnectedToCable;
            m->Side = gen::MotorSide::Right;
        }
        startProgram();
    }

    // A request of the wizard, answered and taken back.
    void request(uint8_t& flag, uint32_t event)
    {
        set(flag, event, 1, true);
        settle();
        EXPECT_FALSE(flag) << eventName(Notify { event, 0, 0 });
    }
    void press(uint8_t& button, uint32_t event) { request(button, event); }
    void setPoint() { press(vars.LensProgrammingSetButtonPressed, gen::VarLensProgrammingSetButtonPressedChanged); }
    void deletePoint()
    {
        press(vars.LensProgrammingDeleteButtonPressed, gen::VarLensProgrammingDeleteButtonPressedChanged);
    }
    void finish() { press(vars.LensProgrammingFinishButtonPressed, gen::VarLensProgrammingFinishButtonPressedChanged); }
    void up() { request(vars.LensProgrammingIncrement, gen::VarLensProgrammingIncrementChanged); }
    void down() { request(vars.LensProgrammingDecrement, gen::VarLensProgrammingDecrementChanged); }

    // The CAN manager's report of a motor standing at position.
    void move(Motor which, int position)
    {
        gen::Motor& m = which == Motor::Focus ? motors.FocusMotor
                        : which == Motor::Iris ? motors.IrisMotor
                                               : motors.ZoomMotor;
        float& norm = which == Motor::Focus ? dynamic.FocusActPosNorm
                      : which == Motor::Iris ? dynamic.IrisActPosNorm
                                             : dynamic.ZoomActPosNorm;
        m.ActPosition = position;
        norm = float(position - m.BndLower) / float(m.BndUpper - m.BndLower);
        const uint32_t event = which == Motor::Focus ? gen::VarFocusMotorChanged
                               : which == Motor::Iris ? gen::VarIrisMotorChanged
                                                      : gen::VarZoomMotorChanged;
        post(int(event), 0, 0);
        settle();
    }
    void setPointAt(Motor which, int position)
    {
        move(which, position);
        setPoint();
    }
    // The motor moved first, so that the value it offers there gives way to the one set.
    void setFocusAt(int position, float metres)
    {
        move(Motor::Focus, position);
        vars.LensProgrammingValueMeter = metres;
        setPoint();
    }

    void selectAxis(gen::SteeringAxis axis)
    {
        set(vars.LensProgrammingActiveAxis, gen::VarLensProgrammingActiveAxisChanged, axis, true);
        settle();
    }
    void begin()
    {
        request(vars.LensProgrammingPrepare, gen::VarLensProgrammingPrepareChanged);
        set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 1);
        settle();
        // Every point carries a line and a number.
        vars.LensProgrammingLineEngraved = 1;
        vars.LensProgrammingValueEngraved = 1;
    }
    void identity(const std::string& brand, const std::string& type, gen::FocalLength focal,
                  const std::string& serial)
    {
        setText(vars.LensProgrammingBrandTemp_Local, gen::VarLensProgrammingBrandTemp_LocalChanged, brand);
        setText(vars.LensProgrammingType, gen::VarLensProgrammingTypeChanged, type);
        set(vars.LensProgrammingFocalLength, gen::VarLensProgrammingFocalLengthChanged, focal, true);
        setText(vars.LensProgrammingSerialNumber, gen::VarLensProgrammingSerialNumberChanged, serial);
        settle();
    }
    // Infinity at 3000, 5 m at 5000 and 2 m at 8000.
    void programFocus()
    {
        selectAxis(gen::SteeringAxis::Focus);
        setPointAt(Motor::Focus, 3000);
        vars.LensProgrammingValueMeter = 5.0f;
        setPointAt(Motor::Focus, 5000);
        vars.LensProgrammingValueMeter = 2.0f;
        setPointAt(Motor::Focus, 8000);
    }
    void save(uint8_t& trigger, uint32_t event)
    {
        lens.LensFileSaveSuccessful = 2;
        request(trigger, event);
    }
    void accept() { save(lens.LensFileAcceptSaveFileName, gen::VarLensFileAcceptSaveFileNameChanged); }
    // The axis run finished and the new lens saved as name, the programming ended; whether
    // the save succeeded.
    bool finishAndSaveAs(const std::string& name)
    {
        finish();
        selectAxis(gen::SteeringAxis::None);
        setText(lens.LensFileSave, gen::VarLensFileSaveChanged, name);
        accept();
        const bool saved = lens.LensFileSaveSuccessful;
        set(vars.LensProgrammingActive, gen::VarLensProgrammingActiveChanged, 0);
        settle();
        return saved;
    }
    // One focus mark with a line and a number added to the file being edited, saved over it.
    void saveWithFocusMark(int position, float metres)
    {
        selectAxis(gen::SteeringAxis::Focus);
        vars.LensProgrammingLineEngraved = 1;
        vars.LensProgrammingValueEngraved = 1;
        setFocusAt(position, metres);
        finish();
        selectAxis(gen::SteeringAxis::None);
        save(lens.LensFileOverwriteFile, gen::VarLensFileOverwriteFileChanged);
    }

    gen::MemLensProgramming& vars { mem<gen::MemLensProgramming>() };
    gen::MemDynamic& dynamic { mem<gen::MemDynamic>() };
    gen::MemDeviceState& device { mem<gen::MemDeviceState>() };
};

} // namespace oktest
