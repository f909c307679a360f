// Lens tables, camera lists and camera-setting requests.

#include "UnifiedProtocol.h"

void UnifiedProtocol::lensTableStep() {}
void UnifiedProtocol::cameraListStep() {}
void UnifiedProtocol::receiveLensTableId(std::span<const uint8_t>) {}
void UnifiedProtocol::receiveLensTableChunk(std::span<const uint8_t>) {}
void UnifiedProtocol::receiveListChunk(std::span<const uint8_t>) {}
bool UnifiedProtocol::requestCameraSetting(int) { return false; }
void UnifiedProtocol::setCustomSpeed(float) {}
void UnifiedProtocol::setCustomShutter(float) {}
void UnifiedProtocol::setCustomExposureTime(int) {}
void UnifiedProtocol::setCustomWhiteBalance(int, float) {}
void UnifiedProtocol::resetLensEditing() {}
