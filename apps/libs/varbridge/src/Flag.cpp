#include "varbridge/EditableBoolType.h"
#include "varbridge/Flag.h"

#include "Properties.h"

namespace {

const Backend::Variable::BoolValue<Backend::Variable::OpMode::Deployment> defaultKeys { 0, 0 };

} // namespace

const Backend::Variable::BoolType<Backend::Variable::OpMode::Deployment> gBoolTypeDefaultDeploy(&defaultKeys);

namespace Backend::Variable {

IBoolType::~IBoolType() = default;

BoolType<OpMode::Deployment>::BoolType(const BoolValue<OpMode::Deployment>* keys)
    : m_keys(keys)
{
}

BoolType<OpMode::Deployment>::~BoolType() = default;

int BoolType<OpMode::Deployment>::getTextKey(bool value) const
{
    if (!m_keys)
        return 0;
    return value ? m_keys->trueKey : m_keys->falseKey;
}

BoolType<OpMode::Editing>::BoolType(BoolValue<OpMode::Editing>& keys)
    : m_keys(keys)
{
}

BoolType<OpMode::Editing>::~BoolType() = default;

int BoolType<OpMode::Editing>::getTextKey(bool value) const { return value ? m_keys.trueKey : m_keys.falseKey; }

const std::string& BoolType<OpMode::Editing>::getTextKeyText(bool value) const
{
    return value ? m_keys.trueText : m_keys.falseText;
}

void BoolType<OpMode::Editing>::setTextKey(bool value, int key) { (value ? m_keys.trueKey : m_keys.falseKey) = key; }

Flag<bool>::Flag()
    : m_boolType(&gBoolTypeDefaultDeploy)
{
}

Flag<bool>::~Flag() = default;

bool Flag<bool>::getValue(bool& out) const { return getValueAccess(out); }

bool Flag<bool>::setValue(bool value) { return setValueAccess(value); }

bool Flag<bool>::toggle()
{
    bool current = false;
    if (!getValue(current))
        return false;
    return setValueAccess(!current);
}

int Flag<bool>::textKey(bool value) const { return m_boolType ? m_boolType->getTextKey(value) : 0; }

const char* Flag<bool>::name() const { return "Flag<T>::?"; }

bool Flag<bool>::value() const
{
    bool current = false;
    if (!getValue(current)) {
        backendErrorMessage("Could not get flag value for engine ('%s').", name());
        return false;
    }
    return current;
}

int Flag<bool>::properties(bool value) const { return detail::propertiesOf(*this, int(value), AvailableFlag::kinds); }

int Flag<bool>::flags() const { return 1; }

bool Flag<bool>::getAvailableFlag(unsigned char kind, int value, bool& out) const
{
    // Bit 0 belongs to false, bit 1 to true.
    if (value < 0 || value > 1)
        return false;
    return m_availability.read(kind, unsigned(value), out);
}

template <>
const BoolType<OpMode::Deployment>* Flag<bool>::getBoolType<OpMode::Deployment>() const
{
    return dynamic_cast<const BoolType<OpMode::Deployment>*>(m_boolType);
}

} // namespace Backend::Variable
