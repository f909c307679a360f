// The lens-table container, clip lines, the list-line items of camera-setting requests, clip
// playback and the optics values.

#include "SharedRadioParts.h"

#include "AccessShared.h"
#include "RadioBytes.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace protocolaccess;
using namespace radioparts;

namespace {

// Ties one table type code to everything analyseLensTables needs once a record has passed its
// check: the missing-mask bit to clear, the event and success text handed to setLensTableRaw, and
// the text logged when that call gives false.
struct LensTableType {
    int type;
    int missingBit;
    uint32_t bufferEvent;
    const char* loaded;
    const char* tooLarge;
};

// Searched by type code, so the order of the rows is free. A type without a row here still has its
// check bytes tested, but is then skipped without counting as a refusal.
constexpr LensTableType lensTableTypes[] = {
    { SharedMemProtocolAccess::FocusMeterRaw, SharedRadioParts::MissingFocusMeter, gen::VarLensTableFocusMeterRawChanged,
      "Metric focus table loaded", "Buffer size to small for metric focus table" },
    { SharedMemProtocolAccess::FocusImperialRaw, SharedRadioParts::MissingFocusImperial,
      gen::VarLensTableFocusImperialRawChanged, "Imperial focus table loaded",
      "Buffer size to small for Imperial focus table" },
    { SharedMemProtocolAccess::IrisRaw, SharedRadioParts::MissingIris, gen::VarLensTableIrisRawChanged,
      "Iris table loaded", "Buffer size to small for Iris table" },
    { SharedMemProtocolAccess::ZoomRaw, SharedRadioParts::MissingZoom, gen::VarLensTableZoomRawChanged,
      "Zoom table loaded", "Buffer size to small for Zoom table" },
    { SharedMemProtocolAccess::DescriptionRaw, SharedRadioParts::MissingDescription,
      gen::VarLensTableDescriptionRawChanged, "Description table loaded", "Buffer size to small for Description table" },
};

// By type code, as the peer's tables name them.
constexpr const char* lensTableNames[] = { "Unknown", "FocusMetric", "FocusImperial", "Iris", "Zoom",
                                           "5",       "6",           "7",             "8",    "Description" };

// For log texts only. The type comes straight from a received byte, so values up to 255 reach this
// and the bound check keeps them inside the name array.
const char* lensTableName(int type)
{
    return type >= 0 && type < int(std::size(lensTableNames)) ? lensTableNames[type] : "Unknown";
}

// Length word, type byte and the two check bytes.
constexpr size_t lensRecordOverhead = 5;

// An item starts with one 16-bit word that holds the list code above and the content length in its
// low five bits. Five bits count to 31, hence the limit on the contents.
constexpr size_t itemHeaderBytes = 2;
constexpr size_t itemMaxLength = 31;

// Starts the item afresh, so a reused vector keeps nothing of its former contents. Word 0x6620
// with a length of 4 gives 0x6624, bytes 66 24. The caller must append exactly the announced
// number of bytes afterwards.
void putHeader(std::vector<uint8_t>& item, unsigned itemWord, size_t length)
{
    item.clear();
    appendBigEndian(item, (itemWord & ~0x1Fu) | unsigned(length & 0x1F), itemHeaderBytes);
}

// Clip-line texts hold at most this many characters before their zero byte.
constexpr size_t clipTextCharacters = 29;
// In the order the texts follow each other in a clip line; parseClipLine uses the same index for
// its targets and for these names.
constexpr const char* clipTextNames[] = { "Name", "Time Code", "Length", "Codec" };

// Indexed by the camera's speed number, slowest reverse to fastest forward without a zero: 0 gives
// -64, 8 gives -1, 9 gives 1 and 17 gives 64.
constexpr int playbackFactors[] = { -64, -32, -24, -16, -15, -8, -4, -2, -1, 1, 2, 4, 8, 15, 16, 24, 32, 64 };

} // namespace

// Both members work on the same blocks. The hooks are taken by value and moved on, so the
// calibration object owns them.
SharedRadioParts::SharedRadioParts(const gen::BlockSet& blocks, ManualCalibration::ExchangeHook exchange,
                                   ManualCalibration::AssignmentHook assignment)
    : m_access(blocks)
    , m_manualCalibration(blocks, std::move(exchange), std::move(assignment))
{
}

// Walks the records one after the other, each led by a big-endian length that counts the whole
// record, its own two bytes included. A failed check sum costs only that record, while a length
// that cannot be followed ends the walk. The buffer is emptied whatever the outcome, so the next
// transfer starts clean.
bool SharedRadioParts::analyseLensTables(int& missingMask)
{
    const std::span<const uint8_t> buffer(m_lensTableBuffer);
    bool refused = false;
    size_t position = 0;
    while (position < buffer.size()) {
        if (buffer.size() - position < 2) {
            LOG(Warn, "Lens table container ends inside a record length");
            break;
        }
        const size_t length = bigEndian(buffer.subspan(position), 2);
        // A zero length ends the container quietly; without this stop the position would never
        // move on.
        if (length == 0)
            break;
        if (length > buffer.size() - position) {
            LOG(Warn, "Lens table record of %zu bytes, %zu received", length, buffer.size() - position);
            break;
        }
        if (length < lensRecordOverhead) {
            // Its own framing cannot be trusted, nor anything after it.
            LOG(Warn, "Lens table record of %zu bytes is shorter than its header", length);
            refused = true;
            break;
        }
        const auto record = buffer.subspan(position, length);
        // Moved on before the checks below, so that each continue lands on the next record.
        position += length;
        const int type = record[2];

        m_lensTableCrc = lensTableCrc(0, record);
        // The sum runs over the record with its check bytes included, so an intact record leaves a
        // fixed residue instead of having to be compared with a stored sum.
        if (m_lensTableCrc != lensTableResidue) {
            LOG(LogLight, "Lens parsing CRC error: %s", lensTableName(type));
            refused = true;
            continue;
        }
        const auto known = std::find_if(std::begin(lensTableTypes), std::end(lensTableTypes),
                                        [type](const LensTableType& entry) { return entry.type == type; });
        if (known == std::end(lensTableTypes)) {
            LOG(LogLight, "Unneeded table loaded");
            continue;
        }
        if (!m_access.setLensTableRaw(record, type, known->bufferEvent, known->loaded))
            LOG(Warn, "%s", known->tooLarge);
        missingMask &= ~known->missingBit;
    }
    m_lensTableBuffer.clear();
    return !refused;
}

// Only when exactly one of the two focus tables is active is there a scale to generate: metric
// alone asks for feet, imperial alone for metres. With both or neither the stored request stays as
// it is.
int SharedRadioParts::checkMissingScale()
{
    gen::MemLens& tables = m_access.lens();
    const bool metric = tables.LensTableFocusMeter.TableActive != 0;
    const bool imperial = tables.LensTableFocusImperial.TableActive != 0;
    if (metric == imperial)
        return 0;
    const gen::LenUnit wanted = metric ? gen::LenUnit::Feet : gen::LenUnit::Meter;
    LOG(LogAll, metric ? "Generate missing feet scale event" : "Generate missing meter scale event");
    const bool changed = tables.GenerateMissingScale != wanted;
    tables.GenerateMissingScale = wanted;
    // Posted even when the request is the same as before; only the return value tells whether it
    // changed.
    post(gen::VarGenerateMissingScaleChanged, 0, 0);
    return changed ? 1 : 0;
}

// Builds the line in a local object and copies it to the list only after all four texts were read,
// so a refused line changes nothing stored.
int SharedRadioParts::parseClipLine(std::span<const uint8_t> bytes, int clipLists)
{
    if (bytes.empty()) {
        LOG(Error, "ClipLine - receive buffer empty!");
        return -1;
    }
    constexpr size_t fixedBytes = 1 + 2 + 3;
    if (bytes.size() < fixedBytes) {
        LOG(Warn, "ClipLine - %zu bytes, shorter than its header", bytes.size());
        return -1;
    }
    const int list = bytes[0];
    // The caller's number of lists can narrow the choice, but never widen it beyond lists 0 and 1.
    if (list >= clipLists || list > 1) {
        LOG(Warn, "ClipLine - clip list %d of %d", list, clipLists);
        return -1;
    }
    const uint32_t word = bigEndian(bytes.subspan(1), 2);
    SharedMemProtocolAccess::ClipLine line;
    // The top bit is the playable flag and the other 15 are the row: 0x8005 is row 5, playable.
    line.row = int(word & 0x7FFF);
    line.playable = (word & 0x8000) != 0;
    // Sent in thousandths of a frame: 24000 becomes 24.0.
    line.framesPerSecond = float(bigEndian(bytes.subspan(3), 3)) / 1000.0f;

    std::string* texts[] = { &line.name, &line.timeCode, &line.length, &line.codec };
    size_t position = fixedBytes;
    for (size_t i = 0; i < std::size(texts); ++i) {
        const auto rest = bytes.subspan(position);
        const auto end = std::find(rest.begin(), rest.end(), uint8_t(0));
        // Also catches a line that stops after an earlier text: the rest is then empty and no zero
        // byte is found.
        if (end == rest.end()) {
            LOG(Warn, "Clip line string not ended! Row: %d - %s", line.row, clipTextNames[i]);
            return -1;
        }
        const size_t characters = size_t(end - rest.begin());
        if (characters > clipTextCharacters) {
            LOG(Warn, "Clip line string too long! Row: %d - %s", line.row, clipTextNames[i]);
            return -1;
        }
        texts[i]->assign(rest.begin(), end);
        // Steps over the zero byte as well, to the first character of the next text.
        position += characters + 1;
    }
    m_access.copyClipLine(list, line);
    return line.row;
}

// Compares whole words, so it needs the item word with its length bits still zero; 0x6624 would
// come out as "Unknown". White balance has two words, and both give the same name.
const char* SharedRadioParts::listName(unsigned itemWord)
{
    switch (itemWord) {
    case 0x6620:
        return "Speed";
    case 0x6640:
        return "Shutter";
    case 0x6660:
        return "Exposure Index";
    case 0x6680:
    case 0x66C0:
        return "White Balance";
    case 0x66A0:
        return "Exposure Time";
    case 0x66E0:
        return "User Setup";
    default:
        return "Unknown";
    }
}

// Uses the custom value up: it is set to zero in the caller's variable once it is in the item.
void SharedRadioParts::makeValueItem(std::vector<uint8_t>& item, unsigned itemWord, uint32_t& customValue,
                                     int byteCount)
{
    const size_t n = size_t(std::clamp(byteCount, 0, 4));
    putHeader(item, itemWord, n);
    appendBigEndian(item, customValue, n);
    customValue = 0;
}

// Sends the value stored at the index, not the index. A refused index leaves the item empty,
// without even a header.
void SharedRadioParts::makeListLineItem(std::vector<uint8_t>& item, unsigned itemWord, std::span<const uint32_t> list,
                                        int index, int byteCount)
{
    if (index < 0 || size_t(index) >= list.size()) {
        LOG(Warn, "Selected list line out of range: %s list", listName(itemWord));
        item.clear();
        return;
    }
    const size_t n = size_t(std::clamp(byteCount, 0, 4));
    putHeader(item, itemWord, n);
    appendBigEndian(item, list[size_t(index)], n);
}

// Unlike makeListLineItem this sends the index itself, so the list's size is enough and its values
// are not needed.
void SharedRadioParts::makeExposureIndexItem(std::vector<uint8_t>& item, unsigned itemWord, int listSize, int index,
                                             int byteCount)
{
    if (index < 0 || index >= listSize) {
        LOG(Warn, "Selected list line out of range: %s list", listName(itemWord));
        item.clear();
        return;
    }
    const size_t n = size_t(std::clamp(byteCount, 0, 4));
    putHeader(item, itemWord, n + 1);
    appendBigEndian(item, uint32_t(index), n);
    if (n == 3)
        item.push_back(1);
    LOG(LogLight, "Exposure Index Index set to: %d", index);
}

// Builds the complete line on every call and cuts the next piece out of it at the remembered read
// position. There is one position for all text lists, so the pieces of one line have to be fetched
// in succession before another line is asked for.
void SharedRadioParts::makeTextLineItem(std::vector<uint8_t>& item, unsigned itemWord, TextLineList list, int index)
{
    std::vector<uint8_t> line;
    // Stays null when the index is off the chosen list, which is what the refusal below tests.
    const std::string* text = nullptr;
    if (list == UserSetups) {
        if (index >= 0 && size_t(index) < m_userSetupList.size())
            text = &m_userSetupList[size_t(index)].label;
    } else if (index >= 0 && size_t(index) < m_whiteBalanceList.size()) {
        const auto& entry = m_whiteBalanceList[size_t(index)];
        appendBigEndian(line, uint32_t(entry.kelvin), 2);
        // Scaled to a whole number by the camera's divisor and kept in two's complement: a tint of
        // -1.5 with divisor 10 becomes -15, or 0xFFFFFFF1. The first white balance form has one
        // byte for it, the second two.
        const auto tint = uint32_t(int32_t(std::lround(entry.tint * float(m_tintDivisor))));
        appendBigEndian(line, tint, list == WhiteBalanceI ? 1 : 2);
        text = &entry.label;
    }
    if (!text) {
        LOG(Warn, "Selected list line out of range: %s list", listName(itemWord));
        item.clear();
        return;
    }
    line.insert(line.end(), text->begin(), text->end());
    line.push_back(0);

    // The line may be shorter than the one the position was left by; the limit keeps the copy
    // inside it.
    const size_t from = std::min(size_t(m_textLineReadPosition), line.size());
    const size_t piece = std::min(itemMaxLength, line.size() - from);
    putHeader(item, itemWord, piece);
    item.insert(item.end(), line.begin() + long(from), line.begin() + long(from + piece));
    // A line of 41 bytes with its zero byte goes out as 31 and then 10, after which the position
    // is back at 0. A line of exactly 31 bytes needs one call.
    m_textLineReadPosition = from + piece < line.size() ? int(from + piece) : 0;
}

// Zero and negative divisors become 1, since a zero would wipe out every tint it multiplies.
void SharedRadioParts::setTintDivisor(int divisor)
{
    m_tintDivisor = divisor > 0 ? divisor : 1;
}

// A speed number off the table plays at factor 1.
int SharedRadioParts::playbackSpeedFactor(int speed)
{
    return speed >= 0 && speed < int(std::size(playbackFactors)) ? playbackFactors[speed] : 1;
}

// Stopping also puts the playback speed back to normal; starting leaves the speed as it was set.
void SharedRadioParts::setClipPlayStatus(bool playing)
{
    gen::MemCamera& cam = m_access.camera();
    setAndPost(cam.CamClipPlayStatus, event(gen::VarCamClipPlayStatusChanged), flag(playing));
    if (!playing)
        setAndPost(cam.CamClipPlaybackSpeed, event(gen::VarCamClipPlaybackSpeedChanged), gen::PlaybackSpeed::normal);
}

void SharedRadioParts::setClipProgress(uint8_t progress)
{
    gen::MemCamera& cam = m_access.camera();
    setAndPost(cam.CamClipListProgress, event(gen::VarCamClipListProgressChanged), int32_t(progress));
    // The end of the clip resets the speed too, without waiting for the play status to change.
    if (progress >= 100)
        setAndPost(cam.CamClipPlaybackSpeed, event(gen::VarCamClipPlaybackSpeedChanged), gen::PlaybackSpeed::normal);
}

// Meant to be called repeatedly, as each call counts one step. While the camera plays, the count
// is held at 3; after it stops, three more calls give true, and the fourth clears the progress and
// gives false.
bool SharedRadioParts::checkClipStopPending()
{
    gen::MemCamera& cam = m_access.camera();
    if (cam.CamClipPlayStatus) {
        m_clipStopCountdown = 3;
        return true;
    }
    if (m_clipStopCountdown > 0) {
        --m_clipStopCountdown;
        return true;
    }
    setAndPost(cam.CamClipListProgress, event(gen::VarCamClipListProgressChanged), int32_t(0));
    return false;
}

// Both values are taken or neither: a payload under 8 bytes is refused before anything is stored,
// and bytes beyond the eighth are ignored.
void SharedRadioParts::takeOpticsValues(std::span<const uint8_t> payload)
{
    if (payload.size() < 8) {
        LOG(Warn, "Optics values: %zu bytes, 8 needed", payload.size());
        return;
    }
    gen::MemDynamic& dyn = m_access.dynamic();
    setAndPost(dyn.AxialEffFocalLength, event(gen::VarAxialEffFocalLengthChanged), int32_t(bigEndian(payload, 4)));
    setAndPost(dyn.EntrancePupil, event(gen::VarEntrancePupilChanged), int32_t(bigEndian(payload.subspan(4), 4)));
}
