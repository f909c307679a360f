// Lens tables, camera lists and camera-setting requests: small state machines stepped once per
// periodic step and fed by the received messages. Only one transfer runs at a time (the
// transfer kind); each machine counts its own request time-outs in steps.

#include "UnifiedProtocol.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cmath>

using namespace protocolaccess;
using namespace unifiedbytes;

namespace {

// Drives two step-by-step state machines, one loading lens tables and one loading camera lists and
// sending camera settings. The step methods send requests and count time-outs, while the receive
// methods append the answer's pieces to a buffer and move the state on. The machines share
// m_transferKind (0 free, 1 lens tables, 2 lists and settings) and m_peerBusy, which has to fall
// back to 0 before a buffered answer is parsed. Each machine rests in a state that releases the
// transfer and watches for changes, from which loading starts again. Settings are sent from the
// list machine, entered from its idle state.
constexpr int requestRetries = 6;

// Lens tables.
constexpr unsigned lensTableIdRequest = 0x300;
constexpr unsigned lensTablesRequest = 0x310;
constexpr int lensTableSteps = 8;
constexpr int lensTablePause = 10;
constexpr int missingScalePause = 10;
// Starting mask for each load. TablesRequest narrows a copy of it to the tables that the id answer
// named.
constexpr int wantedTables = 0x008F;

// Requests are sent from TablesIdRequested and TablesRequest, so only these two run the time-out.
// TablesCurrent is the resting state, and TablesFailed is handled in lensTableStep before the
// switch is reached.
enum LensTableState : int {
    TablesIdle = 0,
    TablesIdRequested = 1,
    TablesRequest = 2,
    TablesComing = 3,
    TablesParse = 4,
    TablesCurrent = 5,
    TablesUnchanged = 6,
    TablesFailed = 7,
};

// Camera lists.
constexpr unsigned listRequest = 0x330;
constexpr int listSteps = 20;
// Differs from the mask without tint in three bits: 0x0080 replaces 0x0008, so only one of the two
// white balance lists is loaded, and 0x10000 is added.
constexpr uint32_t listsWithTint = 0x13EF7;
constexpr uint32_t listsWithoutTint = 0x3E7F;
constexpr uint32_t shutterListBit = 0x0002;
constexpr uint32_t exposureIndexListBit = 0x0004;
constexpr uint32_t whiteBalanceListBit = 0x0008;
constexpr uint32_t exposureTimeListBit = 0x0040;
constexpr uint32_t whiteBalanceIIListBit = 0x0080;
// Change-counter slots that answer a list bit.
constexpr int listCounterSlots = 17;

// The usual round is ListsSelect, ListsRequest, ListsComing, ListsParse, and back to ListsSelect
// until no wanted list is left. ListsIdle then watches for changes, and ListsSetting returns there
// once its request is out.
enum CameraListState : int {
    ListsInit = 0,
    ListsSelect = 1,
    ListsRequest = 2,
    ListsWait = 3,
    ListsComing = 4,
    ListsParse = 5,
    ListsIdle = 6,
    ListsSetting = 7,
};

// List messages: the list number noted on receipt and the bit of the masks it answers
// (list 17 answers the bit its parser returns).
struct ListMessage {
    unsigned number;
    int list;
    uint32_t bit;
};

// Apart from 0x480, the bit is 1 << (number - 0x431): 0x43D gives bit 12, 0x1000. The list number
// does not always follow that order, as 0x43D is list 14 and 0x43E is list 13, so neither can be
// worked out from the other. A number that is not in the table is ignored on receipt.
constexpr ListMessage listMessages[] = {
    { 0x431, 1, 0x0001 },  { 0x432, 2, 0x0002 },  { 0x433, 3, 0x0004 },  { 0x434, 4, 0x0008 },
    { 0x435, 5, 0x0010 },  { 0x436, 6, 0x0020 },  { 0x437, 7, 0x0040 },  { 0x438, 8, 0x0080 },
    { 0x43A, 10, 0x0200 }, { 0x43B, 11, 0x0400 }, { 0x43C, 12, 0x0800 }, { 0x43D, 14, 0x1000 },
    { 0x43E, 13, 0x2000 }, { 0x480, 17, 0 },
};

const ListMessage* findListMessage(unsigned number)
{
    for (const ListMessage& message : listMessages)
        if (message.number == number)
            return &message;
    return nullptr;
}

// Returns 0 for list 17 and for an unknown list. parseCameraList then falls back on the bit it
// asked for when the list fails.
uint32_t bitOfList(int list)
{
    for (const ListMessage& message : listMessages)
        if (message.list == list)
            return message.bit;
    return 0;
}

// Camera-setting requests.
constexpr unsigned speedItem = 0x331;
constexpr unsigned shutterItem = 0x332;
constexpr unsigned exposureIndexItem = 0x333;
constexpr unsigned whiteBalanceItem = 0x334;
constexpr unsigned exposureTimeItem = 0x335;
constexpr unsigned whiteBalanceTintItem = 0x336;
constexpr unsigned userSetupItem = 0x337;
constexpr int whiteBalanceRepeatSteps = 10;

// The values also index m_customValues, and 0 in m_settingKind means that no request is waiting,
// so no kind may be 0.
enum SettingKind : int {
    SettingSpeed = 1,
    SettingShutter = 2,
    SettingExposureIndex = 3,
    SettingWhiteBalance = 4,
    SettingNdFilter = 5,
    SettingExposureTime = 6,
    SettingCustomWhiteBalance = 8,
    SettingUserSetup = 9,
};

// Appends the lowest count bytes of value, highest first, and drops the bits above them: 5600
// (0x15E0) in two bytes gives 15 E0. A negative number cast to uint32_t keeps its two's complement
// form, so -30 in two bytes gives FF E2.
void putBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

template <size_t N>
void putText(std::vector<uint8_t>& bytes, const char (&field)[N])
{
    const std::string_view text = fieldText(field);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

} // namespace

// ---- Lens tables ---------------------------------------------------------------------------

void UnifiedProtocol::receiveLensTableId(std::span<const uint8_t> data)
{
    // An id is taken only while one is being asked for. A late or repeated answer would otherwise
    // restart a load that is already running.
    if (m_lensTableState != TablesIdRequested)
        return;
    const uint32_t id = be32(data, 0);
    // The same id normally means that the loaded tables still fit. m_reloadForced overrides this
    // after a reset, a failure or a lens change, when the tables must be fetched even if the id is
    // equal.
    if (id != m_lensTableId || m_reloadForced) {
        m_lensTableId = id;
        m_availableTables = be16(data, 4);
        m_reloadForced = false;
        m_access.clearLensData();
        m_lensTableState = TablesRequest;
    } else {
        m_lensTableState = TablesUnchanged;
    }
    // TablesRequest also waits on this timer. Left running, it would hold back the table request
    // until it expired and use up one of the tries.
    m_lensTableTimer = 0;
}

void UnifiedProtocol::receiveLensTableChunk(std::span<const uint8_t> data)
{
    // Pieces are appended in the order of arrival and nothing is parsed here. TablesComing passes
    // the buffer on once m_peerBusy is 0.
    if (m_transferKind != 1)
        return;
    std::vector<uint8_t>& buffer = m_radio.lensTableBuffer();
    buffer.insert(buffer.end(), data.begin(), data.end());
    m_peerBusy = 1;
    m_lensTableState = TablesComing;
    // The request is answered: its time-out no longer runs.
    m_lensTableTimer = 0;
}

// Drops whatever the machine was doing and makes the next id answer count as new. The transfer is
// released only if the lens tables hold it, so a running list transfer is not cut off.
void UnifiedProtocol::resetLensEditing()
{
    m_reloadForced = true;
    m_lensTableState = TablesIdle;
    m_lensTableTimer = 0;
    if (m_transferKind == 1)
        m_transferKind = 0;
}

// One step of the lens table machine: first the pause and restart after a failure, then the
// request time-out, then the current state. While lists or settings hold the transfer, or an item
// is still waiting to go out, the machine stands still and its timer does not count.
void UnifiedProtocol::lensTableStep()
{
    if (m_lensTableState == TablesFailed) {
        if (m_lensTablePause > 0) {
            --m_lensTablePause;
            return;
        }
        // The restart claims the transfer itself, so it waits until nobody else holds it and the
        // peer is quiet.
        if (m_peerBusy || m_transferKind != 0)
            return;
        m_transferKind = 1;
        // If the id has to be asked for again, it may come back unchanged. Without this flag
        // receiveLensTableId would then take the tables as loaded, although the load had failed.
        m_reloadForced = true;
        m_lensTableRetries = requestRetries;
        // Without an id there are no tables to ask for: the id is asked for again.
        m_lensTableState = m_availableTables != 0 ? TablesRequest : TablesIdRequested;
        return;
    }
    if ((m_transferKind != 0 && m_transferKind != 1) || m_itemPending)
        return;
    // Only a request waits for its answer.
    const bool requesting = m_lensTableState == TablesIdRequested || m_lensTableState == TablesRequest;
    // With the timer set to 8, the eighth step after a request brings it to 0 and the request is
    // repeated in that same step. The sixth time-out in a row leaves no tries and ends in
    // TablesFailed. A timer of 0 means that nothing has been sent yet, so waiting for a busy peer
    // costs no tries.
    if (requesting && m_lensTableTimer > 0) {
        if (--m_lensTableTimer > 0)
            return;
        if (--m_lensTableRetries <= 0) {
            LOG(LogAll, "Lens table: request not answered");
            m_transferKind = 0;
            m_lensTableState = TablesFailed;
            m_lensTablePause = lensTablePause;
            return;
        }
        // Not answered yet: the state asks again.
    }
    runLensTableState();
}

// Runs one state per call and returns. Only TablesIdle goes straight on, into the id request, when
// the peer is free.
void UnifiedProtocol::runLensTableState()
{
    switch (m_lensTableState) {
    case TablesIdle: {
        m_tablesDone = false;
        m_lensTableId = 0;
        m_availableTables = 0;
        m_wantedTables = 0;
        m_lensTableTimer = 0;
        const gen::LensType type = m_access.camera().CamLensType;
        // Without a known lens type the machine stays idle and looks again at each step, unless
        // m_cameraLensDataFlag is 1.
        if (type == gen::LensType::Invalid || type == gen::LensType::Unknown) {
            if (m_cameraLensDataFlag != 1)
                return;
        }
        if (type == gen::LensType::ENG || type == gen::LensType::Canon)
            m_access.clearLensData();
        if (type == gen::LensType::NoLens || type == gen::LensType::ENG || type == gen::LensType::Canon) {
            setRequestFlag(3, true);
            setRequestFlag(4, true);
        }
        // Set before the busy test, so that a busy peer leaves the machine in TablesIdRequested.
        // The next step then carries on there and does not repeat the resets and lens data
        // clearing above.
        m_lensTableState = TablesIdRequested;
        m_lensTableRetries = requestRetries;
        if (m_peerBusy)
            return;
        [[fallthrough]];
    }
    case TablesIdRequested:
        if (m_peerBusy)
            return;
        m_transferKind = 1;
        queueItem(lensTableIdRequest, {});
        m_lensTableTimer = lensTableSteps;
        // Set afresh with each id request, because the table request and the parsing narrow it.
        m_wantedTables = wantedTables;
        if (m_positionMask == 0x7FFF) {
            setRequestFlag(3, true);
            setRequestFlag(4, true);
        }
        setRequestFlag(5, true);
        m_peerBusy = 1;
        LOG(LogAll, "Lens table ID requested");
        return;
    case TablesRequest: {
        // Noted before the tables are asked for, so a lens change during the load still differs
        // from it in TablesCurrent and starts a new load.
        m_notedLensChange = m_lensChangeFlag;
        // Set ahead for the failure branch of TablesParse, which goes to TablesFailed without
        // setting a pause of its own.
        m_lensTablePause = lensTablePause;
        if (m_availableTables == 0 || m_wantedTables == 0) {
            m_lensTableState = TablesCurrent;
            m_lensTableTimer = 0;
            return;
        }
        // Only tables that are both named by the camera and still wanted are asked for: 0x0013
        // available and 0x008F wanted give 0x0003, sent as 00 03.
        const int reduced = m_availableTables & m_wantedTables;
        m_wantedTables = reduced;
        // receiveLensTableChunk only appends, so bytes of an earlier answer would otherwise stand
        // in front of the new one.
        m_radio.lensTableBuffer().clear();
        const uint8_t mask[] = { uint8_t(reduced >> 8), uint8_t(reduced) };
        queueItem(lensTablesRequest, mask);
        m_lensTableTimer = lensTableSteps;
        LOG(LogAll, "Lens tables requested: %04X & %04X -> %04X", unsigned(m_availableTables), unsigned(reduced),
            unsigned(m_availableTables & reduced));
        return;
    }
    case TablesComing:
        // Each piece sets m_peerBusy again, so the buffer is taken as complete only when a step
        // finds it at 0.
        if (!m_peerBusy)
            m_lensTableState = TablesParse;
        return;
    case TablesParse:
        if (m_radio.analyseLensTables(m_wantedTables)) {
            // Bits still set in both masks after the analysis are tables yet to come. They go
            // through TablesRequest again, which asks for just those.
            if (m_availableTables & m_wantedTables) {
                m_lensTableState = TablesRequest;
            } else {
                LOG(LogAll, "All requested lens tables successfully loaded");
                m_lensTableState = TablesCurrent;
                setRequestFlag(1, true);
                setRequestFlag(12, true);
            }
        } else {
            m_transferKind = 0;
            m_lensTableState = TablesFailed;
            LOG(LogAll, "Lens table: no valid table received!");
        }
        return;
    case TablesCurrent:
        // Set once: setting a set bit would only re-arm the resend of the request flags.
        if (!(m_requestFlags & (1u << 9)))
            setRequestFlag(9, true);
        // After a check that returns something other than 0, the next one waits ten steps. While
        // the check returns 0 it runs at each step.
        if (m_missingScaleCountdown > 0)
            --m_missingScaleCountdown;
        else if (m_radio.checkMissingScale() != 0)
            m_missingScaleCountdown = missingScalePause;
        // The tables are settled, so the transfer is released here for the camera lists and
        // settings. Both the loaded and the unchanged case pass through this state.
        m_transferKind = 0;
        if (m_lensChangeFlag != m_notedLensChange) {
            LOG(LogAll, "New lens table available!");
            m_lensTableState = TablesIdle;
            post(int(gen::VarPreMarkedRingMeterChanged), 0, 0);
            // Together with m_reloadForced this makes the next id answer count as new, and the
            // tables of the former lens are not kept by mistake.
            m_lensTableId = 0;
            clearRequestBit(9);
            m_reloadForced = true;
        }
        return;
    // The id matched, so the tables in place are marked active again without a transfer. The next
    // step, in TablesCurrent, frees the transfer kind.
    case TablesUnchanged:
        m_access.setLensTablesActive(m_tableFlags);
        m_notedLensChange = m_lensChangeFlag;
        m_lensTableState = TablesCurrent;
        m_lensTableTimer = 0;
        return;
    default:
        m_lensTableState = TablesIdle;
        return;
    }
}

// ---- Camera lists --------------------------------------------------------------------------

void UnifiedProtocol::receiveListChunk(std::span<const uint8_t> data)
{
    // Handles two sorts of message: 0x430 names the lists on offer and restarts the selection, the
    // others carry a piece of one list. The number sits above the five low bits of m_word.
    if (m_transferKind != 2)
        return;
    const unsigned number = m_word >> 5;
    if (number == 0x430) {
        // Refused by the catalogue when shorter than one word.
        uint32_t mask = be16(data, 0);
        // The low word comes first and the high part may have one byte, two or none: 3E 77 00 01
        // gives 0x13E77, and so does 3E 77 01.
        if (data.size() > 2) {
            const uint32_t high = data.size() > 3 ? be16(data, 2) : data[2];
            mask |= high << 16;
        }
        m_availableLists = mask;
        LOG(LogAll, "CamLists available: 0x%0x", unsigned(mask));
        m_cameraListState = ListsSelect;
        m_listTimer = 0;
        return;
    }
    const ListMessage* message = findListMessage(number);
    if (!message)
        return;
    m_listNumber = message->list;
    std::vector<uint8_t>& buffer = m_radio.listBuffer();
    buffer.insert(buffer.end(), data.begin(), data.end());
    m_peerBusy = 1;
    m_cameraListState = ListsComing;
    m_listTimer = 0;
}

// A request gets twenty steps for its answer. The step in which the time runs out only counts the
// try. The next one, with the timer at 0, sends the request again. After six unanswered requests
// the list is skipped so that the others can load.
void UnifiedProtocol::cameraListStep()
{
    if (m_cameraListState == ListsRequest && m_listTimer > 0) {
        if (--m_listTimer > 0)
            return;
        if (m_listRetries <= 1) {
            LOG(LogAll, "CameraLists - list 0x%04x not answered, skipped", unsigned(m_currentList));
            m_availableLists &= ~m_currentList;
            // Marked as failed but not as received, so the idle state does not offer a silent list
            // again on account of the failure alone.
            m_failedLists |= m_currentList;
            m_listRetries = requestRetries;
            m_cameraListState = (m_availableLists & m_wantedLists) ? ListsSelect : ListsIdle;
        } else {
            --m_listRetries;
        }
        return;
    }
    runCameraListState();
}

void UnifiedProtocol::runCameraListState()
{
    switch (m_cameraListState) {
    case ListsInit:
        m_savedTint = hasTint(m_cameraInfo[3]);
        m_wantedLists = m_savedTint ? listsWithTint : listsWithoutTint;
        // Until message 0x430 says what the camera really offers, each wanted list is taken as
        // available.
        m_availableLists = m_wantedLists;
        m_receivedLists = 0;
        m_failedLists = 0;
        // Taken at the start of loading, so that a counter that moves while the lists are coming
        // is seen as a change in the idle state.
        m_savedCounters = m_changeCounters;
        m_savedExposureKind = m_exposureKind;
        m_cameraListState = ListsSelect;
        return;
    case ListsSelect: {
        const uint32_t pending = m_availableLists & m_wantedLists;
        if (pending == 0) {
            m_cameraListState = ListsIdle;
            return;
        }
        // Isolates the lowest set bit, so one list is asked for at a time, in rising bit order:
        // 0x3E70 gives 0x0010.
        m_currentList = pending & (~pending + 1);
        m_listRetries = requestRetries;
        m_cameraListState = ListsRequest;
        return;
    }
    case ListsRequest: {
        if (m_peerBusy)
            return;
        m_transferKind = 2;
        const uint32_t b = m_currentList;
        // Low word first, then the high word, each with its high byte first, as in the answer
        // 0x430: 0x10000 goes out as 00 00 00 01.
        const uint8_t data[] = { uint8_t(b >> 8), uint8_t(b), uint8_t(b >> 24), uint8_t(b >> 16) };
        queueItem(listRequest, data);
        m_peerBusy = 1;
        m_listTimer = listSteps;
        LOG(LogAll, "CameraLists - actual requested list: 0x%04x", unsigned(b));
        return;
    }
    case ListsWait:
        m_listTimer = listSteps;
        return;
    case ListsComing:
        m_receivedLists |= m_currentList;
        if (!m_peerBusy)
            m_cameraListState = ListsParse;
        return;
    case ListsParse:
        parseCameraList();
        if (m_availableLists & m_wantedLists) {
            m_cameraListState = ListsSelect;
        } else {
            LOG(LogAll, "All requested camera lists successfully loaded");
            m_cameraListState = ListsIdle;
        }
        return;
    case ListsIdle:
        cameraListIdle();
        return;
    case ListsSetting:
        cameraSettingRequest();
        return;
    default:
        m_cameraListState = ListsInit;
        return;
    }
}

// Parses the list noted in m_listNumber and takes its bit out of m_availableLists whether it was
// good or not. Without that, ListsSelect would pick the same list again and never reach the ones
// after it.
void UnifiedProtocol::parseCameraList()
{
    int changes = 0;
    bool good = false;
    uint32_t bit = bitOfList(m_listNumber);
    switch (m_listNumber) {
    case 1: good = m_radio.analyseSpeedList(changes); break;
    case 2: good = m_radio.analyseShutterList(changes); break;
    case 3: good = m_radio.analyseExposureIndexList(changes); break;
    case 4:
    case 8:
        good = m_radio.analyseWhiteBalanceList(changes, m_listNumber == 8);
        if (good)
            dumpWhiteBalanceList(m_listNumber == 8);
        break;
    case 5: good = m_radio.analyseUserButtonsList(); break;
    case 6: good = m_radio.analyseNdFilterList(changes); break;
    case 7: good = m_radio.analyseExposureTimeList(changes); break;
    case 10: good = m_radio.analyseUserSetupSetupList(); break;
    case 11: good = m_radio.analyseUserSetupDescList(); break;
    case 12: good = m_radio.analyseLiveCamInfo(); break;
    case 13:
        // Not used by the unit: taken as loaded.
        m_radio.listBuffer().clear();
        LOG(DebugLight, "Monitor Out Function list loaded");
        good = true;
        break;
    case 14: good = m_radio.analyseMonOutList(); break;
    case 17: {
        const int returned = m_radio.analyseListX();
        // Only 0 to 31 can be shifted into the 32-bit mask. Any other result counts as a failure,
        // charged to the list that was asked for.
        good = returned >= 0 && returned < 32;
        bit = good ? uint32_t(1) << returned : 0;
        // With the extended exposure index list present, the normal one is no longer wanted and
        // will not be requested.
        if (returned == 16 && m_access.camera().CamExposureIndexExtListPresent)
            m_wantedLists &= ~exposureIndexListBit;
        break;
    }
    default:
        m_radio.listBuffer().clear();
        break;
    }
    // Any bit set here makes requestCameraSetting refuse new requests while the value stays above
    // 0.
    m_cameraSettingBusy |= changes;
    if (good) {
        m_availableLists &= ~bit;
    } else {
        // Skipped so that the other lists go on; offered again from the idle state.
        const uint32_t failed = bit != 0 ? bit : m_currentList;
        m_availableLists &= ~failed;
        m_failedLists |= failed;
        m_receivedLists |= failed;
    }
}

void UnifiedProtocol::dumpWhiteBalanceList(bool second)
{
    LOG(DebugLight, "White balance list %s dump", second ? "II" : "I");
    for (const SharedMemProtocolAccess::WhiteBalanceEntry& entry : m_radio.whiteBalanceList())
        LOG(DebugLight, "%d K, tint %.1f: %s", entry.kelvin, double(entry.tint), entry.label.c_str());
}

// Releases the transfer, then gathers the reasons to load a list again: an earlier failure,
// another exposure kind, a change in tint support or a moved change counter. Each saved value is
// updated as its change is noticed, so one change leads to one reload.
void UnifiedProtocol::cameraListIdle()
{
    m_transferKind = 0;
    bool request = false;

    // Lists that came but could not be parsed are in both masks and get another chance. Their
    // failed bit is cleared first, so only a new failure brings them back here.
    const uint32_t again = m_failedLists & m_receivedLists;
    if (again) {
        m_failedLists &= ~again;
        m_availableLists |= again;
        request = true;
    }
    if (m_exposureKind != m_savedExposureKind) {
        // A kind other than 0 means that the camera works with exposure times, so that list is
        // reloaded. Kind 0 reloads the shutter list.
        m_availableLists |= m_exposureKind != 0 ? exposureTimeListBit : shutterListBit;
        m_savedExposureKind = m_exposureKind;
        request = true;
    }
    const bool tint = hasTint(m_cameraInfo[3]);
    if (tint != m_savedTint) {
        m_savedTint = tint;
        m_wantedLists = tint ? listsWithTint : listsWithoutTint;
        m_availableLists = tint ? whiteBalanceIIListBit : whiteBalanceListBit;
        request = true;
    }
    for (int slot = 0; slot < listCounterSlots; ++slot) {
        if (m_changeCounters[size_t(slot)] != m_savedCounters[size_t(slot)]) {
            m_savedCounters[size_t(slot)] = m_changeCounters[size_t(slot)];
            // The slot number is the bit number of the list: a change in slot 6 asks for 0x0040,
            // the exposure times.
            m_availableLists |= uint32_t(1) << slot;
            request = true;
        }
    }
    if (request || (m_availableLists & m_wantedLists)) {
        m_cameraListState = ListsSelect;
        m_listTimer = 0;
    }
    // A setting request goes first; the lists follow from the idle state after it.
    if (m_settingKind != 0)
        m_cameraListState = ListsSetting;
}

// ---- Camera-setting requests ---------------------------------------------------------------

bool UnifiedProtocol::requestCameraSetting(int kind)
{
    // Only notes the request; cameraSettingRequest sends it once the list machine is idle. A newer
    // request replaces one still waiting, so the read position and the white balance wait start
    // from 0. Returns false, with nothing changed, while settings are busy or for a kind not
    // listed here.
    if (m_cameraSettingBusy > 0)
        return false;
    switch (kind) {
    case SettingSpeed:
    case SettingShutter:
    case SettingExposureIndex:
    case SettingWhiteBalance:
    case SettingNdFilter:
    case SettingExposureTime:
    case SettingUserSetup:
        break;
    default:
        LOG(Warn, "Camera setting of kind %d refused", kind);
        return false;
    }
    m_settingKind = kind;
    m_lineRead = 0;
    m_whiteBalanceWait = 0;
    return true;
}

// Keeps the speed in thousandths, rounded: 23.976 becomes 23976. The value is stored only if the
// request was accepted, so a refused call leaves the earlier one alone.
void UnifiedProtocol::setCustomSpeed(float fps)
{
    if (requestCameraSetting(SettingSpeed))
        m_customValues[SettingSpeed] = uint32_t(std::lround(fps * 1000.0f));
}

// Keeps the angle in tenths of a degree: 172.8 becomes 1728.
void UnifiedProtocol::setCustomShutter(float angle)
{
    if (requestCameraSetting(SettingShutter))
        m_customValues[SettingShutter] = uint32_t(std::lround(angle * 10.0f));
}

void UnifiedProtocol::setCustomExposureTime(int value)
{
    if (requestCameraSetting(SettingExposureTime))
        m_customValues[SettingExposureTime] = uint32_t(value);
}

// Puts the values into the first line of the white balance list, so the list needs at least one
// line. It sets the kind itself, because requestCameraSetting refuses this one.
void UnifiedProtocol::setCustomWhiteBalance(int kelvin, float tint)
{
    if (m_access.camera().CamWhiteBalanceListSize < 1) {
        LOG(Warn, "List does not exist! Custom WB not possible!");
        return;
    }
    m_access.setFirstWhiteBalanceEntry(kelvin, tint);
    m_settingKind = SettingCustomWhiteBalance;
    m_lineRead = 0;
    m_whiteBalanceWait = 0;
}

// Builds the item for the waiting setting, at most one per step. A text too long for one item, or
// a white balance still waiting for the camera, leaves done false. The kind and the state are then
// kept, and the next step carries on from there.
void UnifiedProtocol::cameraSettingRequest()
{
    if (m_peerBusy)
        return;
    m_transferKind = 2;
    gen::MemCamera& c = m_access.camera();
    bool done = true;
    // Emptied first, because an item left over from before would be sent again by a case that
    // queues nothing, such as the ND filter or a line out of range.
    m_item.clear();
    switch (m_settingKind) {
    case SettingSpeed:
    case SettingShutter:
    case SettingExposureTime: {
        const bool speed = m_settingKind == SettingSpeed;
        const bool shutter = m_settingKind == SettingShutter;
        const unsigned message = speed ? speedItem : shutter ? shutterItem : exposureTimeItem;
        const std::vector<uint32_t>& list = speed ? m_radio.speedList()
            : shutter                              ? m_radio.shutterList()
                                                   : m_radio.exposureTimeList();
        const int index = speed ? c.CamSpeedSet : shutter ? c.CamShutterSet : c.CamExposureTimeSet;
        // Speeds need the third byte: 100 fps is 100000, more than the 65535 that two bytes hold.
        const int bytes = speed ? 3 : 2;
        uint32_t& custom = m_customValues[size_t(m_settingKind)];
        if (custom > 0)
            m_radio.makeValueItem(m_item, messageWord(message), custom, bytes);
        else
            m_radio.makeListLineItem(m_item, messageWord(message), list, index, bytes);
        break;
    }
    case SettingExposureIndex:
        if (c.CamExposureIndexExtListPresent) {
            m_radio.makeExposureIndexItem(m_item, messageWord(exposureIndexItem),
                                          int(m_radio.extendedExposureIndexList().size()), c.CamExposureIndexSet, 3);
        } else {
            m_radio.makeListLineItem(m_item, messageWord(exposureIndexItem), m_radio.exposureIndexList(),
                                     c.CamExposureIndexSet, 3);
            if (!m_item.empty()) {
                // The normal list's entry is followed by a 0 byte: one more in the length.
                m_item.push_back(0);
                // The low five bits of the second byte hold the length without the two header
                // bytes, and the upper three belong to the message number and must stay. An item
                // of 6 bytes after the added 0 gets length 4.
                m_item[1] = uint8_t((m_item[1] & 0xE0) | ((m_item.size() - 2) & 0x1F));
            }
        }
        break;
    case SettingWhiteBalance:
    case SettingCustomWhiteBalance:
        done = queueWhiteBalance();
        break;
    case SettingNdFilter: {
        const std::vector<uint32_t>& list = m_radio.ndFilterList();
        const int index = c.CamNdFilterSet;
        if (index >= 0 && size_t(index) < list.size()) {
            // The filter does not go out as an item. It is placed among the wanted values, and the
            // command counter is set to its full number of repeats.
            m_wanted.nd = uint8_t(list[size_t(index)]);
            m_commandCounter = commandRepeats;
        } else {
            LOG(Warn, "Selected list line out of range: %s list", "ND Filter");
        }
        break;
    }
    case SettingUserSetup: {
        const int index = c.CamUserSetupSet;
        if (index < 0 || index >= listCount(c.CamUserSetupListSize, int(std::size(c.CamUserSetupList)))) {
            LOG(Warn, "Selected list line out of range: %s list", "User Setup");
            break;
        }
        std::vector<uint8_t> line;
        putText(line, c.CamUserSetupList[index].CamUserSetupLabel);
        done = queueTextLine(userSetupItem, line);
        break;
    }
    default:
        break;
    }
    m_itemPending = !m_item.empty();
    m_listTimer = 0;
    if (!done)
        return;
    // Also reached when the chosen line was out of range, so a bad selection is dropped after one
    // warning and not tried at each step.
    m_settingKind = 0;
    m_lineRead = 0;
    m_cameraListState = ListsIdle;
}

// Returns true when the request is finished, which includes a selection out of range, and false
// while it waits for the camera or has more text to send.
bool UnifiedProtocol::queueWhiteBalance()
{
    gen::MemCamera& c = m_access.camera();
    const uint32_t type = uint32_t(c.CamType);
    // For these cameras selection 1 starts an automatic white balance and is not looked up as a
    // list line. For others it is the second line of the list.
    const bool automatic = c.CamWhiteBalanceSet == 1
        && (m_access.isNativeCameraAvailable() || type == 10 || type == 11 || type == 16);
    if (automatic) {
        const bool acknowledges = (m_cameraInfo[2] & 0x40) != 0;
        if (acknowledges) {
            // Looked at every few steps until the camera says it is ready.
            if (m_whiteBalanceWait > 0) {
                --m_whiteBalanceWait;
                return false;
            }
            if (m_whiteBalanceAcknowledge == 0) {
                m_whiteBalanceWait = whiteBalanceRepeatSteps;
                return false;
            }
            // Used up here, so the next automatic white balance waits for an acknowledgement of
            // its own.
            m_whiteBalanceAcknowledge = 0;
        }
        triggerWhiteBalance();
        setAndPost(c.CamWhiteBalanceSet, event(gen::VarCamWhiteBalanceSetChanged), int32_t(-1));
        return true;
    }
    const int index = c.CamWhiteBalanceSet;
    if (index < 0 || index >= listCount(c.CamWhiteBalanceListSize, int(std::size(c.CamWhiteBalanceList)))) {
        LOG(Warn, "Selected list line out of range: %s list", "White Balance");
        return true;
    }
    const gen::CamWhiteBalanceListStruct& entry = c.CamWhiteBalanceList[index];
    const bool tint = hasTint(m_cameraInfo[3]);
    const long scaledTint = std::lround(entry.CamWhiteBalanceTint * float(tintDivisor(m_cameraInfo[3])));
    std::vector<uint8_t> line;
    putBigEndian(line, uint32_t(entry.CamWhiteBalance), 2);
    // With tint support the field is two bytes wide and goes out under another message number, so
    // the width here and the item chosen below must change together.
    putBigEndian(line, uint32_t(scaledTint), tint ? 2 : 1);
    putText(line, entry.CamWhiteBalanceLabel);
    return queueTextLine(tint ? whiteBalanceTintItem : whiteBalanceItem, line);
}

// Sends the next piece of the line and moves m_lineRead past it, returning true with the last
// piece. A line of 10 bytes goes out on CAN as 8 and then 2, in two steps. The caller must build
// the same line each time, as only the position is kept. Elsewhere a piece holds up to 31 bytes,
// the most that a five-bit length can state.
bool UnifiedProtocol::queueTextLine(unsigned message, const std::vector<uint8_t>& line)
{
    // An item on CAN goes out as one frame.
    const size_t chunk = m_name == "CAN" ? 8 : 31;
    const size_t from = std::min(m_lineRead, line.size());
    const size_t piece = std::min(chunk, line.size() - from);
    queueItem(message, std::span<const uint8_t>(line).subspan(from, piece));
    m_lineRead = from + piece;
    return m_lineRead >= line.size();
}
