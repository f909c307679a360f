/*
 * Fetches the camera's lists one at a time, parses them and sends chosen camera settings, all as a
 * state machine. Each call of step handles one state, while receiveChunk collects the answers and
 * moves the state on. Bit masks record which lists are available, wanted, received and failed, and
 * the lowest pending bit is requested next. The idle state watches the report for changes that
 * call for a list again and gives way to a pending setting. Lists and settings share the link, so
 * both wait until the peer is no longer busy.
 */
#include "CameraListTransfer.h"

#include "TransferLink.h"
#include "UnifiedBytes.h"

#include "AccessShared.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedRadioParts.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

using namespace protocolaccess;
using namespace unifiedbytes;

namespace {

// Camera lists.
constexpr unsigned listRequest = 0x330;
// Steps that a request may stay unanswered before it is repeated or given up.
constexpr int listSteps = 20;
// With tint the second white balance list (0x0080) takes the place of the first (0x0008), and bit
// 16 is wanted as well.
constexpr uint32_t listsWithTint = 0x13EF7;
constexpr uint32_t listsWithoutTint = 0x3E7F;
constexpr uint32_t shutterListBit = 0x0002;
constexpr uint32_t exposureIndexListBit = 0x0004;
constexpr uint32_t whiteBalanceListBit = 0x0008;
constexpr uint32_t exposureTimeListBit = 0x0040;
constexpr uint32_t whiteBalanceIIListBit = 0x0080;

// List messages: the list number noted on receipt and the bit of the masks it answers
// (list 17 answers the bit its parser returns).
struct ListMessage {
    unsigned number;
    int list;
    uint32_t bit;
};

// The bit cannot be computed from the list number: list 14 answers 0x1000 and list 13 answers
// 0x2000.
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

// Gives 0 for an unknown list and for list 17, whose bit is known only after parsing.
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

// The values also index m_customValues, so they cannot be renumbered on their own. A pending kind
// of 0 means that no setting is waiting.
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

constexpr unsigned word(unsigned message)
{
    return TransferLink::messageWord(message);
}

void putBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int count)
{
    // The highest byte goes first: 5600 in two bytes becomes 0x15, 0xE0.
    for (int i = count - 1; i >= 0; --i)
        bytes.push_back(uint8_t(value >> (8 * i)));
}

template <size_t N>
void putText(std::vector<uint8_t>& bytes, const char (&field)[N])
{
    const std::string_view text = fieldText(field);
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The closing 0 marks the end of the text, since no length is sent with it.
    bytes.push_back(0);
}

} // namespace

// ---- Camera lists --------------------------------------------------------------------------

void CameraListTransfer::receiveChunk(unsigned number, std::span<const uint8_t> data)
{
    // Chunks count only while the link is claimed for camera lists; request sets that kind before
    // it asks.
    if (m_link.kind() != TransferKind::CameraLists)
        return;
    if (number == 0x430) {
        // Refused by the catalogue when shorter than one word.
        uint32_t mask = be16(data, 0);
        // The low word comes first: bytes 3E F7 00 01 give 0x3EF7 and then 0x13EF7. With three
        // bytes the third alone is the upper part.
        if (data.size() > 2) {
            const uint32_t high = data.size() > 3 ? be16(data, 2) : data[2];
            mask |= high << 16;
        }
        m_available = mask;
        LOG(LogAll, "CamLists available: 0x%0x", unsigned(mask));
        m_state = CameraListState::Select;
        m_timer = 0;
        return;
    }
    const ListMessage* message = findListMessage(number);
    if (!message)
        return;
    m_listNumber = message->list;
    std::vector<uint8_t>& buffer = m_radio.listBuffer();
    // A list may come in several chunks, so they are appended. Each one marks the peer busy again,
    // and takeList holds back the parse while that flag is set.
    buffer.insert(buffer.end(), data.begin(), data.end());
    m_link.setPeerBusy(1);
    m_state = CameraListState::Coming;
    m_timer = 0;
}

void CameraListTransfer::step(const Report& report)
{
    // The timer runs in this state only after a request has gone out. At 0 the request is due, and
    // the next step sends it again.
    if (m_state == CameraListState::Request && m_timer > 0) {
        if (--m_timer > 0)
            return;
        // Each expiry uses up one try, so a starting count of 3 means three requests before the
        // list is skipped.
        if (m_retries <= 1) {
            LOG(LogAll, "CameraLists - list 0x%04x not answered, skipped", unsigned(m_current));
            m_available &= ~m_current;
            // The idle state offers this list again only if an answer to it has arrived since
            // init, because it looks for bits that are both failed and received.
            m_failed |= m_current;
            m_retries = TransferLink::requestRetries;
            m_state = (m_available & m_wanted) ? CameraListState::Select : CameraListState::Idle;
        } else {
            --m_retries;
        }
        return;
    }
    switch (m_state) {
    case CameraListState::Init: init(report); return;
    case CameraListState::Select: select(); return;
    case CameraListState::Request: request(); return;
    case CameraListState::Wait: awaitList(); return;
    case CameraListState::Coming: takeList(); return;
    case CameraListState::Parse: parse(); return;
    case CameraListState::Idle: idle(report); return;
    case CameraListState::Setting: setting(report); return;
    }
}

// Starts from the assumption that every wanted list is available; a 0x430 message replaces that
// with the camera's own mask. The counters and the exposure kind are noted here, so only later
// changes trigger a reload.
void CameraListTransfer::init(const Report& report)
{
    m_savedTint = hasTint(report.information3);
    m_wanted = m_savedTint ? listsWithTint : listsWithoutTint;
    m_available = m_wanted;
    m_received = 0;
    m_failed = 0;
    std::copy_n(report.changeCounters.begin(), counterSlots, m_savedCounters.begin());
    m_savedExposureKind = report.exposureKind;
    m_state = CameraListState::Select;
}

void CameraListTransfer::select()
{
    const uint32_t pending = m_available & m_wanted;
    if (pending == 0) {
        m_state = CameraListState::Idle;
        return;
    }
    // Isolates the lowest set bit: 0x0C and its two's complement share only 0x04. The lists are
    // therefore fetched in the order of their bits.
    m_current = pending & (~pending + 1);
    m_retries = TransferLink::requestRetries;
    m_state = CameraListState::Request;
}

void CameraListTransfer::request()
{
    if (m_link.peerBusy())
        return;
    // Must be set before the answer arrives, since receiveChunk drops chunks under any other kind.
    m_link.setKind(TransferKind::CameraLists);
    const uint32_t b = m_current;
    // The same word order as in the 0x430 message: low word first, each word with its high byte
    // first.
    const uint8_t data[] = { uint8_t(b >> 8), uint8_t(b), uint8_t(b >> 24), uint8_t(b >> 16) };
    m_link.queueItem(listRequest, data);
    m_link.setPeerBusy(1);
    m_timer = listSteps;
    LOG(LogAll, "CameraLists - actual requested list: 0x%04x", unsigned(b));
}

void CameraListTransfer::awaitList()
{
    m_timer = listSteps;
}

void CameraListTransfer::takeList()
{
    // Noted even before the parse, so a list that answered once can be told from one that never
    // did.
    m_received |= m_current;
    if (!m_link.peerBusy())
        m_state = CameraListState::Parse;
}

void CameraListTransfer::parse()
{
    // parseList takes the list's bit out of m_available whether it succeeds or fails; a bit left
    // in would make select request the same list again without end.
    parseList();
    if (m_available & m_wanted) {
        m_state = CameraListState::Select;
    } else {
        LOG(LogAll, "All requested camera lists successfully loaded");
        m_state = CameraListState::Idle;
    }
}

void CameraListTransfer::parseList()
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
        // The result is a bit number, and the range check keeps the shift below defined for a
        // 32-bit value.
        good = returned >= 0 && returned < 32;
        bit = good ? uint32_t(1) << returned : 0;
        // Once the extended exposure index list is present, the normal one is no longer requested.
        if (returned == 16 && m_access.camera().CamExposureIndexExtListPresent)
            m_wanted &= ~exposureIndexListBit;
        break;
    }
    default:
        // No parser consumes the buffer here, and the next list's chunks would be appended to what
        // is left in it.
        m_radio.listBuffer().clear();
        break;
    }
    // A value above 0 makes requestSetting refuse new settings.
    m_settingBusy |= changes;
    if (good) {
        m_available &= ~bit;
    } else {
        // Skipped so that the other lists go on; offered again from the idle state.
        const uint32_t failed = bit != 0 ? bit : m_current;
        // A list 17 without a usable bit counts against the list that was requested. Setting the
        // received bit too lets the idle state find the list and offer it again.
        m_available &= ~failed;
        m_failed |= failed;
        m_received |= failed;
    }
}

void CameraListTransfer::dumpWhiteBalanceList(bool second)
{
    LOG(DebugLight, "White balance list %s dump", second ? "II" : "I");
    for (const SharedMemProtocolAccess::WhiteBalanceEntry& entry : m_radio.whiteBalanceList())
        LOG(DebugLight, "%d K, tint %.1f: %s", entry.kelvin, double(entry.tint), entry.label.c_str());
}

void CameraListTransfer::idle(const Report& report)
{
    // From here on list chunks are ignored until a request or a setting claims the link again.
    m_link.setKind(TransferKind::None);
    bool request = false;

    const uint32_t again = m_failed & m_received;
    if (again) {
        // The bit moves from failed to available; if the list fails again, parseList sets it anew
        // and the next idle step repeats the offer.
        m_failed &= ~again;
        m_available |= again;
        request = true;
    }
    if (report.exposureKind != m_savedExposureKind) {
        // A non-zero exposure kind goes with the exposure time list, 0 with the shutter list.
        m_available |= report.exposureKind != 0 ? exposureTimeListBit : shutterListBit;
        m_savedExposureKind = report.exposureKind;
        request = true;
    }
    const bool tint = hasTint(report.information3);
    // Tint support decides which of the two white balance lists is used, so a change swaps the
    // wanted mask and fetches the matching list.
    if (tint != m_savedTint) {
        m_savedTint = tint;
        m_wanted = tint ? listsWithTint : listsWithoutTint;
        m_available = tint ? whiteBalanceIIListBit : whiteBalanceListBit;
        request = true;
    }
    for (size_t slot = 0; slot < counterSlots; ++slot) {
        if (report.changeCounters[slot] != m_savedCounters[slot]) {
            m_savedCounters[slot] = report.changeCounters[slot];
            // The counter's slot is the list's bit number: a change in slot 3 asks for 0x0008, the
            // first white balance list. Bits outside m_wanted are passed over by select.
            m_available |= uint32_t(1) << slot;
            request = true;
        }
    }
    if (request || (m_available & m_wanted)) {
        m_state = CameraListState::Select;
        m_timer = 0;
    }
    // A setting request goes first; the lists follow from the idle state after it.
    if (m_settingKind != 0)
        m_state = CameraListState::Setting;
}

// ---- Camera-setting requests ---------------------------------------------------------------

bool CameraListTransfer::requestSetting(int kind)
{
    if (m_settingBusy > 0)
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
    // A text line of an earlier setting may have been sent in part; the new one must start at its
    // first byte.
    m_lineRead = 0;
    m_whiteBalanceWait = 0;
    return true;
}

void CameraListTransfer::setCustomSpeed(float fps)
{
    if (requestSetting(SettingSpeed))
        m_customValues[SettingSpeed] = uint32_t(std::lround(fps * 1000.0f));
}

void CameraListTransfer::setCustomShutter(float angle)
{
    if (requestSetting(SettingShutter))
        m_customValues[SettingShutter] = uint32_t(std::lround(angle * 10.0f));
}

void CameraListTransfer::setCustomExposureTime(int value)
{
    if (requestSetting(SettingExposureTime))
        m_customValues[SettingExposureTime] = uint32_t(value);
}

void CameraListTransfer::setCustomWhiteBalance(int kelvin, float tint)
{
    // The custom value is written into the list's first entry, so there must be one.
    if (m_access.camera().CamWhiteBalanceListSize < 1) {
        LOG(Warn, "List does not exist! Custom WB not possible!");
        return;
    }
    m_access.setFirstWhiteBalanceEntry(kelvin, tint);
    m_settingKind = SettingCustomWhiteBalance;
    m_lineRead = 0;
    m_whiteBalanceWait = 0;
}

// Most settings finish in one step. White balance and user setup may need several, and until they
// report done the kind and the state stay as they are, so the next step carries on.
void CameraListTransfer::setting(const Report& report)
{
    if (m_link.peerBusy())
        return;
    m_link.setKind(TransferKind::CameraLists);
    gen::MemCamera& c = m_access.camera();
    bool done = true;
    // The list-line items are built whole here; the others queue their own pieces.
    std::vector<uint8_t> item;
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
        // Custom speeds are in thousandths and exceed two bytes above 65.535, for example 120000
        // for 120 frames per second.
        const int bytes = speed ? 3 : 2;
        uint32_t& custom = m_customValues[size_t(m_settingKind)];
        // A custom value takes precedence over the line selected in the list.
        if (custom > 0)
            m_radio.makeValueItem(item, word(message), custom, bytes);
        else
            m_radio.makeListLineItem(item, word(message), list, index, bytes);
        break;
    }
    case SettingExposureIndex:
        if (c.CamExposureIndexExtListPresent) {
            m_radio.makeExposureIndexItem(item, word(exposureIndexItem),
                                          int(m_radio.extendedExposureIndexList().size()), c.CamExposureIndexSet, 3);
        } else {
            m_radio.makeListLineItem(item, word(exposureIndexItem), m_radio.exposureIndexList(),
                                     c.CamExposureIndexSet, 3);
            if (!item.empty()) {
                // The normal list's entry is followed by a 0 byte: one more in the length.
                item.push_back(0);
                // The low five bits of the second byte hold the length without the two leading
                // bytes: an item of 6 bytes carries 4. The upper three bits are kept.
                item[1] = uint8_t((item[1] & 0xE0) | ((item.size() - 2) & 0x1F));
            }
        }
        break;
    case SettingWhiteBalance:
    case SettingCustomWhiteBalance:
        done = queueWhiteBalance(report);
        break;
    case SettingNdFilter: {
        const std::vector<uint32_t>& list = m_radio.ndFilterList();
        const int index = c.CamNdFilterSet;
        // The chosen filter goes to the callback as a value; no item is queued for it here.
        if (index >= 0 && size_t(index) < list.size()) {
            if (onNdFilterChosen)
                onNdFilterChosen(uint8_t(list[size_t(index)]));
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
    // Stays empty for white balance, ND filter and user setup, which do not use this buffer.
    if (!item.empty())
        m_link.setItem(std::move(item));
    m_timer = 0;
    if (!done)
        return;
    m_settingKind = 0;
    m_lineRead = 0;
    m_state = CameraListState::Idle;
}

bool CameraListTransfer::queueWhiteBalance(const Report& report)
{
    gen::MemCamera& c = m_access.camera();
    const uint32_t type = uint32_t(c.CamType);
    // Entry 1 triggers the automatic white balance only under these conditions; otherwise it is
    // sent like any other list line.
    const bool automatic = c.CamWhiteBalanceSet == 1
        && (m_access.isNativeCameraAvailable() || type == 10 || type == 11 || type == 16);
    if (automatic) {
        const bool acknowledges = (report.information2 & 0x40) != 0;
        if (acknowledges) {
            // Looked at every few steps until the camera says it is ready.
            if (m_whiteBalanceWait > 0) {
                --m_whiteBalanceWait;
                return false;
            }
            if (m_whiteBalanceAcknowledge == 0) {
                // The flag is looked at on the first call, the next ten only count down, and the
                // twelfth looks again.
                m_whiteBalanceWait = whiteBalanceRepeatSteps;
                return false;
            }
            // Used up here, so the next automatic white balance waits for an acknowledgement of
            // its own.
            m_whiteBalanceAcknowledge = 0;
        }
        if (onWhiteBalanceTriggered)
            onWhiteBalanceTriggered();
        // The value -1 lies outside the list, so no line stays selected after the trigger.
        setAndPost(c.CamWhiteBalanceSet, event(gen::VarCamWhiteBalanceSetChanged), int32_t(-1));
        return true;
    }
    const int index = c.CamWhiteBalanceSet;
    if (index < 0 || index >= listCount(c.CamWhiteBalanceListSize, int(std::size(c.CamWhiteBalanceList)))) {
        LOG(Warn, "Selected list line out of range: %s list", "White Balance");
        return true;
    }
    const gen::CamWhiteBalanceListStruct& entry = c.CamWhiteBalanceList[index];
    const bool tint = hasTint(report.information3);
    const long scaledTint = std::lround(entry.CamWhiteBalanceTint * float(tintDivisor(report.information3)));
    std::vector<uint8_t> line;
    putBigEndian(line, uint32_t(entry.CamWhiteBalance), 2);
    // The conversion to unsigned keeps the two's complement, so a scaled tint of -3 goes out as
    // 0xFD in one byte or 0xFF, 0xFD in two.
    putBigEndian(line, uint32_t(scaledTint), tint ? 2 : 1);
    putText(line, entry.CamWhiteBalanceLabel);
    return queueTextLine(tint ? whiteBalanceTintItem : whiteBalanceItem, line);
}

// Sends one piece of the line per call and returns true with the last one. The caller rebuilds the
// line each time, and only m_lineRead remembers the progress: 50 bytes off CAN go out as 31 and
// then 19.
bool CameraListTransfer::queueTextLine(unsigned message, const std::vector<uint8_t>& line)
{
    // An item on CAN goes out as one frame.
    const size_t chunk = m_link.onCan() ? 8 : 31;
    // The limit keeps the subspan valid if the rebuilt line is shorter than what has already been
    // sent.
    const size_t from = std::min(m_lineRead, line.size());
    const size_t piece = std::min(chunk, line.size() - from);
    m_link.queueItem(message, std::span<const uint8_t>(line).subspan(from, piece));
    m_lineRead = from + piece;
    return m_lineRead >= line.size();
}
