// Clip lists: quantity, list information and clip lines, and sending the selected clip.
//
// One request is out at a time. It waits clipWaitSteps steps for its answer and is repeated
// until its retries are used up; then the transfer pauses (state 12) and picks up where it
// stopped or starts over. An answer arrives as numbered packets; an incomplete one is asked
// for again from its first missing packet.

#include "UnifiedProtocol.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <string>

using namespace protocolaccess;

namespace {

constexpr unsigned quantityRequest = 0x370;
constexpr unsigned listInfoRequest = 0x371;
constexpr unsigned clipLineRequest = 0x372;
constexpr unsigned clipSendRequest = 0x373;
// The words of the answers' packets.
constexpr unsigned listInfoWord = UnifiedProtocol::messageWord(0x471);
constexpr unsigned clipLineWord = UnifiedProtocol::messageWord(0x472);

// State 0, which has no name here, resets the whole transfer. A state number without a case in
// clipStateAction() ends up there too.
constexpr int stateIdle = 1;
constexpr int stateAskQuantity = 2;
constexpr int stateQuantityReceived = 3;
constexpr int stateAskList = 4;
constexpr int stateRequestAgain = 6;
constexpr int stateRequestClip = 7;
constexpr int stateRequestInit = 8;
constexpr int statePackets = 9;
constexpr int stateProcess = 10;
constexpr int stateSendClip = 11;
constexpr int statePause = 12;

const char* clipStateName(int state)
{
    switch (state) {
    case 2: return "AskForListQuantity";
    case 3: return "ListQuantityRec";
    case 4: return "AskForLists";
    case 6: return "RequestAgain";
    case 7: return "RequestList";
    case 8: return "RequestListInit";
    default: return nullptr;
    }
}

uint8_t highByte(int value)
{
    return uint8_t((value >> 8) & 0xFF);
}

uint8_t lowByte(int value)
{
    return uint8_t(value & 0xFF);
}

} // namespace

// While m_clipTimer runs, the state's action is held back. When it runs out, one retry is used and
// the action runs again, which repeats the request: with 3 retries the request goes out three
// times and the third expiry pauses the transfer. The pause has its own count, m_clipPause, and so
// skips the timer.
void UnifiedProtocol::clipListStep()
{
    const int state = m_clipListState;
    if (state != stateIdle && state != statePackets) {
        LOG(DebugLight, "mLoadClipListState: %d", state);
        if (const char* name = clipStateName(state))
            LOG(DebugLight, "%s", name);
    }
    if (state != statePause && m_clipTimer > 0) {
        if (--m_clipTimer > 0)
            return;
        if (--m_clipRetries <= 0) {
            pauseClipTransfer(state);
            return;
        }
        // Out of time with retries left: the state's request goes out again.
    }
    clipStateAction();
}

// One step of the state machine. The cases that send a request leave the state as it is: the
// receive functions move it on, and if none does before the timer runs out, the same case sends
// again. While the camera side is busy these cases send nothing and start no timer, so that
// waiting uses up no retries.
void UnifiedProtocol::clipStateAction()
{
    gen::MemCamera& cam = m_access.camera();
    switch (m_clipListState) {
    case 0:
        m_transferKind = 0;
        m_clipRetries = clipRetryCount;
        m_clipRecords = {};
        m_clipRecordsReady = false;
        m_clipRecord = 0;
        m_clipListIndex = 0;
        m_clipAgainRuns = 0;
        m_clipTimer = 0;
        m_clipPackets.clear();
        m_clipPacketWord = 0;
        m_access.clearClipLists();
        m_clipListState = stateAskQuantity;
        break;
    case stateIdle:
        if (clipCountersMoved()) {
            saveClipCounters();
            m_clipListState = 0;
        }
        break;
    case stateAskQuantity:
        if (m_peerBusy)
            break;
        // Saved before the request goes out, so that a change during the load still differs from
        // the saved values and makes stateRequestClip start over.
        saveClipCounters();
        m_transferKind = 3;
        clipRequest(quantityRequest, {});
        break;
    case stateQuantityReceived:
        // Kind 0 gives the link free between two requests, so that another transfer such as the
        // container can take it.
        m_transferKind = 0;
        if (cam.CamClipListNumber > 0) {
            m_clipListIndex = 0;
            m_clipListState = stateAskList;
        } else {
            m_clipListState = stateIdle;
        }
        break;
    case stateAskList:
        if (m_peerBusy)
            break;
        m_transferKind = 3;
        // Packets left from an earlier answer must go, or they would be joined with those of this
        // one.
        m_clipPackets.clear();
        m_clipPacketWord = 0;
        clipRequest(listInfoRequest, { lowByte(m_clipListIndex) });
        break;
    case 5:
        if (!m_peerBusy)
            m_transferKind = 3;
        break;
    case stateRequestAgain: {
        if (m_peerBusy)
            break;
        ++m_clipAgainRuns;
        LOG(DebugLight, "RequestAgain: %d", m_clipAgainRuns);
        // m_clipAgainRuns also counts across the clips of one list, since takeClipLine() resets it
        // only when the list changes. Past the limit the whole load starts again from state 0.
        if (cam.CamClipListNumber <= 0 || m_clipAgainRuns > 5 * clipRetryCount) {
            m_clipListState = 0;
            break;
        }
        m_transferKind = 3;
        const uint8_t missing = lowByte(m_clipMissing);
        // The word of the packets received so far tells which request to repeat, now with the
        // missing packet's number as its last byte. Unlike in stateAskList and stateRequestClip
        // the packets are kept, so the answer can fill the gap.
        if (m_clipPacketWord == listInfoWord) {
            clipRequest(listInfoRequest, { lowByte(m_clipListIndex), missing });
        } else if (m_clipPacketWord == clipLineWord && m_clipRecordsReady) {
            const int row = m_clipRecords[size_t(m_clipRecord)].next - 1;
            clipRequest(clipLineRequest, { lowByte(m_clipRecord), highByte(row), lowByte(row), missing });
        } else {
            clipRequest(m_clipLastMessage, m_clipLastData);
        }
        break;
    }
    case stateRequestClip: {
        // selectClipRecord() also moves m_clipRecord to the list it found; the indexing below
        // relies on that.
        if (!m_clipRecordsReady || !selectClipRecord()) {
            // Nothing left to load: the transfer is over, so the other transfers may run.
            m_transferKind = 0;
            m_clipListState = stateIdle;
            break;
        }
        if (clipCountersMoved()) {
            m_clipListState = 0;
            break;
        }
        if (m_peerBusy)
            break;
        const int clip = m_clipRecords[size_t(m_clipRecord)].next;
        m_transferKind = 3;
        m_clipPackets.clear();
        m_clipPacketWord = 0;
        // Clips count from 1 in the record but from 0 in the request: clip 300 goes out as row
        // 299, bytes 0x01 and 0x2B.
        clipRequest(clipLineRequest, { lowByte(m_clipRecord), highByte(clip - 1), lowByte(clip - 1) });
        m_peerBusy = 1;
        LOG(LogAll, "ClipList - actual requested clip: %d", clip);
        break;
    }
    case stateRequestInit: {
        for (ClipRecord& record : m_clipRecords) {
            record.retries = clipRecordRetries;
            record.next = 1;
        }
        m_clipRecordsReady = true;
        m_clipRecord = 0;
        m_clipAgainRuns = 0;
        m_clipRetriedAfterPause = false;
        // Without a list that has clips, the load ends here.
        m_clipListState = selectClipRecord() ? stateRequestClip : stateIdle;
        break;
    }
    case statePackets:
        // receiveClipPacket() sets m_peerBusy with each packet, so the flag has to be cleared
        // after the last one before the answer is examined.
        if (!m_peerBusy)
            m_clipListState = stateProcess;
        break;
    case stateProcess:
        m_transferKind = 0;
        processClipPackets();
        break;
    case stateSendClip: {
        if (m_peerBusy)
            break;
        // The clip noted by stepClipTimer() goes first, then the one set in the camera block, then
        // the one playing: with -1, -1 and 4, clip 4 is sent.
        int clip = m_clipToSend >= 0 ? m_clipToSend : cam.CamClipListClipSet;
        if (clip < 0)
            clip = cam.CamClipListClipAct;
        if (clip < 0) {
            // No clip chosen and none playing: there is nothing to send.
            m_clipListState = stateRequestClip;
            break;
        }
        m_transferKind = 3;
        clipRequest(clipSendRequest, { lowByte(cam.CamClipListSet), highByte(clip), lowByte(clip) });
        break;
    }
    case statePause:
        if (--m_clipPause <= 0)
            resumeClipTransfer();
        break;
    default:
        m_clipListState = 0;
        break;
    }
}

// data is taken by value because stateRequestAgain passes m_clipLastData itself: the copy keeps
// the assignment below from moving the vector onto itself.
void UnifiedProtocol::clipRequest(unsigned message, std::vector<uint8_t> data)
{
    queueItem(message, data);
    m_clipLastMessage = message;
    m_clipLastData = std::move(data);
    m_clipTimer = clipWaitSteps;
}

// Gives the link free for the length of the pause and notes the state from which
// resumeClipTransfer() decides how to go on. Passing 0 makes the load start over after the pause.
void UnifiedProtocol::pauseClipTransfer(int resumeState)
{
    m_transferKind = 0;
    m_clipInterrupted = resumeState;
    m_clipTimer = 0;
    m_clipPause = clipPauseSteps;
    m_clipListState = statePause;
}

void UnifiedProtocol::resumeClipTransfer()
{
    switch (m_clipInterrupted) {
    case stateRequestClip:
        // A clip that went unanswered gets one more short try, then the next clip is asked for.
        if (m_clipRecordsReady && selectClipRecord()) {
            ClipRecord& record = m_clipRecords[size_t(m_clipRecord)];
            // m_clipRetriedAfterPause allows one extra try per clip, and record.retries limits
            // such tries for the whole list. Once those are used up, an unanswered clip is skipped
            // after its first pause.
            if (!m_clipRetriedAfterPause && record.retries > 0) {
                --record.retries;
                m_clipRetriedAfterPause = true;
                m_clipRetries = clipRetriesAfterPause;
            } else {
                ++record.next;
                m_clipRetriedAfterPause = false;
                m_clipRetries = clipRetryCount;
            }
        }
        m_clipListState = stateRequestClip;
        break;
    case stateSendClip:
        m_clipRetries = clipRetryCount;
        // If the clip set has become current during the pause, sending it again is needless and
        // loading goes on.
        m_clipListState = m_access.isClipSetCurrent() ? stateRequestClip : stateSendClip;
        break;
    case stateRequestAgain:
        m_clipRetries = clipRetryCount;
        m_clipListState = stateRequestAgain;
        break;
    default:
        // A pause while asking for the quantity or the list information leaves no usable records,
        // so everything is asked for again.
        m_clipListState = 0;
        break;
    }
}

// Reached once the camera side is no longer busy. An incomplete answer keeps its packets and goes
// to stateRequestAgain; a complete one is joined and handed on by the word its packets carried.
void UnifiedProtocol::processClipPackets()
{
    if (!m_clipPackets.complete()) {
        m_clipMissing = m_clipPackets.firstMissing();
        LOG(DebugLight, "processNewClipData: set to request again");
        m_clipListState = stateRequestAgain;
        return;
    }
    const std::vector<uint8_t> bytes = m_clipPackets.joined();
    m_clipPackets.clear();
    if (m_clipPacketWord == listInfoWord)
        takeClipListInfo(bytes);
    else if (m_clipPacketWord == clipLineWord)
        takeClipLine(bytes);
    else
        m_clipListState = stateIdle;
}

// The answer holds the list number, a two-byte count and a name that ends at the first NUL or at
// the end of the bytes. A short answer is not asked for again: its list stays not present,
// selectClipRecord() passes over it, and the next list follows.
void UnifiedProtocol::takeClipListInfo(const std::vector<uint8_t>& bytes)
{
    LOG(DebugLight, "processNewClipData: SP_CLIP_INFO");
    if (bytes.size() < 3) {
        LOG(Warn, "ClipList info of %zu bytes, shorter than its clip count", bytes.size());
    } else {
        const int list = bytes[0];
        const int raw = unifiedbytes::be16(bytes, 1);
        // The top bit is not part of the count, so 0x8005 means 5, but 0xFFFF is passed on whole.
        // The record's count is limited further below, so 0xFFFF does not lead to 65535 requests.
        const int count = raw == 0xFFFF ? raw : raw & 0x7FFF;
        const auto nameBegin = bytes.begin() + 3;
        const std::string name(nameBegin, std::find(nameBegin, bytes.end(), uint8_t(0)));
        m_access.setClipListInfo(list, count, name);
        if (list < int(m_clipRecords.size())) {
            // Only the rows the shared list holds are asked for.
            ClipRecord& record = m_clipRecords[size_t(list)];
            record.present = true;
            record.count = std::min(count, SharedMemProtocolAccess::clipListRows);
        }
    }
    m_clipRetries = clipRetryCount;
    m_clipAgainRuns = 0;
    ++m_clipListIndex;
    m_clipListState = m_clipListIndex < m_access.camera().CamClipListNumber ? stateAskList : stateRequestInit;
}

void UnifiedProtocol::takeClipLine(const std::vector<uint8_t>& bytes)
{
    // A clip line that fits no known list cannot be placed: the load pauses and then starts over.
    if (!m_clipRecordsReady || !m_clipRecords[size_t(m_clipRecord)].present) {
        pauseClipTransfer(0);
        return;
    }
    const int lists = int(std::count_if(m_clipRecords.begin(), m_clipRecords.end(),
                                        [](const ClipRecord& record) { return record.present; }));
    const int clip = m_radio.parseClipLine(bytes, lists);
    ClipRecord& record = m_clipRecords[size_t(m_clipRecord)];
    // Answered, even when the line was refused: the next clip follows.
    ++record.next;
    // clip counts from 0. In a list of 5, clip 4 is the last, so next becomes 6 and
    // selectClipRecord() moves on to the following list.
    if (clip >= 0 && clip + 1 >= record.count)
        record.next = record.count + 1;
    m_clipRetries = clipRetryCount;
    m_clipRetriedAfterPause = false;

    const int before = m_clipRecord;
    if (selectClipRecord()) {
        if (m_clipRecord != before)
            m_clipAgainRuns = 0;
        m_clipListState = stateRequestClip;
    } else {
        LOG(LogAll, "All requested clips successfully loaded.");
        m_clipListState = stateIdle;
    }
}

// Finds the next clip to load, starting at the current list and never going back to an earlier
// one. A list is done when next has passed count, so an empty list is skipped. When nothing is
// left, m_clipRecord stays unchanged.
bool UnifiedProtocol::selectClipRecord()
{
    for (int list = std::max(m_clipRecord, 0); list < int(m_clipRecords.size()); ++list) {
        const ClipRecord& record = m_clipRecords[size_t(list)];
        if (record.present && record.next <= record.count) {
            m_clipRecord = list;
            return true;
        }
    }
    return false;
}

bool UnifiedProtocol::clipCountersMoved() const
{
    // Compared for difference, not order, so a counter that wraps round also counts as moved.
    return m_changeCounters[18] != m_clipSavedCounters[0] || m_changeCounters[19] != m_clipSavedCounters[1];
}

void UnifiedProtocol::saveClipCounters()
{
    m_clipSavedCounters = { m_changeCounters[18], m_changeCounters[19] };
}

// Each call starts the delay again, and the clip is read only when it ends: of several quick
// selections only the last is sent.
void UnifiedProtocol::requestClipSend()
{
    m_clipBeingSent = true;
    m_clipSendTime = m_clock();
}

void UnifiedProtocol::stepClipTimer()
{
    if (!m_clipBeingSent || m_clock() - m_clipSendTime < clipSendDelay)
        return;
    m_clipBeingSent = false;
    m_clipToSend = m_access.camera().CamClipListClipSet;
    // This breaks into whatever state the load is in, so its running wait and used retries are
    // dropped. The records keep their place, and stateRequestClip continues from there after the
    // send.
    m_clipTimer = 0;
    m_clipRetries = clipRetryCount;
    m_clipListState = stateSendClip;
}

void UnifiedProtocol::receiveClipListCount(std::span<const uint8_t> data)
{
    // A count that arrives in another state is ignored, as it would throw a running load back to
    // its beginning. data must hold at least one byte.
    if (m_clipListState != stateAskQuantity)
        return;
    setAndPost(m_access.camera().CamClipListNumber, event(gen::VarCamClipListNumberChanged), int32_t(data[0]));
    m_clipTimer = 0;
    m_clipRetries = clipRetryCount;
    m_clipListState = stateQuantityReceived;
}

void UnifiedProtocol::receiveClipPacket(std::span<const uint8_t> data)
{
    // Packets count only while a clip request holds the link; after a pause or a finished load
    // they are dropped.
    if (m_transferKind != 3)
        return;
    // Packets of the other answer kind begin a new answer.
    if (m_word != m_clipPacketWord) {
        m_clipPackets.clear();
        m_clipPacketWord = m_word;
    }
    m_clipPackets.add(data);
    m_peerBusy = 1;
    m_clipListState = statePackets;
    // The answer has begun, so the request's wait ends; otherwise its expiry would use up a retry
    // in the middle of the packets.
    m_clipTimer = 0;
}

void UnifiedProtocol::clipSendAnswered()
{
    // As long as the clip set is not current, the timer keeps running and the clip is sent again
    // when it ends.
    if (m_clipListState != stateSendClip || !m_access.isClipSetCurrent())
        return;
    m_clipListState = stateRequestClip;
    m_clipTimer = 0;
    // Forgets the sent clip, so that a later send does not prefer it to the camera block's choice.
    m_clipToSend = -1;
}
