#pragma once

// The availability rules that flags, enumerations and arrays share.

#include "varbridge/Availability.h"

namespace Backend::Variable::detail {

// One kind of one value: the type 0 slot decides when it can be read, else the type 1 slot,
// whose bit is read inverted; neither readable means no information.
inline bool readKind(const ReadAttributeType<unsigned char*>& setIsAvailable,
                     const ReadAttributeType<unsigned char*>& setIsUnavailable, unsigned int index, bool& out)
{
    if (setIsAvailable.testBit(index, out))
        return true;
    bool unavailable = false;
    if (!setIsUnavailable.testBit(index, unavailable))
        return false;
    out = !unavailable;
    return true;
}

// Property bit k stays set unless kind k can be read and says unavailable.
template <typename Variable, typename Index>
int propertiesOf(const Variable& variable, Index index, unsigned int kinds)
{
    int bits = 0;
    for (unsigned int kind = 0; kind < kinds; ++kind) {
        bool available = true;
        if (!variable.getAvailableFlag(kind, index, available) || available)
            bits |= 1 << kind;
    }
    return bits;
}

inline bool isChoosable(int properties) { return (properties & (Shown | Selectable)) == (Shown | Selectable); }

} // namespace Backend::Variable::detail
