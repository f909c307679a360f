#pragma once

// The editing mode's bool type: texts kept beside the keys. No program on the device uses it;
// tools that edit texts do.

#include "varbridge/Flag.h"

#include <string>

namespace Backend::Variable {

template <>
struct BoolValue<OpMode::Editing> {
    std::string falseText;
    std::string trueText;
    int32_t falseKey { 0 };
    int32_t trueKey { 0 };
};

template <>
class VARBRIDGE_API BoolType<OpMode::Editing> : public IBoolType {
public:
    // The record is not copied; setTextKey changes it.
    explicit BoolType(BoolValue<OpMode::Editing>& keys);
    ~BoolType() override;
    int getTextKey(bool value) const override;
    const std::string& getTextKeyText(bool value) const;
    void setTextKey(bool value, int key);

private:
    BoolValue<OpMode::Editing>& m_keys;
};

} // namespace Backend::Variable
