// What the lens-control protocol asks of this link: its messages travel over the same bus, and
// the motors it reports are the ones whose limits and radio parts this link keeps.

#include "UnifiedProtocol.h"

void UnifiedProtocol::requestMotorLimits()
{
    // Limits of axes 1 and 2, of axis 3, then soft limits and ranges; each with the resend test.
    for (int bit : { 3, 4, 5 })
        setRequestFlag(bit, true);
}

void UnifiedProtocol::setPartDriven(int slot, bool driven)
{
    m_radio.setPartDriven(slot, driven);
}

void UnifiedProtocol::requestAuxSkipCalibration()
{
    m_radio.requestAuxSkipCalibration();
}
