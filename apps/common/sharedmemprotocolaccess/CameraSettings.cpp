// Camera settings the camera reports, and the entries of the camera's lists they select.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "FloatToInt.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstdio>
#include <iterator>

using namespace protocolaccess;

namespace {

// 25.5 has an exact binary form, so the == comparisons with a reported float can match it.
constexpr float ndNotAvailable = 25.5f;

// The first of the list's entries 0..count-1 that matches, selected in the Set variable.
template <typename Entry, size_t N, typename Matches>
int selectEntry(const Entry (&list)[N], int32_t size, int32_t& selection, uint32_t selectionEvent,
                const char* found, Matches matches)
{
    const int count = listCount(size, int(N));
    // A list of one entry or none offers no choice, so the selection is left alone.
    if (count <= 1)
        return 0;
    for (int i = 0; i < count; ++i) {
        if (matches(list[i])) {
            LOG(LogAll, "%s%d", found, i);
            setAndPost(selection, event(selectionEvent), int32_t(i));
            // This return value says that the selection was stored. A return of 0 means that it
            // still holds its former index, not that entry 0 was chosen.
            return SharedMemProtocolAccess::indexSelected;
        }
    }
    return 0;
}

// The number an exposure-index text starts with; 0, with a warning, when it has none.
int exposureIndexOf(std::string_view text)
{
    const std::optional<long long> number = leadingNumber(text);
    if (!number) {
        const std::string shown(text);
        LOG(Warn, "Set exposure index act: No value detected! (%s)", shown.c_str());
        return 0;
    }
    // The number is limited while it is still a long long, so a very long row of digits ends at
    // the int limit and does not wrap round.
    return int(std::clamp<long long>(*number, INT32_MIN, INT32_MAX));
}

} // namespace

// The comparison is exact, so a rate matches only if the list holds the very same float. With
// entries 24, 25 and 30, a report of 25 selects index 1.
int SharedMemProtocolAccess::findSpeedIndex(float framesPerSecond)
{
    gen::MemCamera& cam = camera();
    return selectEntry(cam.CamSpeedList, cam.CamSpeedListSize, cam.CamSpeedSet, gen::VarCamSpeedSetChanged,
                       "Speed index: ",
                       [&](const gen::CamSpeedListStruct& entry) { return entry.CamSpeed == framesPerSecond; });
}

int SharedMemProtocolAccess::findShutterIndex(float shutter)
{
    gen::MemCamera& cam = camera();
    return selectEntry(cam.CamShutterList, cam.CamShutterListSize, cam.CamShutterSet, gen::VarCamShutterSetChanged,
                       "Shutter index: ",
                       [&](const gen::CamShutterListStruct& entry) { return entry.CamShutter == shutter; });
}

int SharedMemProtocolAccess::findExposureTimeIndex(int value)
{
    gen::MemCamera& cam = camera();
    return selectEntry(cam.CamExposureTimeList, cam.CamExposureTimeListSize, cam.CamExposureTimeSet,
                       gen::VarCamExposureTimeSetChanged, "Exposure Time index: ",
                       [&](const gen::CamExposureTimeListStruct& entry) { return entry.CamExposureTime == value; });
}

// The whole field is compared, including the bytes after the text's end. The text passed in must
// therefore be filled up with zeros, and an entry matches only if it is padded the same way.
int SharedMemProtocolAccess::findNdFilterIndex(const char (&text)[listEntryTextCapacity])
{
    gen::MemCamera& cam = camera();
    return selectEntry(cam.CamNdFilterList, cam.CamNdFilterListSize, cam.CamNdFilterSet, gen::VarCamNdFilterSetChanged,
                       "ND Filter index: ", [&](const gen::CamNdFilterListStruct& entry) {
                           return std::memcmp(entry.CamNdFilter, text, sizeof text) == 0;
                       });
}

// "Not found" is reported as a result at or above the clamped count, never as a negative number.
// For the texts 400, 800 and 1600 with minimumCount 1 and start 0, value 800 gives 1 and value 500
// gives 3.
int SharedMemProtocolAccess::findListIndexByValue(std::span<const gen::CamExposureIndexListStruct> list, int count,
                                                  int value, int minimumCount, int start)
{
    // Clamping to the span's size keeps the loop inside the array, whatever count was passed.
    count = std::clamp(count, 0, int(list.size()));
    if (count <= minimumCount)
        return count;
    // start is at or beyond the count here, so a caller that tests for index >= count still reads
    // it as not found.
    if (count <= start)
        return start;
    for (int i = std::max(start, 0); i < count; ++i) {
        const std::string_view text = fieldText(list[i].CamExposureIndex);
        const std::optional<long long> number = leadingNumber(text);
        if (!number) {
            const std::string shown(text);
            LOG(Warn, "Set exposure list index for GUI: No value detected! (%s)", shown.c_str());
            // An entry without a number is passed over, and the search goes on with those behind
            // it.
            continue;
        }
        if (*number == value)
            return i;
    }
    return count;
}

int SharedMemProtocolAccess::findExposureIndexIndex(int value)
{
    gen::MemCamera& cam = camera();
    const int size = listCount(cam.CamExposureIndexListSize, int(std::size(cam.CamExposureIndexList)));
    const int index = findListIndexByValue(cam.CamExposureIndexList, size, value, 1, 0);
    if (index >= size)
        return 0;
    // The search compares leading numbers only, so entries of the extended list that differ just
    // in their label look alike to it. The match is reported, but the selection is not touched.
    if (cam.CamExposureIndexExtListPresent)
        return indexSelected;
    LOG(LogAll, "Exposure Index index: %d", index);
    setAndPost(cam.CamExposureIndexSet, event(gen::VarCamExposureIndexSetChanged), int32_t(index));
    return indexSelected;
}

int SharedMemProtocolAccess::findWhiteBalanceIndex(int kelvin, int tint)
{
    gen::MemCamera& cam = camera();
    const int count = listCount(cam.CamWhiteBalanceListSize, int(std::size(cam.CamWhiteBalanceList)));
    // With the two automatic entries taken off, at least two real ones must remain for a choice,
    // as in the other searches: a list of four is searched at indexes 2 and 3.
    if (count <= 3)
        return 0;
    // The first two entries are the camera's automatic settings, never a reported value.
    for (int i = 2; i < count; ++i) {
        const gen::CamWhiteBalanceListStruct& entry = cam.CamWhiteBalanceList[i];
        // The tint arrives as a whole number, so an entry with a fractional tint cannot match.
        if (entry.CamWhiteBalance == kelvin && entry.CamWhiteBalanceTint == float(tint)) {
            LOG(LogAll, "White Balance index: %d", i);
            setAndPost(cam.CamWhiteBalanceSet, event(gen::VarCamWhiteBalanceSetChanged), int32_t(i));
            return indexSelected;
        }
    }
    return 0;
}

// 0 stands both for an unchanged value and for one without a list entry. A value that came before
// its list is not looked up again when the camera repeats it; findSpeedIndex has to be called once
// the list is filled. The other setters that begin with this comparison work the same way.
int SharedMemProtocolAccess::setSpeedFromCamera(float framesPerSecond)
{
    gen::MemCamera& cam = camera();
    if (cam.CamSpeedAct == framesPerSecond)
        return 0;
    LOG(LogAll, "Speed from camera: %.3ffps", double(framesPerSecond));
    setAndPost(cam.CamSpeedAct, event(gen::VarCamSpeedActChanged), framesPerSecond);
    return findSpeedIndex(framesPerSecond);
}

int SharedMemProtocolAccess::setShutterFromCamera(float shutter)
{
    gen::MemCamera& cam = camera();
    if (cam.CamShutterAct == shutter)
        return 0;
    LOG(LogAll, "Shutter from camera: %.1f", double(shutter));
    setAndPost(cam.CamShutterAct, event(gen::VarCamShutterActChanged), shutter);
    return findShutterIndex(shutter);
}

int SharedMemProtocolAccess::setNdFilterFromCamera(float value)
{
    gen::MemCamera& cam = camera();
    if (cam.CamNdFilterAct == value)
        return 0;
    LOG(LogAll, "Nd filter from camera: %.1f", double(value));
    setAndPost(cam.CamNdFilterAct, event(gen::VarCamNdFilterActChanged), value);

    // The braces fill the buffer with zeros. findNdFilterIndex compares every byte of it, and the
    // three-byte copy of "N/A" gets its terminator from there.
    char text[listEntryTextCapacity] {};
    if (value == 0.0f)
        std::snprintf(text, sizeof text, "-");
    else if (value == ndNotAvailable)
        std::memcpy(text, "N/A", 3);
    else
        std::snprintf(text, sizeof text, "%0.1f", double(value));
    setPaddedText(cam.CamNdFilterActString, event(gen::VarCamNdFilterActStringChanged),
                  std::string_view(text, strnlen(text, sizeof text)));
    // The text is shown, but no entry is looked up for it, so the selection keeps its former
    // index.
    if (value == ndNotAvailable)
        return 0;
    return findNdFilterIndex(text);
}

int SharedMemProtocolAccess::setExposureTimeFromCamera(int value)
{
    gen::MemCamera& cam = camera();
    if (cam.CamExposureTimeAct == value)
        return 0;
    LOG(LogAll, "Exposure time from camera: %d", value);
    setAndPost(cam.CamExposureTimeAct, event(gen::VarCamExposureTimeActChanged), int32_t(value));
    return findExposureTimeIndex(value);
}

int SharedMemProtocolAccess::setExposureIndexFromCamera(int value)
{
    gen::MemCamera& cam = camera();
    // The exposure index is stored only as text, so the number at its start is what gets compared.
    if (exposureIndexOf(fieldText(cam.CamExposureIndexAct)) == value)
        return 0;
    LOG(LogAll, "Exposure index from camera: %d", value);
    // The extended list's texts carry labels the camera names itself; they stay as they are.
    if (!cam.CamExposureIndexExtListPresent) {
        // An unsigned 32-bit number has at most ten digits, so 16 bytes hold it with its
        // terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%u", unsigned(value));
        setAndPost(cam.CamExposureIndexAct, event(gen::VarCamExposureIndexActChanged), text);
    }
    return findExposureIndexIndex(value);
}

int SharedMemProtocolAccess::setWhiteBalanceFromCamera(int kelvin)
{
    gen::MemCamera& cam = camera();
    if (cam.CamWhiteBalanceAct == kelvin)
        return 0;
    LOG(LogAll, "White balance from camera: %d", kelvin);
    setAndPost(cam.CamWhiteBalanceAct, event(gen::VarCamWhiteBalanceActChanged), int32_t(kelvin));
    // An entry needs both kelvin and tint to match, but the two arrive in separate calls, so each
    // call pairs its new half with the stored other half. When both change, the first call may
    // find nothing and the second one completes the pair.
    return findWhiteBalanceIndex(kelvin, Calculations::truncateTo<int>(cam.CamWhiteBalanceTintAct));
}

int SharedMemProtocolAccess::setWhiteBalanceTintFromCamera(float tint)
{
    gen::MemCamera& cam = camera();
    if (cam.CamWhiteBalanceTintAct == tint)
        return 0;
    LOG(LogAll, "White balance tint from camera: %.1f CC", double(tint));
    setAndPost(cam.CamWhiteBalanceTintAct, event(gen::VarCamWhiteBalanceTintActChanged), tint);
    return findWhiteBalanceIndex(cam.CamWhiteBalanceAct, Calculations::truncateTo<int>(tint));
}

void SharedMemProtocolAccess::setTStopPrecision(int precision)
{
    // 0 is ignored and does not overwrite the stored precision.
    if (precision == 0)
        return;
    int32_t& stored = camera().CamTStopPrecision;
    if (stored != precision)
        LOG(LogAll, "T-Stop precision from camera: %d", precision);
    setAndPost(stored, event(gen::VarCamTStopPrecisionChanged), int32_t(precision));
}

// Here the camera names the entry itself, so the selection is set with the extended list too, and
// the entry's full text, label included, becomes the actual value. setExposureIndexFromCamera
// later reads the number back from the start of that text.
int SharedMemProtocolAccess::setExposureIndexIndexFromCamera(int index)
{
    gen::MemCamera& cam = camera();
    const int size = listCount(cam.CamExposureIndexListSize, int(std::size(cam.CamExposureIndexList)));
    // The index comes from the camera: an entry beyond the list's size holds nothing of it.
    if (index < 0 || index >= size) {
        LOG(Warn, "ExposureIndex index from camera: %d beyond the list of %d", index, size);
        return 0;
    }
    LOG(LogLight, "ExposureIndex index from camera: %d", index);
    setAndPost(cam.CamExposureIndexSet, event(gen::VarCamExposureIndexSetChanged), int32_t(index));
    // fieldText gives a view, which promises no terminator at its end. The string copy supplies
    // the one that c_str() needs.
    const std::string entry(fieldText(cam.CamExposureIndexList[index].CamExposureIndex));
    setAndPost(cam.CamExposureIndexAct, event(gen::VarCamExposureIndexActChanged), entry.c_str());
    return indexSelected;
}
