/*
 * Loads the camera's clip lists as a state machine: the number of lists, then each list's
 * information, then its clips one line at a time. step() runs the function of the current state;
 * received messages only store data and move the state on, so the work on them follows in a later
 * step. The link's transfer kind is the gate: a request claims it for clip lists, packets arriving
 * under another kind are dropped, and it is given back when an answer is processed or a pause
 * begins. m_records remembers the next clip of each list, so loading goes on there after a
 * selected clip was sent.
 */
#include "ClipListTransfer.h"

#include "TransferLink.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedRadioParts.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace protocolaccess;

namespace {

constexpr unsigned quantityRequest = 0x370;
constexpr unsigned listInfoRequest = 0x371;
constexpr unsigned clipLineRequest = 0x372;
constexpr unsigned clipSendRequest = 0x373;
// The words of the answers' packets.
constexpr unsigned listInfoWord = TransferLink::messageWord(0x471);
constexpr unsigned clipLineWord = TransferLink::messageWord(0x472);

constexpr int retryCount = 6;
// A request goes out at most six times before the pause: sent in step 0 and again in steps 6, 12,
// 18, 24 and 30, it is given up in step 36 if the link was free each time.
constexpr int waitSteps = 6;
constexpr int pauseSteps = 10;
// Second chances for a whole list, not for one clip. Once a list has used them up, an unanswered
// clip is skipped after its first pause.
constexpr int recordRetries = 200;
constexpr int retriesAfterPause = 2;
constexpr std::chrono::milliseconds sendDelay { 200 };

const char* stateName(ClipListState state)
{
    switch (state) {
    case ClipListState::AskQuantity: return "AskForListQuantity";
    case ClipListState::QuantityReceived: return "ListQuantityRec";
    case ClipListState::AskList: return "AskForLists";
    case ClipListState::RequestAgain: return "RequestAgain";
    case ClipListState::RequestClip: return "RequestList";
    case ClipListState::RequestInit: return "RequestListInit";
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

ClipListTransfer::ClipListTransfer(TransferLink& link, SharedRadioParts& radio, SharedMemProtocolAccess& access,
                                   Clock clock)
    : m_link(link)
    , m_radio(radio)
    , m_access(access)
    , m_clock(std::move(clock))
    , m_retries(retryCount)
{
}

void ClipListTransfer::reset()
{
    m_state = ClipListState::Restart;
    m_sendPending = false;
}

void ClipListTransfer::step(const Counters& counters)
{
    m_counters = counters;
    if (m_state != ClipListState::Idle && m_state != ClipListState::Packets) {
        LOG(DebugLight, "mLoadClipListState: %d", int(m_state));
        if (const char* name = stateName(m_state))
            LOG(DebugLight, "%s", name);
    }
    // While the timer runs, the state's function is held back. Only a wait that runs out costs a
    // retry: a state that found the link busy has started no timer, so it tries again in the next
    // step for free.
    if (m_state != ClipListState::Pause && m_timer > 0) {
        if (--m_timer > 0)
            return;
        if (--m_retries <= 0) {
            pause(m_state);
            return;
        }
        // Out of time with retries left: the state's request goes out again.
    }
    switch (m_state) {
    case ClipListState::Restart: restart(); break;
    case ClipListState::Idle: watchCounters(); break;
    case ClipListState::AskQuantity: askQuantity(); break;
    case ClipListState::QuantityReceived: takeQuantity(); break;
    case ClipListState::AskList: askList(); break;
    case ClipListState::ClaimLink: claimLink(); break;
    case ClipListState::RequestAgain: requestAgain(); break;
    case ClipListState::RequestClip: requestClip(); break;
    case ClipListState::RequestInit: initRecords(); break;
    case ClipListState::Packets: awaitPackets(); break;
    case ClipListState::Process: processPackets(); break;
    case ClipListState::SendClip: sendClip(); break;
    case ClipListState::Pause: waitOutPause(); break;
    }
}

void ClipListTransfer::restart()
{
    m_link.setKind(TransferKind::None);
    m_retries = retryCount;
    m_records = {};
    m_recordsReady = false;
    m_record = 0;
    m_listIndex = 0;
    m_againRuns = 0;
    m_timer = 0;
    m_packets.clear();
    m_packetWord = 0;
    m_access.clearClipLists();
    m_state = ClipListState::AskQuantity;
}

// A move of either counter reloads both lists: saved {3, 7} against a reported {3, 8} is enough.
void ClipListTransfer::watchCounters()
{
    if (countersMoved()) {
        saveCounters();
        m_state = ClipListState::Restart;
    }
}

void ClipListTransfer::askQuantity()
{
    if (m_link.peerBusy())
        return;
    // Saved when the load begins, so a counter that moves while the lists are coming in still
    // differs later, and requestClip() or watchCounters() starts the load over.
    saveCounters();
    m_link.setKind(TransferKind::ClipLists);
    request(quantityRequest, {});
}

void ClipListTransfer::takeQuantity()
{
    m_link.setKind(TransferKind::None);
    if (m_access.camera().CamClipListNumber > 0) {
        m_listIndex = 0;
        m_state = ClipListState::AskList;
    } else {
        m_state = ClipListState::Idle;
    }
}

void ClipListTransfer::askList()
{
    if (m_link.peerBusy())
        return;
    m_link.setKind(TransferKind::ClipLists);
    m_packets.clear();
    m_packetWord = 0;
    request(listInfoRequest, { lowByte(m_listIndex) });
}

void ClipListTransfer::claimLink()
{
    if (!m_link.peerBusy())
        m_link.setKind(TransferKind::ClipLists);
}

// Asks for the rest of an incomplete answer. The packets already held stay, and for both known
// answer kinds the last byte of the request names the first missing index: with packets 0, 1 and 3
// held it is 2.
void ClipListTransfer::requestAgain()
{
    if (m_link.peerBusy())
        return;
    ++m_againRuns;
    LOG(DebugLight, "RequestAgain: %d", m_againRuns);
    // Repeats add up over all clips of a list, since takeClipLine() zeroes the count only on a
    // change of list; the 31st repeat starts the whole load over.
    if (m_access.camera().CamClipListNumber <= 0 || m_againRuns > 5 * retryCount) {
        m_state = ClipListState::Restart;
        return;
    }
    m_link.setKind(TransferKind::ClipLists);
    const uint8_t missing = lowByte(m_missing);
    if (m_packetWord == listInfoWord) {
        request(listInfoRequest, { lowByte(m_listIndex), missing });
    } else if (m_packetWord == clipLineWord && m_recordsReady) {
        const int row = m_records[size_t(m_record)].next - 1;
        request(clipLineRequest, { lowByte(m_record), highByte(row), lowByte(row), missing });
    } else {
        request(m_lastMessage, m_lastData);
    }
}

void ClipListTransfer::requestClip()
{
    if (!m_recordsReady || !selectRecord()) {
        // Nothing left to load: the transfer is over, so the other transfers may run.
        m_link.setKind(TransferKind::None);
        m_state = ClipListState::Idle;
        return;
    }
    if (countersMoved()) {
        m_state = ClipListState::Restart;
        return;
    }
    if (m_link.peerBusy())
        return;
    const int clip = m_records[size_t(m_record)].next;
    m_link.setKind(TransferKind::ClipLists);
    m_packets.clear();
    m_packetWord = 0;
    // Clips count from 1 here and rows from 0 in the request, high byte first: clip 300 goes out
    // as row 299, bytes 1 and 43.
    request(clipLineRequest, { lowByte(m_record), highByte(clip - 1), lowByte(clip - 1) });
    m_link.setPeerBusy(1);
    LOG(LogAll, "ClipList - actual requested clip: %d", clip);
}

void ClipListTransfer::initRecords()
{
    for (Record& record : m_records) {
        record.retries = recordRetries;
        record.next = 1;
    }
    m_recordsReady = true;
    m_record = 0;
    m_againRuns = 0;
    m_retriedAfterPause = false;
    m_state = selectRecord() ? ClipListState::RequestClip : ClipListState::Idle;
}

// Each packet marks the peer busy again, so the answer is looked at only once the link no longer
// reports it busy. No timer runs here, because receivePacket() stopped it.
void ClipListTransfer::awaitPackets()
{
    if (!m_link.peerBusy())
        m_state = ClipListState::Process;
}

void ClipListTransfer::processPackets()
{
    // From here until the next clip-list request receivePacket() drops what comes in, so the held
    // packets cannot change before the repeat is asked for.
    m_link.setKind(TransferKind::None);
    if (!m_packets.complete()) {
        m_missing = m_packets.firstMissing();
        LOG(DebugLight, "processNewClipData: set to request again");
        m_state = ClipListState::RequestAgain;
        return;
    }
    const std::vector<uint8_t> bytes = m_packets.joined();
    m_packets.clear();
    if (m_packetWord == listInfoWord)
        takeListInfo(bytes);
    else if (m_packetWord == clipLineWord)
        takeClipLine(bytes);
    else
        m_state = ClipListState::Idle;
}

// The clip taken by the send timer comes first, then the one selected in shared memory, then the
// active one. The state stays SendClip, so step() repeats the request until activeClipReported()
// finds the clip current or the retries run out.
void ClipListTransfer::sendClip()
{
    if (m_link.peerBusy())
        return;
    const gen::MemCamera& cam = m_access.camera();
    int clip = m_clipToSend >= 0 ? m_clipToSend : cam.CamClipListClipSet;
    if (clip < 0)
        clip = cam.CamClipListClipAct;
    if (clip < 0) {
        // No clip chosen and none playing: there is nothing to send.
        m_state = ClipListState::RequestClip;
        return;
    }
    m_link.setKind(TransferKind::ClipLists);
    request(clipSendRequest, { lowByte(cam.CamClipListSet), highByte(clip), lowByte(clip) });
}

void ClipListTransfer::waitOutPause()
{
    if (--m_pause <= 0)
        resume();
}

void ClipListTransfer::request(unsigned message, std::vector<uint8_t> data)
{
    m_link.queueItem(message, data);
    m_lastMessage = message;
    m_lastData = std::move(data);
    m_timer = waitSteps;
}

void ClipListTransfer::pause(ClipListState resumeState)
{
    m_link.setKind(TransferKind::None);
    m_interrupted = resumeState;
    m_timer = 0;
    m_pause = pauseSteps;
    m_state = ClipListState::Pause;
}

// Decides where to go on after the pause; the request itself goes out in a later step. A clip that
// is never answered is sent six times, pauses, is sent twice more, pauses again and is then
// skipped, as long as its list has second chances left. An unanswered question for the count or
// the list information starts the whole load over.
void ClipListTransfer::resume()
{
    switch (m_interrupted) {
    case ClipListState::RequestClip:
        // A clip that went unanswered gets one more short try, then the next clip is asked for.
        if (m_recordsReady && selectRecord()) {
            Record& record = m_records[size_t(m_record)];
            if (!m_retriedAfterPause && record.retries > 0) {
                --record.retries;
                m_retriedAfterPause = true;
                m_retries = retriesAfterPause;
            } else {
                ++record.next;
                m_retriedAfterPause = false;
                m_retries = retryCount;
            }
        }
        m_state = ClipListState::RequestClip;
        break;
    case ClipListState::SendClip:
        m_retries = retryCount;
        m_state = m_access.isClipSetCurrent() ? ClipListState::RequestClip : ClipListState::SendClip;
        break;
    case ClipListState::RequestAgain:
        m_retries = retryCount;
        m_state = ClipListState::RequestAgain;
        break;
    default:
        m_state = ClipListState::Restart;
        break;
    }
}

void ClipListTransfer::takeListInfo(const std::vector<uint8_t>& bytes)
{
    LOG(DebugLight, "processNewClipData: SP_CLIP_INFO");
    if (bytes.size() < 3) {
        LOG(Warn, "ClipList info of %zu bytes, shorter than its clip count", bytes.size());
    } else {
        const int list = bytes[0];
        const int raw = unifiedbytes::be16(bytes, 1);
        // The top bit is cut off unless all sixteen bits are set: 0x8005 gives 5 clips, while
        // 0xFFFF stays 65535 and is limited only for the record below.
        const int count = raw == 0xFFFF ? raw : raw & 0x7FFF;
        const auto nameBegin = bytes.begin() + 3;
        const std::string name(nameBegin, std::find(nameBegin, bytes.end(), uint8_t(0)));
        m_access.setClipListInfo(list, count, name);
        if (list < int(m_records.size())) {
            // Only the rows the shared list holds are asked for.
            Record& record = m_records[size_t(list)];
            record.present = true;
            record.count = std::min(count, SharedMemProtocolAccess::clipListRows);
        }
    }
    m_retries = retryCount;
    m_againRuns = 0;
    // Moves on even after an answer that was too short, so one bad list does not hold up the
    // others.
    ++m_listIndex;
    m_state = m_listIndex < m_access.camera().CamClipListNumber ? ClipListState::AskList : ClipListState::RequestInit;
}

void ClipListTransfer::takeClipLine(const std::vector<uint8_t>& bytes)
{
    if (!m_recordsReady || !m_records[size_t(m_record)].present) {
        pause(ClipListState::Restart);
        return;
    }
    const int lists = int(std::count_if(m_records.begin(), m_records.end(),
                                        [](const Record& record) { return record.present; }));
    const int clip = m_radio.parseClipLine(bytes, lists);
    Record& record = m_records[size_t(m_record)];
    // Answered, even when the line was refused: the next clip follows.
    ++record.next;
    // The clip number the line itself yields decides the end: with a count of 12, clip 11 sets
    // next to 13, and selectRecord() leaves the list even if next was lower.
    if (clip >= 0 && clip + 1 >= record.count)
        record.next = record.count + 1;
    m_retries = retryCount;
    m_retriedAfterPause = false;

    const int before = m_record;
    if (selectRecord()) {
        if (m_record != before)
            m_againRuns = 0;
        m_state = ClipListState::RequestClip;
    } else {
        LOG(LogAll, "All requested clips successfully loaded.");
        m_state = ClipListState::Idle;
    }
}

// Searches forward from the current list only and leaves m_record alone when it finds nothing.
// With a count of 3 the list is chosen while next is 1 to 3 and passed over at 4.
bool ClipListTransfer::selectRecord()
{
    for (int list = std::max(m_record, 0); list < int(m_records.size()); ++list) {
        const Record& record = m_records[size_t(list)];
        if (record.present && record.next <= record.count) {
            m_record = list;
            return true;
        }
    }
    return false;
}

// A further call restarts the delay, so quick changes of the selection lead to a single send.
void ClipListTransfer::requestSend()
{
    m_sendPending = true;
    m_sendTime = m_clock();
}

void ClipListTransfer::stepSendTimer()
{
    if (!m_sendPending || m_clock() - m_sendTime < sendDelay)
        return;
    m_sendPending = false;
    // Read now rather than in requestSend(), so the latest selection counts. The send cuts into
    // whatever state was running, and clearing the timer keeps it from waiting out the steps of an
    // earlier request.
    m_clipToSend = m_access.camera().CamClipListClipSet;
    m_timer = 0;
    m_retries = retryCount;
    m_state = ClipListState::SendClip;
}

void ClipListTransfer::sendSelectedClip()
{
    if (m_state == ClipListState::RequestClip)
        m_state = ClipListState::SendClip;
}

void ClipListTransfer::receiveCount(std::span<const uint8_t> data)
{
    if (m_state != ClipListState::AskQuantity)
        return;
    setAndPost(m_access.camera().CamClipListNumber, event(gen::VarCamClipListNumberChanged), int32_t(data[0]));
    m_timer = 0;
    m_retries = retryCount;
    m_state = ClipListState::QuantityReceived;
}

void ClipListTransfer::receivePacket(unsigned word, std::span<const uint8_t> data)
{
    if (m_link.kind() != TransferKind::ClipLists)
        return;
    // Packets of the other answer kind begin a new answer.
    if (word != m_packetWord) {
        m_packets.clear();
        m_packetWord = word;
    }
    m_packets.add(data);
    m_link.setPeerBusy(1);
    m_state = ClipListState::Packets;
    m_timer = 0;
}

void ClipListTransfer::activeClipReported()
{
    if (m_state != ClipListState::SendClip || !m_access.isClipSetCurrent())
        return;
    m_state = ClipListState::RequestClip;
    // Otherwise the wait begun for the send would hold back the next clip request.
    m_timer = 0;
    m_clipToSend = -1;
}
