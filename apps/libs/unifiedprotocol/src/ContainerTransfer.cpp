/*
 * Sends the lens file to the motor controller as a start item, data items and an end item, steered
 * by the receiver's answers. step() does the sending; receiveAnswer() only stores the newest
 * answer, and a later step acts on it in takeAnswer(). Only the start and the end item wait for an
 * answer under a timer, and both draw on the one retry count that begin() fills. State and
 * progress are posted to shared memory along the way.
 */
#include "ContainerTransfer.h"

#include "TransferLink.h"

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

using namespace protocolaccess;

namespace {

constexpr unsigned containerMessage = 0x305;
constexpr int containerRetries = 6;
constexpr int containerAttempts = 2;
constexpr int startWaitSteps = 6;
constexpr int finalWaitSteps = 20;
constexpr int resumeWaitSteps = 3;
// Counts end items over the whole transfer, also across rewinds and restarts, so a receiver that
// answers every end item with a restart is given up at the 41st.
constexpr int maximumPacketAttempts = 40;

enum Answer : uint8_t { MissingPacket = 0, Wanted = 1, AllOk = 2, Restart = 254, NotWanted = 255 };

} // namespace

void ContainerTransfer::setTransferState(gen::ConTransState state)
{
    setAndPost(m_access.dynamic().ContainerTransferState, event(gen::VarContainerTransferStateChanged), state);
}

void ContainerTransfer::setTransferProgress(int perMille)
{
    setAndPost(m_access.dynamic().ContainerTransferProgress, event(gen::VarContainerTransferProgressChanged),
               int32_t(perMille));
}


// The number is checked before the cast, so m_state holds a known state. One past the start is
// still turned back to Start by step() if no lens file has been built yet.
void ContainerTransfer::setRequest(int value)
{
    if (value < int(ContainerState::Idle) || value > int(ContainerState::Failed)) {
        LOG(Warn, "Lens file request %d refused", value);
        return;
    }
    m_state = ContainerState(value);
}

void ContainerTransfer::step()
{
    // Nothing below runs, the countdowns included, until the link is free for this transfer and
    // the queued item is gone, so waits count only steps in which something could be sent.
    if (!m_link.freeFor(TransferKind::Container) || m_link.itemPending())
        return;
    // Noted before counting down, so a wait of 3 covers the three steps after a rewind; a
    // missing-packet report taken in the fourth is acted on again.
    const bool resumeWaiting = m_resumeWait > 0;
    if (resumeWaiting)
        --m_resumeWait;
    if (m_timer > 0) {
        if (--m_timer > 0)
            return;
        // A used-up count stays used up: the extra round after an error has one wait.
        if (m_retries > 0)
            --m_retries;
        if (m_retries == 0)
            m_state = ContainerState::Failed;
    }

    // A state set from outside past the start has no content yet: it starts.
    if (!m_lensFile && m_state > ContainerState::Start && m_state < ContainerState::Failed)
        m_state = ContainerState::Start;

    switch (m_state) {
    case ContainerState::Idle:
        break;
    case ContainerState::Start:
        begin();
        break;
    case ContainerState::StartSent:
        sendStart();
        break;
    case ContainerState::Sending:
        sendPacket();
        break;
    case ContainerState::AnswerReceived:
        takeAnswer(resumeWaiting);
        // Sending in the same step means no step is lost between the answer and the next packet.
        if (m_state == ContainerState::Sending)
            sendPacket();
        break;
    case ContainerState::Failed:
        fail();
        break;
    }
}

void ContainerTransfer::begin()
{
    m_lensFile.emplace(LensFileContainer::content(m_access.lens()),
                       m_link.onCan() ? LensFileContainer::canPacketSize : LensFileContainer::radioPacketSize);
    m_retries = containerRetries;
    m_attempts = containerAttempts;
    m_packetAttempts = 0;
    m_resumeWait = 0;
    m_finalWait = false;
    m_endItem.clear();
    m_state = ContainerState::StartSent;
    sendStart();
}

// Runs again each time the wait for an answer runs out: the start goes out six times, and the
// sixth wait without an answer ends in Failed.
void ContainerTransfer::sendStart()
{
    if (m_link.peerBusy() || !m_lensFile)
        return;
    LOG(LogLight, "SendUniContainerState::Start");
    m_link.setKind(TransferKind::Container);
    setTransferState(gen::ConTransState::Sending);
    setTransferProgress(0);
    m_lensFile->restart();
    m_sending = false;
    m_link.queueItem(containerMessage, m_lensFile->startItem());
    m_link.setPeerBusy(1);
    m_timer = startWaitSteps;
}

// Data items start no timer and simply follow one another from step to step. Once no bytes are
// left, the end item goes out and waits 20 steps for the receiver's verdict.
void ContainerTransfer::sendPacket()
{
    if (m_link.peerBusy() || !m_lensFile)
        return;
    if (m_lensFile->bytesLeft() > 0) {
        std::vector<uint8_t> item;
        m_lensFile->nextItem(item);
        m_link.queueItem(containerMessage, item);
        m_sending = true;
    } else {
        if (++m_packetAttempts > maximumPacketAttempts) {
            // Not a final wait: the transfer ends with the error.
            m_finalWait = false;
            fail();
            return;
        }
        // The end item keeps its number when it goes out again after a wait.
        if (!m_lensFile->finished())
            m_lensFile->nextItem(m_endItem);
        m_finalWait = true;
        m_timer = finalWaitSteps;
        m_link.queueItem(containerMessage, m_endItem);
    }
    setTransferProgress(m_lensFile->progress());
}

void ContainerTransfer::receiveAnswer(std::span<const uint8_t> data)
{
    // An answer that comes after the transfer went idle or failed does not revive it.
    if (m_state != ContainerState::StartSent && m_state != ContainerState::Sending
        && m_state != ContainerState::AnswerReceived)
        return;
    if (data.empty())
        return;
    const uint8_t result = data[0];
    const bool known = result == MissingPacket || result == Wanted || result == AllOk || result == Restart
        || result == NotWanted;
    if (!known || (result == MissingPacket && data.size() < 2)) {
        LOG(DebugLight, "UP - container answer %u of %zu bytes ignored", unsigned(result), data.size());
        return;
    }
    m_result = result;
    m_packet = data.size() > 1 ? data[1] : 0;
    // The answer ends the wait for it.
    m_timer = 0;
    m_state = ContainerState::AnswerReceived;
}

void ContainerTransfer::takeAnswer(bool resumeWaiting)
{
    const auto fromTheFirstByte = [this] {
        m_lensFile->restart();
        m_sending = false;
        m_finalWait = false;
        m_state = ContainerState::Sending;
    };
    const auto finish = [this](gen::ConTransState state) {
        LOG_REPEATED_END(m_restarts);
        m_link.setKind(TransferKind::None);
        m_state = ContainerState::Idle;
        setTransferState(state);
    };
    switch (m_result) {
    case MissingPacket:
        LOG(LogLight, "the receiver reports a missing packet");
        // The receiver reports the same gap again for packets already on their way.
        if (!resumeWaiting && m_lensFile->resumeAt(m_packet)) {
            m_finalWait = false;
            m_resumeWait = resumeWaitSteps;
        }
        // Also reached when the rewind was skipped or refused: sending then goes on from where it
        // stands.
        m_state = ContainerState::Sending;
        break;
    case Wanted:
        LOG(LogLight, "the motor controller wants the container -> start sending");
        // A repeated wish for the container must not rewind a transfer whose data is already on
        // its way; it begins at the first byte only while no data item has gone out since the last
        // start.
        if (m_sending)
            m_state = ContainerState::Sending;
        else
            fromTheFirstByte();
        break;
    case AllOk:
        LOG(LogLight, "all OK so stop sending");
        finish(gen::ConTransState::TransferOk);
        break;
    case Restart:
        LOG_REPEATED(m_restarts, Error, "nothing OK or transfer was completed but there was a big error so restart");
        setTransferState(gen::ConTransState::ReSending);
        fromTheFirstByte();
        break;
    case NotWanted:
        LOG(LogLight, "the motor controller did not know/want the container");
        finish(gen::ConTransState::WellKnown);
        break;
    default:
        break;
    }
}

void ContainerTransfer::fail()
{
    LOG(LogLight, "Error occurred during container transfer!");
    m_link.setKind(TransferKind::None);
    setTransferState(gen::ConTransState::Error);
    // An unanswered end item gets one extra round: the attempts go from 2 to 1 and the end item is
    // sent once more. With the retries used up, its single wait leads straight back here, the
    // attempts reach 0 and the transfer goes idle, still shown as an error.
    if (m_finalWait && --m_attempts > 0) {
        m_state = ContainerState::Sending;
        sendPacket();
    } else {
        m_state = ContainerState::Idle;
    }
}

void ContainerTransfer::reset()
{
    // A lens file cut off by the reset would otherwise show as still being sent.
    const gen::ConTransState shown = m_access.dynamic().ContainerTransferState;
    if (running() && (shown == gen::ConTransState::Sending || shown == gen::ConTransState::ReSending))
        setTransferState(gen::ConTransState::Error);
    m_state = ContainerState::Idle;
}
