// The camera's lists and check-summed texts as the peer sends them in bulk. A list is taken
// whole or not at all: a bad check, an entry cut short by the check bytes or a wrong list kind
// drops it, and the stored list is cleared.

#include "SharedRadioParts.h"

#include "AccessShared.h"
#include "RadioBytes.h"

#include "FloatToInt.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

using namespace protocolaccess;
using namespace radioparts;

namespace {

// List texts have room for 30 bytes; the peer's own texts may run longer.
constexpr size_t listTextCharacters = 29;

// finishList passes loaded to LOG as the format itself, with the entry count as its one argument,
// so it may hold at most one conversion, and that must be %d.
struct ListTexts {
    const char* loaded; // with the number of entries, where it has a %d
    const char* cleared;
    const char* failed;
};

constexpr ListTexts speedTexts { "Speed list loaded: %d", "Speed list cleared.",
                                 "Something went wrong, so speed list has been deleted!" };
constexpr ListTexts shutterTexts { "Shutter list loaded: %d", "Shutter list cleared.",
                                   "Something went wrong, so shutter list has been deleted!" };
constexpr ListTexts exposureIndexTexts { "Exposure Index list loaded: %d", "Exposure index list cleared.",
                                         "Something went wrong, so exposure index list has been deleted!" };
constexpr ListTexts ndFilterTexts { "ND Filter list loaded: %d", "ND Filter list cleared.",
                                    "Something went wrong, so ND filter list has been deleted!" };
constexpr ListTexts exposureTimeTexts { "Exposure Time list loaded: %d", "Exposure Time list cleared.",
                                        "Something went wrong, so exposure time list has been deleted!" };
constexpr ListTexts userSetupTexts { "User Setup list loaded: %d", "User Setup list cleared.",
                                     "Something went wrong, so user setup list has been deleted!" };
constexpr ListTexts userSetupDescTexts { "User Setup Description list loaded: %d", "User Setup Description list cleared.",
                                         "Something went wrong, so user setup description list has been deleted!" };
constexpr ListTexts liveCamInfoTexts { "Livecam Info list loaded: %d", "Livecam Info list cleared.",
                                       "Something went wrong, so user livecam info list has been deleted!" };
constexpr ListTexts monOutTexts { "Monitor Out list loaded: %d", "Monitor Out list cleared.",
                                  "Something went wrong, so user monitor out list has been deleted!" };
// These two lists don't end in finishList: a good white balance list always holds the "Custom"
// entry, and the extended list also has a presence flag to clear.
constexpr const char* whiteBalanceFailed = "Something went wrong, so white balance list has been deleted!";
constexpr const char* extendedFailed = "Something went wrong, so extended exposure index list has been deleted!";

// Reads every entry of a list buffer and checks it; empties the buffer. False when the
// buffer is refused (the entries are then emptied too).
template <typename Entry, typename ReadEntry>
bool readList(std::vector<uint8_t>& buffer, std::vector<Entry>& entries, ReadEntry readEntry)
{
    entries.clear();
    // The last two bytes of a buffer are its check, so anything shorter can't be a list.
    bool good = buffer.size() >= 2;
    if (good) {
        ListReader reader(buffer);
        while (good && reader.hasEntry())
            good = readEntry(reader, entries);
        // The check is made after the entries have been read, so callers must not treat entries as
        // valid until this function returns true.
        if (good && !reader.checked()) {
            LOG(LogLight, "List CRC error");
            good = false;
        }
    }
    // Emptied on success and on failure alike, so that no bytes of this list are left in front of
    // the next one.
    buffer.clear();
    if (!good)
        entries.clear();
    return good;
}

// The common end of a parse: the list stored, cleared or dropped, and said so.
template <typename Entry, typename Store>
bool finishList(bool good, const std::vector<Entry>& entries, const ListTexts& texts, Store store)
{
    // The store also runs for a refused list. readList has emptied the entries by then, so this is
    // what clears the stored list.
    store(entries);
    if (!good)
        LOG(LogLight, "%s", texts.failed);
    else if (entries.empty())
        LOG(LogLight, "%s", texts.cleared);
    else
        LOG(LogLight, texts.loaded, int(entries.size()));
    return good;
}

// Builds the entry reader for numbers of the given width. The lambda captures its settings by
// value because it is used after this function has returned.
std::function<bool(ListReader&, std::vector<uint32_t>&)> numberEntry(size_t bytes, bool signExtend)
{
    return [bytes, signExtend](ListReader& reader, std::vector<uint32_t>& entries) {
        const std::optional<uint32_t> value = reader.number(bytes);
        if (!value)
            return false;
        uint32_t entry = *value;
        // The top bit of the received width is the sign. For three bytes that is bit 23, and the
        // mask is taken from NRG_VALUES_EXPAND[2]. bytes must be at least 1 here, or both the
        // shift and the index go out of range.
        if (signExtend && (entry >> (8 * bytes - 1)) & 1)
            entry |= SharedRadioParts::NRG_VALUES_EXPAND[bytes - 1];
        entries.push_back(entry);
        return true;
    };
}

bool textEntry(ListReader& reader, std::vector<std::string>& entries)
{
    std::optional<std::string> text = reader.text(listTextCharacters);
    if (!text)
        return false;
    entries.push_back(std::move(*text));
    return true;
}

void storeNumbers(SharedMemProtocolAccess& access, int kind, const std::vector<uint32_t>& entries)
{
    // The conversion to int turns a sign-extended entry back into a negative number: 0xFFFFFFFF
    // becomes -1.
    const std::vector<int> values(entries.begin(), entries.end());
    access.setCameraList(kind, values);
}

// How one kind of number list is read and stored. texts is a reference, so it must name one of the
// constants above and not a temporary.
struct NumberList {
    size_t entryBytes;
    bool signExtend;
    int kind;
    const ListTexts& texts;
};

// A list of numbers stored as the camera list of its kind; when it holds entries, the
// camera's value of the moment is selected in it.
bool parseNumberList(SharedMemProtocolAccess& access, std::vector<uint8_t>& buffer, std::vector<uint32_t>& list,
                     const NumberList& form, int& changes, const std::function<int()>& selectCurrent)
{
    const bool good = readList(buffer, list, numberEntry(form.entryBytes, form.signExtend));
    // The list has to be stored before selectCurrent runs, because the lookups search the camera's
    // stored list and not the vector read here.
    finishList(good, list, form.texts, [&](const auto& entries) { storeNumbers(access, form.kind, entries); });
    // An empty list is a valid way to clear the stored one, but there is nothing in it to select.
    // The result is or-ed in, so changes already noted by the caller are kept.
    if (good && !list.empty())
        changes |= selectCurrent();
    return good;
}

// "W:low battery" reads "Warning:low battery".
std::string expandStatusTag(const std::string& text)
{
    // Text without a colon in second place has no tag and is returned as it came, as is text with
    // an unknown letter.
    if (text.size() < 2 || text[1] != ':')
        return text;
    const char* word = nullptr;
    switch (text[0]) {
    case 'I':
        word = "Info";
        break;
    case 'W':
        word = "Warning";
        break;
    case 'E':
        word = "Error";
        break;
    default:
        return text;
    }
    // Only the letter is replaced; substr(1) still begins with the colon.
    return word + text.substr(1);
}

} // namespace

// Entries are three bytes wide, in thousandths of a frame per second: 24000 stands for 24 fps, and
// the largest possible entry is 16777215.
bool SharedRadioParts::analyseSpeedList(int& changes)
{
    return parseNumberList(m_access, m_listBuffer, m_speedList,
                           { 3, false, SharedMemProtocolAccess::SpeedList, speedTexts }, changes,
                           [this] { return m_access.findSpeedIndex(m_access.camera().CamSpeedAct); });
}

// Two bytes an entry, in tenths: 1800 stands for 180.0.
bool SharedRadioParts::analyseShutterList(int& changes)
{
    return parseNumberList(m_access, m_listBuffer, m_shutterList,
                           { 2, false, SharedMemProtocolAccess::ShutterList, shutterTexts }, changes,
                           [this] { return m_access.findShutterIndex(m_access.camera().CamShutterAct); });
}

// The one number list read with sign extension, so its three-byte entries may be negative. The
// actual value is kept as text in the camera block, so a number has to be taken from it before the
// lookup.
bool SharedRadioParts::analyseExposureIndexList(int& changes)
{
    return parseNumberList(m_access, m_listBuffer, m_exposureIndexList,
                           { 3, true, SharedMemProtocolAccess::ExposureIndexList, exposureIndexTexts }, changes,
                           [this] {
                               gen::MemCamera& cam = m_access.camera();
                               const std::string_view current = fieldText(cam.CamExposureIndexAct);
                               const std::optional<long long> number = leadingNumber(current);
                               if (!number)
                                   LOG(Warn, "Analyse exposure index list: No value detected! (%s)",
                                       std::string(current).c_str());
                               // Without a number the lookup goes on with 0. The clamp comes
                               // before the cast so that a number too long for an int ends at the
                               // nearest limit and does not wrap.
                               const int value = int(std::clamp<long long>(number.value_or(0), INT32_MIN, INT32_MAX));
                               const int selected = m_access.findExposureIndexIndex(value);
                               // A plain list enables every entry.
                               std::memset(cam.CamExposureIndexExtListEnabledFlags, 0xFF,
                                           sizeof cam.CamExposureIndexExtListEnabledFlags);
                               // memset writes the field directly, without setAndPost, so the
                               // event has to be posted by hand. It goes out even if all flags
                               // were set before.
                               post(gen::VarCamExposureIndexExtListEnabledFlagsChanged, 0, 0);
                               return selected;
                           });
}

// One byte an entry, in tenths, so 6 stands for 0.6 and 25.5 is the highest value. The current
// filter is looked up by its whole zero-padded text, not by number.
bool SharedRadioParts::analyseNdFilterList(int& changes)
{
    return parseNumberList(m_access, m_listBuffer, m_ndFilterList,
                           { 1, false, SharedMemProtocolAccess::NdFilterList, ndFilterTexts }, changes,
                           [this] { return m_access.findNdFilterIndex(m_access.camera().CamNdFilterActString); });
}

bool SharedRadioParts::analyseExposureTimeList(int& changes)
{
    return parseNumberList(m_access, m_listBuffer, m_exposureTimeList,
                           { 2, false, SharedMemProtocolAccess::ExposureTimeList, exposureTimeTexts }, changes,
                           [this] { return m_access.findExposureTimeIndex(m_access.camera().CamExposureTimeAct); });
}

// Reads either form of the list: second selects a two-byte tint, otherwise the tint is one byte.
// Both forms end in the same stored list, with the unit's own entry in front.
bool SharedRadioParts::analyseWhiteBalanceList(int& changes, bool second)
{
    const int divisor = m_tintDivisor;
    std::vector<SharedMemProtocolAccess::WhiteBalanceEntry> received;
    const bool good = readList(m_listBuffer, received, [second, divisor](ListReader& reader, auto& entries) {
        const std::optional<uint32_t> kelvin = reader.number(2);
        // Each field is read only if the one before it was there, so testing the text alone covers
        // all three.
        const std::optional<uint32_t> tint = kelvin ? reader.number(second ? 2 : 1) : std::nullopt;
        std::optional<std::string> text = tint ? reader.text(listTextCharacters) : std::nullopt;
        if (!text)
            return false;
        // The tint is signed in its own width. A byte 0xF6 is -10, while the two-byte 0x00F6 is
        // 246, so the cast must match the form being read.
        const int rawTint = second ? int(int16_t(*tint)) : int(int8_t(*tint));
        entries.push_back({ int(*kelvin), float(rawTint) / float(divisor), std::move(*text) });
        return true;
    });
    // Emptied before the result is looked at, so a refused list does not leave the previous
    // entries here.
    m_whiteBalanceList.clear();
    if (!good) {
        gen::MemCamera& cam = m_access.camera();
        // On failure only the stored size goes to 0; setWhiteBalanceList is not called, as it
        // would be given a list to show.
        setAndPost(cam.CamWhiteBalanceListSize, event(gen::VarCamWhiteBalanceListSizeChanged), int32_t(0));
        LOG(LogLight, "%s", whiteBalanceFailed);
        return false;
    }
    // The unit's own custom balance comes first.
    const gen::MemPersistent& settings = m_access.persistent();
    // Added even when the peer sent no entries, so a good list has at least this one. The received
    // entries start at index 1.
    m_whiteBalanceList.push_back({ settings.CamWhiteBalanceCustomSet, settings.CamWhiteBalanceCustomTintSet, "Custom" });
    m_whiteBalanceList.insert(m_whiteBalanceList.end(), received.begin(), received.end());
    m_access.setWhiteBalanceList(m_whiteBalanceList);
    LOG(LogLight, second ? "White Balance II list loaded" : "White Balance list loaded");
    const gen::MemCamera& cam = m_access.camera();
    // The lookup never matches entries 0 and 1, nor a list of three or fewer. With the custom
    // entry in front, the peer must send at least three entries before one can be selected.
    changes |= m_access.findWhiteBalanceIndex(cam.CamWhiteBalanceAct,
                                              Calculations::truncateTo<int>(cam.CamWhiteBalanceTintAct));
    return true;
}

// Each entry is a four-byte number followed by its text. There is no current value to select, so
// only the outcome of the list is returned.
bool SharedRadioParts::analyseUserSetupSetupList()
{
    const bool good = readList(m_listBuffer, m_userSetupList, [](ListReader& reader, auto& entries) {
        const std::optional<uint32_t> id = reader.number(4);
        std::optional<std::string> text = id ? reader.text(listTextCharacters) : std::nullopt;
        if (!text)
            return false;
        entries.push_back({ int(*id), std::move(*text) });
        return true;
    });
    return finishList(good, m_userSetupList, userSetupTexts,
                      [this](const auto& entries) { m_access.setUserSetupList(entries); });
}

bool SharedRadioParts::analyseUserButtonsList()
{
    // A refused list leaves the labels in shared memory as they are, unlike the lists that go
    // through finishList; only m_userButtons is emptied.
    if (!readList(m_listBuffer, m_userButtons, textEntry))
        return false;
    m_access.setUserButtonLabels(m_userButtons);
    LOG(LogLight, "Camera User Button list loaded");
    return true;
}

bool SharedRadioParts::analyseUserSetupDescList()
{
    const bool good = readList(m_listBuffer, m_userSetupDescs, textEntry);
    return finishList(good, m_userSetupDescs, userSetupDescTexts,
                      [this](const auto& entries) { m_access.setUserSetupDescList(entries); });
}

bool SharedRadioParts::analyseLiveCamInfo()
{
    const bool good = readList(m_listBuffer, m_liveCamInfo, [](ListReader& reader, std::vector<std::string>& entries) {
        std::optional<std::string> text = reader.text(listTextCharacters);
        if (!text)
            return false;
        // The tag is expanded after the text has been read, so an entry can grow by up to six
        // characters: "W" becomes "Warning".
        entries.push_back(expandStatusTag(*text));
        return true;
    });
    return finishList(good, m_liveCamInfo, liveCamInfoTexts,
                      [this](const auto& entries) { m_access.setLiveCamInfoList(entries); });
}

bool SharedRadioParts::analyseMonOutList()
{
    const bool good = readList(m_listBuffer, m_monOut, textEntry);
    return finishList(good, m_monOut, monOutTexts,
                      [this](const auto& entries) { m_access.setMonOutList(entries); });
}

// Reads a list whose first byte gives its kind. Returns that kind when the list was stored and -1
// when it was not.
int SharedRadioParts::analyseListX()
{
    constexpr uint8_t extendedExposureIndexKind = 16;
    gen::MemCamera& cam = m_access.camera();
    std::memset(m_extendedFlags, 0, sizeof m_extendedFlags);
    m_listKind = 0;
    // Tells the first call of the entry reader, which takes the kind byte, from the later ones.
    // That call adds no entry and leaves index at 0, so flag bits and entries stay in step.
    bool kindRead = false;
    int index = 0;
    const bool good = readList(m_listBuffer, m_extendedExposureIndexList, [&](ListReader& reader, auto& entries) {
        if (!kindRead) {
            kindRead = true;
            // The optional is used without a test because readList calls the reader only after
            // hasEntry() was true. The same holds for the flags byte below.
            m_listKind = uint8_t(*reader.number(1));
            if (m_listKind != extendedExposureIndexKind) {
                LOG(LogLight, "Extended list of kind %d, %d expected", int(m_listKind), int(extendedExposureIndexKind));
                return false;
            }
            return true;
        }
        const uint8_t flags = uint8_t(*reader.number(1));
        const std::optional<uint32_t> value = reader.number(3);
        std::optional<std::string> text = value ? reader.text(listTextCharacters) : std::nullopt;
        if (!text)
            return false;
        // Entries beyond the flags field have no bit to show.
        if (index < int(sizeof m_extendedFlags * 8)) {
            uint8_t& byte = m_extendedFlags[index / 8];
            const uint8_t bit = uint8_t(1u << (index % 8));
            // Bit 7 of the entry's flags says whether it is enabled. Entry 10 has bit 2 of byte 1.
            byte = (flags & 0x80) ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
            std::memcpy(cam.CamExposureIndexExtListEnabledFlags, m_extendedFlags, sizeof m_extendedFlags);
            post(gen::VarCamExposureIndexExtListEnabledFlagsChanged, 0, 0);
        }
        ++index;
        entries.push_back({ int(*value), std::move(*text) });
        return true;
    });
    // A buffer that passes its check but has no kind byte counts as a failure here, whereas an
    // empty plain list is simply cleared.
    if (!good || !kindRead) {
        m_access.setListSize(0, SharedMemProtocolAccess::ExposureIndexList);
        // The presence flag is cleared along with the size, so that the extended list is not
        // announced while it has no entries.
        setAndPost(cam.CamExposureIndexExtListPresent, event(gen::VarCamExposureIndexExtListPresentChanged), uint8_t(0));
        LOG(LogLight, "%s", extendedFailed);
        return -1;
    }
    m_access.setExtendedExposureIndexList(m_extendedExposureIndexList);
    LOG(LogLight, "Extended Exposure Index list loaded: %d", int(m_extendedExposureIndexList.size()));
    return m_listKind;
}

// Takes a checked text from buffer into a fixed field and reports whether the field was refused,
// unchanged or changed. The buffer is emptied in every case; posting an event is left to the
// caller. filter drops unprintable bytes, and firstByteIsData lets a zero in first place count as
// content.
int SharedRadioParts::readTextField(std::vector<uint8_t>& buffer, char* field, size_t fieldSize, bool filter,
                                    bool firstByteIsData)
{
    if (buffer.size() < 2 || !field || fieldSize < 2) {
        buffer.clear();
        return TextRefused;
    }
    // The CRC runs over the text and its two check bytes together, which leaves a fixed residue
    // when nothing was damaged. The check bytes need not be separated first.
    if (listCrc(0, buffer) != listResidue) {
        buffer.clear();
        return TextRefused;
    }
    // Leaves out the check bytes and takes at most two bytes less than the field holds: 28 for a
    // field of 30.
    const size_t available = std::min(fieldSize - 2, buffer.size() - 2);
    std::string text;
    size_t taken = 0;
    for (size_t i = 0; i < available; ++i) {
        const uint8_t byte = buffer[i];
        // Counts the bytes looked at, including the ending zero and those the filter drops, so it
        // can be larger than the text's length.
        ++taken;
        if (byte == 0 && !(i == 0 && firstByteIsData))
            break;
        if (filter && byte != 0 && !std::isprint(byte)) {
            LOG(DebugMost, "Non printable char received: 0x%02X - %d", unsigned(byte), int(i));
            continue;
        }
        text.push_back(char(byte));
    }
    buffer.clear();
    // Compares addresses, not contents: the shortening applies only when the caller passed the
    // sensor mode field itself. "4K Open Gate" becomes "4K OG".
    if (field == m_access.camera().CamSensorMode) {
        const size_t at = text.find("Open Gate");
        if (at != std::string::npos)
            text.replace(at, 9, "OG");
    }
    // The field as it would hold the text: the text, then zeros.
    std::vector<char> stored(fieldSize, 0);
    // At most fieldSize - 1 characters are copied, so the last byte stays zero and the field is
    // terminated.
    std::copy_n(text.begin(), std::min(text.size(), fieldSize - 1), stored.begin());
    // A lone zero byte gives taken 1 and so does not blank the field. The comparison covers the
    // whole field, so old bytes behind the text also count as a difference.
    if (taken < 2 || std::memcmp(field, stored.data(), fieldSize) == 0)
        return TextUnchanged;
    std::memcpy(field, stored.data(), fieldSize);
    return TextChanged;
}

void SharedRadioParts::readListText(uint32_t eventId, char* field, size_t fieldSize)
{
    // The event is posted only for TextChanged, so a refused or repeated text causes none.
    if (readTextField(m_listBuffer, field, fieldSize, true, false) == TextChanged)
        post(int(eventId), 0, 0);
}

// The names are collected first and stored only once the whole list has passed, so a refused list
// changes neither filter.
bool SharedRadioParts::readFilterNames()
{
    struct FilterName {
        int which;
        gen::FilterType type;
        std::string name;
    };
    std::vector<FilterName> names;
    const bool good = readList(m_listBuffer, names, [](ListReader& reader, std::vector<FilterName>& entries) {
        const std::optional<uint32_t> which = reader.number(1);
        const std::optional<uint32_t> type = which ? reader.number(1) : std::nullopt;
        std::optional<std::string> name = type ? reader.text(listTextCharacters) : std::nullopt;
        if (!name)
            return false;
        entries.push_back({ int(*which), gen::FilterType(*type), std::move(*name) });
        return true;
    });
    if (!good)
        return false;
    gen::MemCamera& cam = m_access.camera();
    for (const FilterName& filter : names) {
        // 1 is the front filter and 2 the rear one; other numbers are ignored. If a filter comes
        // twice, the later entry stays.
        if (filter.which == 1) {
            setAndPost(cam.CamFrontFilterType, event(gen::VarCamFrontFilterTypeChanged), filter.type);
            setAndPost(cam.CamFrontFilterName, event(gen::VarCamFrontFilterNameChanged), filter.name.c_str());
        } else if (filter.which == 2) {
            setAndPost(cam.CamRearFilterType, event(gen::VarCamRearFilterTypeChanged), filter.type);
            setAndPost(cam.CamRearFilterName, event(gen::VarCamRearFilterNameChanged), filter.name.c_str());
        }
    }
    return true;
}

// Entries have no button number: the first pair belongs to the first button, and so on.
bool SharedRadioParts::readUserButtonTexts()
{
    struct ButtonTexts {
        std::string label;
        std::string status;
    };
    std::vector<ButtonTexts> buttons;
    const bool good = readList(m_listBuffer, buttons, [](ListReader& reader, std::vector<ButtonTexts>& entries) {
        std::optional<std::string> label = reader.text(listTextCharacters);
        std::optional<std::string> status = label ? reader.text(listTextCharacters) : std::nullopt;
        if (!status)
            return false;
        entries.push_back({ std::move(*label), std::move(*status) });
        return true;
    });
    if (!good)
        return false;
    gen::MemCamera& cam = m_access.camera();
    // Pairs beyond the last button are dropped. When fewer arrive, the remaining buttons keep
    // their texts.
    const size_t count = std::min(buttons.size(), std::size(cam.CamUserButtons));
    bool changed = false;
    for (size_t i = 0; i < count; ++i) {
        // The |= always evaluates its right side, so each text is stored even after a change was
        // found. A || in its place would skip the rest.
        changed |= storePaddedText(cam.CamUserButtons[i].UbLabel, buttons[i].label);
        changed |= storePaddedText(cam.CamUserButtons[i].UbStatus, buttons[i].status);
    }
    // One event covers all buttons, so it is posted once after the loop and only if some text
    // differed.
    if (changed)
        post(gen::VarCamUserButtonsChanged, 0, 0);
    return true;
}
