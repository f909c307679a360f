// The camera's lists, as the protocols receive them. A list's event goes out with every list
// received; its size variable only when the size changed.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstdio>
#include <iterator>
#include <type_traits>

using namespace protocolaccess;

namespace {

// What setSize needs to treat the lists alike: which size variable to write, its event and the
// most entries the list can hold. The table of these is indexed directly by list kind, so its rows
// must keep the order of the kinds.
struct ListSize {
    int32_t gen::MemCamera::*field;
    uint32_t event;
    int capacity;
};

// Taken from the array's declared type, so the limits follow the block's layout without a second
// number to maintain.
template <typename Array>
constexpr int capacityOf = int(std::extent_v<Array>);

// By list kind.
constexpr ListSize listSizes[] = {
    { &gen::MemCamera::CamSpeedListSize, gen::VarCamSpeedListSizeChanged,
      capacityOf<decltype(gen::MemCamera::CamSpeedList)> },
    { &gen::MemCamera::CamShutterListSize, gen::VarCamShutterListSizeChanged,
      capacityOf<decltype(gen::MemCamera::CamShutterList)> },
    { &gen::MemCamera::CamExposureIndexListSize, gen::VarCamExposureIndexListSizeChanged,
      capacityOf<decltype(gen::MemCamera::CamExposureIndexList)> },
    { &gen::MemCamera::CamNdFilterListSize, gen::VarCamNdFilterListSizeChanged,
      capacityOf<decltype(gen::MemCamera::CamNdFilterList)> },
    { &gen::MemCamera::CamExposureTimeListSize, gen::VarCamExposureTimeListSizeChanged,
      capacityOf<decltype(gen::MemCamera::CamExposureTimeList)> },
};

// The clamp matters for sizes that come straight from a protocol through setListSize: -1 is stored
// as 0, and a size above the capacity as the capacity.
void setSize(SharedMemProtocolAccess& access, const ListSize& list, int size)
{
    setAndPost(access.camera().*list.field, event(list.event), int32_t(listCount(size, list.capacity)));
}

// Fills the entries from the values, at most the list's capacity; returns the count stored.
template <typename Entry, size_t N, typename Value, typename Fill>
int fillList(Entry (&list)[N], std::span<const Value> values, uint32_t listEvent, Fill fill)
{
    // Values beyond the capacity are dropped. Entries past the count keep their old contents, so a
    // reader must go by the size variable and not look for an empty entry.
    const size_t count = std::min(values.size(), N);
    for (size_t i = 0; i < count; ++i)
        fill(list[i], values[i]);
    // Sent after the entries are written but before the caller stores the size, and also for an
    // empty or unchanged list. A reader that depends on the size needs the size event as well.
    post(int(listEvent), 0, 0);
    return int(count);
}

// A list of plain texts, and its size.
template <typename Entry, size_t N>
void setTextList(Entry (&list)[N], int32_t& size, std::span<const std::string> texts, uint32_t listEvent,
                 uint32_t sizeEvent)
{
    // The result of storePaddedText is not needed, as the list event goes out anyway. A text that
    // fills the label leaves no terminating zero, so readers must bound their reads by the field.
    const int count = fillList(list, texts, listEvent, [](Entry& entry, const std::string& text) {
        storePaddedText(entry.CamListTextLabel, text);
    });
    // The count is already at most N, so it needs no clamp like the one in setSize.
    setAndPost(size, event(sizeEvent), int32_t(count));
}

template <size_t N>
void storeNumberText(char (&field)[N], const char* format, auto... values)
{
    // One byte more than the field, so that snprintf's terminating zero does not cost a character:
    // a field of 5 bytes can hold "12800" whole, without a zero.
    char text[N + 1];
    std::snprintf(text, sizeof text, format, values...);
    storePaddedText(field, text);
}

} // namespace

// The scale of the values depends on the kind, and each case converts to what its entry stores.
// fillList writes the entries and posts the list event; the size follows at the end, once for all
// kinds.
void SharedMemProtocolAccess::setCameraList(int kind, std::span<const int> values)
{
    gen::MemCamera& cam = camera();
    int count = 0;
    switch (kind) {
    case SpeedList:
        // Speeds arrive in thousandths: 23976 is stored as 23.976.
        count = fillList(cam.CamSpeedList, values, gen::VarCamSpeedListChanged,
                         [](gen::CamSpeedListStruct& entry, int v) { entry.CamSpeed = float(v) / 1000.0f; });
        break;
    case ShutterList:
        // Shutter values arrive in tenths: 1728 is stored as 172.8.
        count = fillList(cam.CamShutterList, values, gen::VarCamShutterListChanged,
                         [](gen::CamShutterListStruct& entry, int v) { entry.CamShutter = float(v) / 10.0f; });
        break;
    case ExposureIndexList:
        count = fillList(cam.CamExposureIndexList, values, gen::VarCamExposureIndexListChanged,
                         [](gen::CamExposureIndexListStruct& entry, int v) {
                             storeNumberText(entry.CamExposureIndex, "%d", v);
                         });
        break;
    case NdFilterList:
        count = fillList(cam.CamNdFilterList, values, gen::VarCamNdFilterListChanged,
                         [](gen::CamNdFilterListStruct& entry, int v) {
                             // Filter values arrive in tenths and are stored as text: 6 becomes
                             // "0.6", and 0 becomes "-" instead of "0.0".
                             if (v == 0)
                                 storePaddedText(entry.CamNdFilter, "-");
                             else
                                 storeNumberText(entry.CamNdFilter, "%0.1f", double(float(v) / 10.0f));
                         });
        break;
    case ExposureTimeList:
        count = fillList(cam.CamExposureTimeList, values, gen::VarCamExposureTimeListChanged,
                         [](gen::CamExposureTimeListStruct& entry, int v) { entry.CamExposureTime = v; });
        break;
    default:
        LOG(Warn, "Unknown list provided");
        // Leaving here keeps an unknown kind from being used as an index into listSizes; no entry,
        // size or event is touched.
        return;
    }
    setSize(*this, listSizes[kind], count);
}

// Changes the size alone: the entries stay as they are and the list event is not posted.
void SharedMemProtocolAccess::setListSize(int size, int kind)
{
    // No switch filters the kind here, so both ends are checked before it is used as an index.
    if (kind < 0 || kind >= int(std::size(listSizes))) {
        LOG(Warn, "Unknown list provided");
        return;
    }
    setSize(*this, listSizes[kind], size);
}

void SharedMemProtocolAccess::setExtendedExposureIndexList(std::span<const ExposureIndexEntry> entries)
{
    gen::MemCamera& cam = camera();
    // Fills the same entries and size variable as the plain exposure index list, so whichever list
    // is received last replaces the other.
    const int count = fillList(cam.CamExposureIndexList, entries, gen::VarCamExposureIndexListChanged,
                               [](gen::CamExposureIndexListStruct& entry, const ExposureIndexEntry& e) {
                                   // A value of 800 with the label "X" is stored as "800 X".
                                   // Without a label the shorter format avoids a trailing blank.
                                   if (e.label.empty())
                                       storeNumberText(entry.CamExposureIndex, "%d", e.value);
                                   else
                                       storeNumberText(entry.CamExposureIndex, "%d %s", e.value, e.label.c_str());
                               });
    // Set even when the list received is empty.
    setAndPost(cam.CamExposureIndexExtListPresent, event(gen::VarCamExposureIndexExtListPresentChanged), uint8_t(1));
    setAndPost(cam.CamExposureIndexListSize, event(gen::VarCamExposureIndexListSizeChanged), int32_t(count));
}

void SharedMemProtocolAccess::setUserSetupList(std::span<const UserSetupEntry> entries)
{
    gen::MemCamera& cam = camera();
    const int count = fillList(cam.CamUserSetupList, entries, gen::VarCamUserSetupListChanged,
                               [](gen::CamUserSetupListStruct& entry, const UserSetupEntry& e) {
                                   entry.CamUserSetup = e.number;
                                   // Cut at listEntryTextCapacity or at the field's size,
                                   // whichever is smaller; the number beside it is stored whole.
                                   storePaddedText(entry.CamUserSetupLabel, e.label, listEntryTextCapacity);
                               });
    setAndPost(cam.CamUserSetupListSize, event(gen::VarCamUserSetupListSizeChanged), int32_t(count));
}

void SharedMemProtocolAccess::setWhiteBalanceList(std::span<const WhiteBalanceEntry> entries)
{
    gen::MemCamera& cam = camera();
    const int count = fillList(cam.CamWhiteBalanceList, entries, gen::VarCamWhiteBalanceListChanged,
                               [](gen::CamWhiteBalanceListStruct& entry, const WhiteBalanceEntry& e) {
                                   entry.CamWhiteBalance = e.kelvin;
                                   entry.CamWhiteBalanceTint = e.tint;
                                   storePaddedText(entry.CamWhiteBalanceLabel, e.label, listEntryTextCapacity);
                               });
    setAndPost(cam.CamWhiteBalanceListSize, event(gen::VarCamWhiteBalanceListSizeChanged), int32_t(count));
}

void SharedMemProtocolAccess::setFirstWhiteBalanceEntry(int kelvin, float tint)
{
    // Overwrites the first entry in place. Its label and the list's size stay, so with a size of 0
    // the values are stored but the list still counts as empty.
    gen::CamWhiteBalanceListStruct& first = camera().CamWhiteBalanceList[0];
    first.CamWhiteBalance = kelvin;
    first.CamWhiteBalanceTint = tint;
    // Posted without a comparison, so the same values sent again still raise the event.
    post(gen::VarCamWhiteBalanceListChanged, 0, 0);
}

void SharedMemProtocolAccess::setUserSetupDescList(std::span<const std::string> texts)
{
    gen::MemCamera& cam = camera();
    // The size variable is passed by reference into the block, because setTextList compares with
    // it and writes it there.
    setTextList(cam.CamUserSetupDescList, cam.CamUserSetupDescListSize, texts, gen::VarCamUserSetupDescListChanged,
                gen::VarCamUserSetupDescListSizeChanged);
}

void SharedMemProtocolAccess::setLiveCamInfoList(std::span<const std::string> texts)
{
    gen::MemCamera& cam = camera();
    setTextList(cam.CamLiveCamInfoList, cam.CamLiveCamInfoListSize, texts, gen::VarCamLiveCamInfoListChanged,
                gen::VarCamLiveCamInfoListSizeChanged);
}

void SharedMemProtocolAccess::setMonOutList(std::span<const std::string> texts)
{
    gen::MemCamera& cam = camera();
    // An empty span still posts the list event and sets the size to 0, while the old texts remain
    // in the entries.
    setTextList(cam.CamMonOutList, cam.CamMonOutListSize, texts, gen::VarCamMonOutListChanged,
                gen::VarCamMonOutListSizeChanged);
}
