// Sending the lens file to the camera side as a numbered container.

#include "UnifiedProtocol.h"

void UnifiedProtocol::containerStep() {}
void UnifiedProtocol::setLensFileRequest(int value) { m_containerState = value; }
void UnifiedProtocol::receiveContainerAnswer(std::span<const uint8_t>) {}
