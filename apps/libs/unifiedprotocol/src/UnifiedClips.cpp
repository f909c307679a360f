// Clip lists: quantity, list information and clip lines, and sending the selected clip.

#include "UnifiedProtocol.h"

void UnifiedProtocol::clipListStep() {}
void UnifiedProtocol::stepClipTimer() {}
void UnifiedProtocol::requestClipSend() {}
void UnifiedProtocol::receiveClipListCount(std::span<const uint8_t>) {}
void UnifiedProtocol::receiveClipPacket(std::span<const uint8_t>) {}
