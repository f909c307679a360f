#pragma once

// Sending the lens file to the camera side as a numbered container: a start item announces
// it, the camera side answers on 0x405 when it wants the packets, reports missing ones and
// says when all arrived. Timers count periodic steps.

#include "LensFileContainer.h"
#include "RepeatedFailure.h"

#include "gen/Enums.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class SharedMemProtocolAccess;
class TransferLink;

// The numbers are those the container state shows.
enum class ContainerState : int { Idle = 0, Start = 1, StartSent = 2, Sending = 3, AnswerReceived = 4, Failed = 5 };

class ContainerTransfer {
public:
    ContainerTransfer(TransferLink& link, SharedMemProtocolAccess& access) : m_link(link), m_access(access) {}

    // Sets the state by its number (1 starts a transfer); a number of no state is refused.
    void setRequest(int value);
    ContainerState state() const { return m_state; }
    bool running() const { return m_state != ContainerState::Idle; }

    void step();
    // Message 0x405: byte 0 the result, byte 1 the packet number.
    void receiveAnswer(std::span<const uint8_t> data);
    // The connection is gone: a lens file being sent ends as failed.
    void reset();

private:
    void begin();
    void sendStart();
    void sendPacket();
    void takeAnswer(bool resumeWaiting);
    void fail();
    void setTransferState(gen::ConTransState state);
    void setTransferProgress(int perMille);

    TransferLink& m_link;
    SharedMemProtocolAccess& m_access;
    ContainerState m_state { ContainerState::Idle };
    std::optional<LensFileContainer> m_lensFile;
    // Steps until the start or end item counts as unanswered.
    int m_timer { 0 };
    int m_retries { 0 };
    // A camera side that asks for the transfer again and again: one line, then one a minute.
    RepeatedFailure m_restarts;
    // Further rounds of the end item after an error in the final wait.
    int m_attempts { 0 };
    // Rounds through the end item, also after resends.
    int m_packetAttempts { 0 };
    // Steps in which a further missing-packet report does not move the read position.
    int m_resumeWait { 0 };
    bool m_sending { false };
    bool m_finalWait { false };
    std::vector<uint8_t> m_endItem;
    uint8_t m_result { 0 };
    uint8_t m_packet { 0 };
};
