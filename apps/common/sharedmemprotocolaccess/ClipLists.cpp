// The camera's two clip lists: lines as the protocols receive them, the list information and
// the clip the camera plays.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cstring>
#include <optional>

using namespace protocolaccess;

namespace {

// Gathers one list's fields and events so that the same code serves both lists. The members are
// references into shared memory, so writing through even a const ClipList changes the camera
// block. decltype keeps the array lengths, which the sizeof in clearClipLists() depends on.
struct ClipList {
    decltype(gen::MemCamera::CamClipList0MediumName)& mediumName;
    int32_t& size;
    decltype(gen::MemCamera::CamClipList0EnabledFlags)& flags;
    decltype(gen::MemCamera::CamClipList0)& items;
    uint32_t mediumNameEvent;
    uint32_t sizeEvent;
    uint32_t flagsEvent;
    uint32_t itemsEvent;
};

// List 0 or 1; null for any other number.
std::optional<ClipList> clipList(SharedMemProtocolAccess& access, int list)
{
    gen::MemCamera& cam = access.camera();
    if (list == 0)
        return ClipList { cam.CamClipList0MediumName, cam.CamClipList0Size, cam.CamClipList0EnabledFlags,
                          cam.CamClipList0, gen::VarCamClipList0MediumNameChanged, gen::VarCamClipList0SizeChanged,
                          gen::VarCamClipList0EnabledFlagsChanged, gen::VarCamClipList0Changed };
    if (list == 1)
        return ClipList { cam.CamClipList1MediumName, cam.CamClipList1Size, cam.CamClipList1EnabledFlags,
                          cam.CamClipList1, gen::VarCamClipList1MediumNameChanged, gen::VarCamClipList1SizeChanged,
                          gen::VarCamClipList1EnabledFlagsChanged, gen::VarCamClipList1Changed };
    return std::nullopt;
}

// Needs a row from 0 to clipListRows - 1, which copyClipLine() checks before the call; there is no
// check here.
void storeClipLine(const ClipList& list, const SharedMemProtocolAccess::ClipLine& line)
{
    // Eight rows share a byte, lowest bit first: row 13 lies in byte 1 under mask 0x20. The other
    // seven rows keep their bits.
    uint8_t& flags = list.flags[line.row / 8];
    const uint8_t bit = uint8_t(1u << (line.row & 7));
    flags = line.playable ? uint8_t(flags | bit) : uint8_t(flags & ~bit);

    // The row is built from zero and assigned whole, so nothing of the clip that stood there
    // before remains. Its playable mark repeats the flag bit set above, and the two have to agree.
    gen::CamClipListItemStruct item {};
    item.CamClipPlayable = flag(line.playable);
    item.CamClipFramerate = line.framesPerSecond;
    storePaddedText(item.CamClipName, line.name);
    storePaddedText(item.CamClipTimeCode, line.timeCode);
    storePaddedText(item.CamClipLength, line.length);
    storePaddedText(item.CamClipCodec, line.codec);
    list.items[line.row] = item;
}

} // namespace

// Stores one received line and posts the list and its flags. The memory is written directly, so
// these posts are what tells readers of the change.
void SharedMemProtocolAccess::copyClipLine(int list, const ClipLine& line)
{
    const std::optional<ClipList> target = clipList(*this, list);
    if (!target)
        return;
    if (list == 0)
        LOG(DebugLight, "Copy clip %d", line.row);
    if (line.row < 0 || line.row >= clipListRows) {
        LOG_REPEATED_ALIKE(m_clipRowRefusals, Warn, "ClipList row number %d > %d", line.row, clipListRows);
    } else {
        LOG_REPEATED_SETTLED(m_clipRowRefusals);
        storeClipLine(*target, line);
    }
    post(int(target->itemsEvent), 0, 0);
    post(int(target->flagsEvent), 0, 0);
}

void SharedMemProtocolAccess::setClipListInfo(int list, int size, std::string_view mediumName)
{
    const std::optional<ClipList> target = clipList(*this, list);
    if (!target)
        return;
    // A string_view need not end in a zero, which c_str() below requires, hence the copy.
    const std::string name(mediumName);
    setAndPost(target->mediumName, event(target->mediumNameEvent), name.c_str());
    // The size is the camera's own count and is not limited to clipListRows, so it must not be
    // used alone as a bound for the rows.
    setAndPost(target->size, event(target->sizeEvent), int32_t(size));
    LOG(LogAll, "ClipList %d - actual list quantity: %d", list, size);
}

// Each report sets the progress to 0 and the speed to normal, even when it names the clip already
// active. The log compares with the old clip number and so comes before the store.
void SharedMemProtocolAccess::setClipActFromCamera(int clip)
{
    gen::MemCamera& cam = camera();
    if (clip != cam.CamClipListClipAct)
        LOG(LogAll, "Playback mode, cliplist (%d) clip act: %d", int(cam.CamClipListAct), clip);
    setAndPost(cam.CamClipListClipAct, event(gen::VarCamClipListClipActChanged), int32_t(clip));
    // The clip number is taken within the list now active. If CamClipListAct is neither 0 nor 1,
    // the last-clip and playable marks stay as they were.
    updateClipFlags(cam.CamClipListAct, clip);
    setAndPost(cam.CamClipListProgress, event(gen::VarCamClipListProgressChanged), int32_t(0));
    setAndPost(cam.CamClipPlaybackSpeed, event(gen::VarCamClipPlaybackSpeedChanged), gen::PlaybackSpeed::normal);
}

void SharedMemProtocolAccess::updateClipFlags(int list, int index)
{
    const std::optional<ClipList> target = clipList(*this, list);
    if (!target)
        return;
    gen::MemCamera& cam = camera();
    // In a list of 12 the last clip has index 11. The sum is made in 64 bits because adding 1 to
    // the largest int would overflow.
    setAndPost(cam.CamClipListLastClip, event(gen::VarCamClipListLastClipChanged),
               flag(int64_t(target->size) == int64_t(index) + 1));
    // The camera's clip number indexes our list only where the list has a row for it.
    const bool playable = index >= 0 && index < clipListRows && target->items[index].CamClipPlayable != 0;
    setAndPost(cam.CamClipListPlayable, event(gen::VarCamClipListPlayableChanged), flag(playable));
}

void SharedMemProtocolAccess::clearClipLists()
{
    setAndPost(camera().CamClipListNumber, event(gen::VarCamClipListNumberChanged), int32_t(0));
    for (int list : { 0, 1 }) {
        // Dereferencing without a test is allowed because clipList() gives a value for both 0 and
        // 1.
        const ClipList target = *clipList(*this, list);
        setAndPost(target.mediumName, event(target.mediumNameEvent), "");
        setAndPost(target.size, event(target.sizeEvent), int32_t(0));
        // The member is a reference to the array, so sizeof covers the whole array and not a
        // pointer. memset posts nothing, so the event follows by hand.
        std::memset(target.flags, 0, sizeof target.flags);
        post(int(target.flagsEvent), 0, 0);
        std::memset(target.items, 0, sizeof target.items);
        post(int(target.itemsEvent), 0, 0);
    }
}

// A negative CamClipListClipSet counts as no clip being asked for, so there is nothing to wait for
// and the answer is true.
bool SharedMemProtocolAccess::isClipSetCurrent()
{
    const gen::MemCamera& cam = camera();
    return cam.CamClipListClipSet < 0 || cam.CamClipListClipSet == cam.CamClipListClipAct;
}
