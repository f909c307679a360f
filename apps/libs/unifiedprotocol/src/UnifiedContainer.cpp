// Sending the lens file to the camera side as a numbered container: a start item announces
// it, the camera side answers on 0x405 when it wants the packets, reports missing ones and
// says when all arrived. Timers count periodic steps.

#include "UnifiedProtocol.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

using namespace protocolaccess;

namespace {

constexpr unsigned containerMessage = 0x305;
constexpr int containerTransferKind = 4;
constexpr int containerRetries = 6;
constexpr int containerAttempts = 2;
constexpr int startWaitSteps = 6;
constexpr int finalWaitSteps = 20;
constexpr int resumeWaitSteps = 3;
constexpr int maximumPacketAttempts = 40;

// The order matters: containerStep() compares with < and > to find the states between Start and
// Failed.
enum ContainerState : int { Idle = 0, Start = 1, StartSent = 2, Sending = 3, AnswerReceived = 4, Failed = 5 };

enum Answer : uint8_t { MissingPacket = 0, Wanted = 1, AllOk = 2, Restart = 254, NotWanted = 255 };

void setTransferState(SharedMemProtocolAccess& access, gen::ConTransState state)
{
    setAndPost(access.dynamic().ContainerTransferState, event(gen::VarContainerTransferStateChanged), state);
}

void setTransferProgress(SharedMemProtocolAccess& access, int perMille)
{
    setAndPost(access.dynamic().ContainerTransferProgress, event(gen::VarContainerTransferProgressChanged),
               int32_t(perMille));
}

} // namespace

// Only stores the number; containerStep() acts on it. There, numbers above Failed and below Start
// have no effect of their own.
void UnifiedProtocol::setLensFileRequest(int value)
{
    m_containerState = value;
}

// One step of the transfer, sending at most one item. It returns at once while another transfer
// holds the link or an item is still waiting to go out, and then the timers stand still too: an
// item's wait is counted only after it has left.
void UnifiedProtocol::containerStep()
{
    if ((m_transferKind != 0 && m_transferKind != containerTransferKind) || m_itemPending)
        return;
    // Read before the count goes down, so that a resume wait of 3 covers three full steps.
    const bool resumeWaiting = m_containerResumeWait > 0;
    if (resumeWaiting)
        --m_containerResumeWait;
    if (m_containerTimer > 0) {
        // An expiry with retries left falls through to the switch, where the current state sends
        // its start or end item again. The start item and the end item draw on the same retries,
        // which only Start refills.
        if (--m_containerTimer > 0)
            return;
        // A used-up count stays used up: the extra round after an error has one wait.
        if (m_containerRetries > 0)
            --m_containerRetries;
        if (m_containerRetries == 0)
            m_containerState = Failed;
    }

    // A state set from outside past the start has no content yet: it starts.
    if (!m_lensFile && m_containerState > Start && m_containerState < Failed)
        m_containerState = Start;

    switch (m_containerState) {
    case Start:
        // The content is copied here, so later changes to the lens block do not reach a running
        // transfer.
        m_lensFile.emplace(LensFileContainer::content(m_access.lens()),
                           m_name == "CAN" ? LensFileContainer::canPacketSize : LensFileContainer::radioPacketSize);
        m_containerRetries = containerRetries;
        m_containerAttempts = containerAttempts;
        m_containerPacketAttempts = 0;
        m_containerResumeWait = 0;
        m_containerFinalWait = false;
        m_containerEndItem.clear();
        // Set before the call, which does nothing while the camera side is busy: the StartSent
        // case then tries again in each step.
        m_containerState = StartSent;
        sendContainerStart();
        break;
    case StartSent:
        sendContainerStart();
        break;
    case Sending:
        sendContainerPacket();
        break;
    case AnswerReceived:
        takeContainerAnswer(resumeWaiting);
        // A packet can go out in the same step that took the answer.
        if (m_containerState == Sending)
            sendContainerPacket();
        break;
    case Failed:
        containerError();
        break;
    default:
        break;
    }
}

void UnifiedProtocol::sendContainerStart()
{
    if (m_peerBusy || !m_lensFile)
        return;
    LOG(LogLight, "SendUniContainerState::Start");
    m_transferKind = containerTransferKind;
    setTransferState(m_access, gen::ConTransState::Sending);
    setTransferProgress(m_access, 0);
    // Goes back to the first byte, and with m_containerSending cleared a Wanted answer begins
    // there as well.
    m_lensFile->restart();
    m_containerSending = false;
    queueItem(containerMessage, m_lensFile->startItem());
    m_peerBusy = 1;
    m_containerTimer = startWaitSteps;
}

// Sends the next data packet, or the end item once all bytes have gone. Data packets start no
// timer; only the end item waits for an answer.
void UnifiedProtocol::sendContainerPacket()
{
    if (m_peerBusy || !m_lensFile)
        return;
    if (m_lensFile->bytesLeft() > 0) {
        std::vector<uint8_t> item;
        m_lensFile->nextItem(item);
        queueItem(containerMessage, item);
        m_containerSending = true;
    } else {
        // Counts each sending of the end item over the whole transfer, so that a camera side that
        // keeps reporting gaps or asking for a restart at the end cannot hold the transfer for
        // ever: the 41st round fails.
        if (++m_containerPacketAttempts > maximumPacketAttempts) {
            // Not a final wait: the transfer ends with the error.
            m_containerFinalWait = false;
            containerError();
            return;
        }
        // The end item keeps its number when it goes out again after a wait.
        if (!m_lensFile->finished())
            m_lensFile->nextItem(m_containerEndItem);
        m_containerFinalWait = true;
        m_containerTimer = finalWaitSteps;
        queueItem(containerMessage, m_containerEndItem);
    }
    setTransferProgress(m_access, m_lensFile->progress());
}

// Only notes the answer; containerStep() acts on it. Answers outside a running transfer are
// ignored, and of two that arrive before the next step the later one counts.
void UnifiedProtocol::receiveContainerAnswer(std::span<const uint8_t> data)
{
    if (m_containerState != StartSent && m_containerState != Sending && m_containerState != AnswerReceived)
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
    m_containerResult = result;
    m_containerPacket = data.size() > 1 ? data[1] : 0;
    // The answer ends the wait for it.
    m_containerTimer = 0;
    m_containerState = AnswerReceived;
}

void UnifiedProtocol::takeContainerAnswer(bool resumeWaiting)
{
    const auto fromTheFirstByte = [this] {
        m_lensFile->restart();
        m_containerSending = false;
        m_containerFinalWait = false;
        m_containerState = Sending;
    };
    const auto finish = [this](gen::ConTransState state) {
        m_transferKind = 0;
        m_containerState = Idle;
        setTransferState(m_access, state);
    };
    switch (m_containerResult) {
    case MissingPacket:
        LOG(LogLight, "the receiver reports a missing packet");
        // The receiver reports the same gap again for packets already on their way.
        if (!resumeWaiting && m_lensFile->resumeAt(m_containerPacket)) {
            m_containerFinalWait = false;
            m_containerResumeWait = resumeWaitSteps;
        }
        m_containerState = Sending;
        break;
    case Wanted:
        LOG(LogLight, "the motor controller wants the container -> start sending");
        // A repeated Wanted must not throw back packets that are already being sent.
        if (m_containerSending)
            m_containerState = Sending;
        else
            fromTheFirstByte();
        break;
    case AllOk:
        LOG(LogLight, "all OK so stop sending");
        finish(gen::ConTransState::TransferOk);
        break;
    case Restart:
        LOG(Error, "nothing OK or transfer was completed but there was a big error so restart");
        setTransferState(m_access, gen::ConTransState::ReSending);
        // The retry and round counts are not refilled, so restarts remain bounded by the rounds
        // already used.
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

void UnifiedProtocol::containerError()
{
    LOG(LogLight, "Error occurred during container transfer!");
    m_transferKind = 0;
    setTransferState(m_access, gen::ConTransState::Error);
    // Only an error in the final wait gets another round: attempts go from 2 to 1 and the end item
    // is sent again, and the next such error brings them to 0 and ends in Idle.
    // sendContainerPacket() may call back here, but with m_containerFinalWait cleared, so the
    // calls do not go round in circles.
    if (m_containerFinalWait && --m_containerAttempts > 0) {
        m_containerState = Sending;
        sendContainerPacket();
    } else {
        m_containerState = Idle;
    }
}
