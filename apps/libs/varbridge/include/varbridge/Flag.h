#pragma once

// Boolean GUI variables: a text key per value and availability bits per value (bit 0 of a
// kind's bytes belongs to false, bit 1 to true).

#include "varbridge/Availability.h"

#include "widget-engine/Variables.h"

namespace Backend::Variable {

// How text keys are held: Deployment (the device's mode) keeps plain text ids from constant
// tables; Editing keeps editable texts alongside them.
enum class OpMode : int {
    Editing = 0,
    Deployment = 1,
};

template <OpMode Mode>
struct BoolValue;

template <>
struct BoolValue<OpMode::Deployment> {
    int32_t falseKey;
    int32_t trueKey;
};

class VARBRIDGE_API IBoolType {
public:
    virtual ~IBoolType();
    virtual int getTextKey(bool value) const = 0;
};

template <OpMode Mode>
class BoolType;

template <>
class VARBRIDGE_API BoolType<OpMode::Deployment> : public IBoolType {
public:
    // The keys are not copied.
    explicit BoolType(const BoolValue<OpMode::Deployment>* keys);
    ~BoolType() override;
    int getTextKey(bool value) const override;

private:
    const BoolValue<OpMode::Deployment>* m_keys;
};

template <typename T>
class Flag;

template <>
class VARBRIDGE_API Flag<bool> : public Access<bool>, public Engine::BoolVariable {
public:
    Flag();
    ~Flag() override;

    bool getValue(bool& out) const override;
    bool setValue(bool value) override;
    bool toggle() override;
    int textKey(bool value) const override;
    const char* name() const override;
    bool value() const override;
    int properties(bool value) const override;
    int flags() const override;

    bool getAvailableFlag(unsigned char kind, int value, bool& out) const;
    AvailableFlag& availability() { return m_availability; }

    template <OpMode Mode>
    const BoolType<Mode>* getBoolType() const;

protected:
    // A derived class may point this at text keys of its own.
    const IBoolType* m_boolType;

private:
    AvailableFlag m_availability;
};

// The bool type of the running device, or null when a derived class installed another kind.
template <>
VARBRIDGE_API const BoolType<OpMode::Deployment>* Flag<bool>::getBoolType<OpMode::Deployment>() const;

} // namespace Backend::Variable

// Keys 0 for both values: every new flag points here.
extern VARBRIDGE_API const Backend::Variable::BoolType<Backend::Variable::OpMode::Deployment> gBoolTypeDefaultDeploy;
