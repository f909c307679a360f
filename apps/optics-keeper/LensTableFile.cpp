/*
 * Parses the bytes of a lens file into its last record of each kind, its scale classes and its
 * focus offsets, and turns records back into file bytes. load reads the file and hands it to
 * loadImage, which walks the chunks with a Reader and gives each payload to the method for its
 * type. Two copies of the data live side by side: m_bytes stays exactly as loaded, while m_records
 * holds the separated records, which loading and selectScaleClass may alter. image and write build
 * a new file from m_records; withRecords instead splices records into a copy of m_bytes, using the
 * places noted during the load. A load therefore has to come before anything else gives a result.
 */
#include "LensTableFile.h"

#include "AtomicFile.h"
#include "Crc.h"
#include "FloatToInt.h"
#include "Log.h"
#include "RecordBytes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string_view>

namespace {

// Length (2 bytes), type, version, axis, maximum (2), minimum (2) and three more head bytes: the
// first tag of a table record is at index 12.
constexpr size_t scaleHeadSize = 12;
// Length, type, version and CRC.
constexpr size_t minimumRecordLength = 6;
constexpr uint8_t boundTag = 0xF0;

// The order of the records in a written file.
constexpr LensTableFile::RecordType writeOrder[] = {
    LensTableFile::Description,
    LensTableFile::FocusImperial,
    LensTableFile::FocusMetric,
    LensTableFile::Iris,
    LensTableFile::Zoom,
};

} // namespace

// The file's bytes with a cursor that, like a stream, never reads past the end: a read that
// does not fit fails and leaves the cursor where it was.
class LensTableFile::Reader {
public:
    // Only a reference is kept, so the vector must outlive the reader and must not change size
    // meanwhile.
    explicit Reader(const std::vector<uint8_t>& bytes)
        : m_bytes(bytes)
    {
    }

    size_t position() const { return m_position; }
    // Cannot wrap: the reads check their size first and seek refuses a place past the end, so
    // m_position is at most the size.
    size_t remaining() const { return m_bytes.size() - m_position; }
    bool word(uint32_t& value)
    {
        if (remaining() < 4)
            return false;
        value = recordbytes::littleEndian32(m_bytes.data() + m_position);
        m_position += 4;
        return true;
    }
    bool byte(uint8_t& value)
    {
        if (remaining() < 1)
            return false;
        value = m_bytes[m_position++];
        return true;
    }
    // The two bytes at the cursor, low byte first.
    bool pair(uint16_t& value)
    {
        if (remaining() < 2)
            return false;
        value = uint16_t(m_bytes[m_position] | m_bytes[m_position + 1] << 8);
        m_position += 2;
        return true;
    }
    // Also true with nothing left, so a file that ends exactly here does not count as cut short.
    bool restIsZero() const
    {
        return std::all_of(m_bytes.begin() + std::ptrdiff_t(m_position), m_bytes.end(), [](uint8_t b) { return b == 0; });
    }
    bool seek(uint64_t position)
    {
        // The end itself is a valid place, since the last chunk may close with the file. The
        // comparison is done in 64 bits, before the cast could narrow the value.
        if (position > m_bytes.size())
            return false;
        m_position = size_t(position);
        return true;
    }

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_position { 0 };
};

std::string withoutLensExtension(std::string name)
{
    const std::string_view extension = gen::paths::lensTableExtension;
    const auto lower = [](char c) { return char(std::tolower(static_cast<unsigned char>(c))); };
    // Only the characters of the name are lowered, so the extension constant has to be in lower
    // case to match. One extension at most is removed, and a name that is nothing but the
    // extension becomes empty.
    if (name.size() >= extension.size()
        && std::equal(extension.begin(), extension.end(), name.end() - std::ptrdiff_t(extension.size()),
                      [&](char a, char b) { return a == lower(b); }))
        name.resize(name.size() - extension.size());
    return name;
}

LensTableFile::LensTableFile(std::string path, RandomSource random)
    : m_path(std::move(path))
    , m_random(random ? std::move(random) : RandomSource([] { return std::rand(); }))
{
}

// Gives the index shared by m_records, m_placed and the flags in keepRecord, so a change of order
// has to be made in all of them. An unknown type gives 5, one past the last slot, which callers
// detect by comparing with m_records.size().
size_t LensTableFile::slotOf(uint8_t type)
{
    switch (type) {
    case Description:
        return 0;
    case FocusMetric:
        return 1;
    case FocusImperial:
        return 2;
    case Iris:
        return 3;
    case Zoom:
        return 4;
    default:
        return 5;
    }
}

const std::vector<uint8_t>& LensTableFile::record(RecordType type) const
{
    // The method returns a reference, so the empty answer needs an object that outlives the call.
    static const std::vector<uint8_t> none;
    const size_t slot = slotOf(type);
    return slot < m_records.size() ? m_records[slot] : none;
}

uint32_t LensTableFile::randomWord(const RandomSource& random)
{
    uint32_t value = 0;
    // The shift binds before the xor. Random numbers 1, 2, 3, 4 give 0x01020304; numbers wider
    // than a byte also mix into the bytes above.
    for (int step = 0; step < 4; ++step)
        value = value << 8 ^ uint32_t(random());
    return value;
}

bool LensTableFile::readFile(std::vector<uint8_t>& bytes) const
{
    // Not blocking on a FIFO, and only a regular file counts as a lens file.
    std::string text;
    // With Oversize::Cut an EFBIG still leaves usable bytes in text, so it is logged and the load
    // goes on; any other error ends it.
    const int error = readRegularFile(m_path, maxFileSize, text, Oversize::Cut);
    if (error == EFBIG)
        LOG(Warn, "Lens file %s is larger than %zu bytes, the rest is not read", m_path.c_str(), maxFileSize);
    else if (error != 0)
        return false;
    bytes.assign(text.begin(), text.end());
    return true;
}

bool LensTableFile::load()
{
    std::vector<uint8_t> bytes;
    if (!readFile(bytes)) {
        clear();
        m_errorText = "E: File does not exist.";
        return false;
    }
    return loadImage(bytes);
}

void LensTableFile::clear()
{
    m_errorText.clear();
    m_cutShort = false;
    m_present = 0;
    for (auto& record : m_records)
        record.clear();
    m_placed = {};
    m_recordChunks.clear();
    m_bytes.clear();
    m_metricOffsets.clear();
    m_imperialOffsets.clear();
    m_scaleClasses.clear();
    m_currentScaleClass = {};
}

bool LensTableFile::loadImage(const std::vector<uint8_t>& bytes)
{
    // Comes before the first check, so a load that fails leaves no records of the earlier file
    // behind.
    clear();
    m_bytes = bytes;

    Reader in(bytes);
    uint32_t word = 0;
    if (!in.word(word) || (word != fileWord && word != alternateFileWord)) {
        m_errorText = "E: Invalid file: No header found.";
        return false;
    }
    uint32_t reserved = 0;
    uint32_t size = 0;
    // A file may end where a chunk would begin, also inside a closing size word of zeros; a
    // size word cut short that is not zero announced a chunk the file lost.
    if (!in.word(reserved) || !in.word(size)) {
        m_cutShort = !in.restIsZero();
        return true;
    }
    // A size of zero closes the chunk list; whatever follows it is not looked at.
    while (size != 0) {
        uint32_t type = 0;
        uint32_t check = 0;
        if (!in.word(type) || !in.word(reserved) || !in.word(check)) {
            m_cutShort = true;
            return true;
        }
        // The 16 header bytes are read by now, so payload - 16 is the place of the size word,
        // which withRecords later patches.
        const size_t payload = in.position();
        switch (type) {
        case 1:
            m_recordChunks.push_back(payload - 16);
            if (!readRecords(in, size, payload - 16))
                return false;
            break;
        case 2:
        case 3:
            readScaleClasses(in, size);
            break;
        case 4:
            readOffsets(in, size, m_metricOffsets);
            break;
        case 5:
            readOffsets(in, size, m_imperialOffsets);
            break;
        default:
            break;
        }
        // A payload the file ends in gave what it holds: the records chunk tells a record it
        // cut (readRecords), a class or offset chunk skips what does not fill an entry.
        if (!in.seek(uint64_t(payload) + size))
            return true;
        // A failed read leaves the cursor in place, so restIsZero sees the one to three bytes that
        // are there.
        if (!in.word(size)) {
            m_cutShort = m_cutShort || !in.restIsZero();
            return true;
        }
    }
    return true;
}

// Splits a records chunk byte by byte, bounded both by the chunk (left) and by the file (in). When
// the loop ends with left above zero, the file ran out before the chunk did. Returns false only
// for a missing magic word.
bool LensTableFile::readRecords(Reader& in, uint64_t size, size_t chunk)
{
    uint32_t magic = 0;
    if (!in.word(magic) || magic != recordsMagic) {
        m_errorText = "E: Invalid file: Magic number missing.";
        return false;
    }
    // The magic word counts in the chunk's size; a size below 4 leaves no records rather than
    // wrapping.
    uint64_t left = size > 4 ? size - 4 : 0;
    std::vector<uint8_t> record;
    uint32_t length = 0;
    uint8_t type = 0;
    uint8_t byte = 0;
    size_t start = 0;
    while (left > 0 && in.byte(byte)) {
        --left;
        const size_t at = record.size();
        record.push_back(byte);
        if (at == 0) {
            start = in.position() - 1;
            m_lensIndex = 0;
        } else if (at == 1) {
            // The length is big-endian, unlike the chunk words, and counts itself and the CRC but
            // no padding. Closing zeros read as length 0, thus 65536: they collect as one record
            // that does not complete and is dropped.
            length = uint32_t(record[0] << 8 | record[1]);
            // Lengths below the framing itself wrap, so such a record runs past the chunk.
            if (length < 3)
                length += 65536;
        } else if (at == 2) {
            type = byte;
        }
        if (type == Description) {
            if (at == 4)
                m_lensIndex |= uint32_t(byte) << 16;
            else if (at == 5)
                m_lensIndex |= uint32_t(byte) << 8;
            else if (at == 7) {
                // An index of zero in bytes 4 and 5 is replaced by a random one, and only in this
                // copy: m_bytes keeps the zeros. keepRecord then computes the CRC over the changed
                // bytes.
                if (m_lensIndex == 0) {
                    m_lensIndex = randomWord(m_random) & 0x00FFFF00;
                    record[4] = uint8_t(m_lensIndex >> 16);
                    record[5] = uint8_t(m_lensIndex >> 8);
                }
                m_lensIndex |= byte;
            }
        }
        if (length != 0 && record.size() == length) {
            // The CRC of a record shorter than its framing would overwrite its length or type
            // and corrupt the file written from it; such a record holds nothing anyway.
            if (length >= minimumRecordLength)
                keepRecord(type, record, start, chunk);
            // Padding belongs to the chunk and must be consumed here, or its zeros would be taken
            // for the next length. A record of 22 bytes is followed by 2 of them.
            for (size_t pad = recordbytes::paddingOf(length); pad > 0 && left > 0 && in.byte(byte); --pad)
                --left;
            record.clear();
            length = 0;
            type = 0;
        }
    }
    // What is left in record is an incomplete record. Where the file ends before the chunk
    // does, a record was cut unless these are zeros: padding or the closing zeros a writer
    // appends, which a copy tool may drop.
    if (left > 0 && std::any_of(record.begin(), record.end(), [](uint8_t b) { return b != 0; }))
        m_cutShort = true;
    return true;
}

// Needs a record of at least minimumRecordLength bytes. The CRC covers everything before it, the
// length field included, and is stored high byte first.
void LensTableFile::keepRecord(uint8_t type, std::vector<uint8_t>& record, size_t offset, size_t chunk)
{
    // A stored CRC is not trusted (other tools write wrong ones), but a mismatch is logged
    // so that a damaged file shows.
    const size_t crcAt = record.size() - 2;
    const uint16_t crc = recordCrc16(record.data(), crcAt);
    const uint16_t stored = recordbytes::bigEndian16(record.data() + crcAt);
    if (stored != crc)
        LOG(Warn, "Lens file %s: record of type %u has the CRC %04X instead of %04X", m_path.c_str(), unsigned(type),
            unsigned(stored), unsigned(crc));
    record[crcAt] = uint8_t(crc >> 8);
    record[crcAt + 1] = uint8_t(crc);

    // Records of unknown type are dropped here but stay in m_bytes. A later record of a known type
    // replaces the earlier one together with its placement.
    const size_t slot = slotOf(type);
    if (slot >= m_records.size())
        return;
    m_records[slot] = record;
    m_placed[slot] = { offset, chunk, record.size() };
    // In the order of slotOf, not in the order of the flag values.
    static constexpr uint16_t flags[]
        = { DescriptionPresent, FocusMetricPresent, FocusImperialPresent, IrisPresent, ZoomPresent };
    m_present |= flags[slot];
}

// Each entry takes 4 bytes: two name characters and a signed factor in 1/16384, low byte first.
// 0x2000 gives 0.5 and 0xC000 gives -1.0. A zero first character makes the name empty.
void LensTableFile::readScaleClasses(Reader& in, uint64_t size)
{
    for (uint64_t entry = 0; entry < size / 4; ++entry) {
        uint8_t first = 0;
        uint8_t second = 0;
        uint16_t factor = 0;
        if (!in.byte(first) || !in.byte(second) || !in.pair(factor))
            return;
        ScaleClass scaleClass;
        if (first != 0) {
            scaleClass.name += char(first);
            if (second != 0)
                scaleClass.name += char(second);
        }
        scaleClass.factor = double(int16_t(factor)) / 16384.0;
        // A factor of zero shifts nothing, so this class describes the records as loaded. It must
        // be copied before the move below; of several such classes the last one stays.
        if (scaleClass.factor == 0.0)
            m_currentScaleClass = scaleClass;
        m_scaleClasses.push_back(std::move(scaleClass));
    }
}

void LensTableFile::readOffsets(Reader& in, uint64_t size, std::vector<uint16_t>& offsets)
{
    uint16_t offset = 0;
    for (uint64_t read = 0; read < size && in.pair(offset); read += 2)
        offsets.push_back(offset);
}

bool LensTableFile::scaleClassNames(std::vector<std::string>& names) const
{
    for (const ScaleClass& scaleClass : m_scaleClasses)
        names.push_back(scaleClass.name);
    return !m_scaleClasses.empty();
}

bool LensTableFile::selectScaleClass(const std::string& name)
{
    const auto found = std::find_if(m_scaleClasses.begin(), m_scaleClasses.end(),
        [&](const ScaleClass& scaleClass) { return scaleClass.name == name; });
    if (found == m_scaleClasses.end())
        return false;
    // Set before the calls below because applyScaleClass takes its factor from here. Of classes
    // with the same name the first is used. Only m_records changes, not m_bytes.
    m_currentScaleClass = *found;
    if (m_present & FocusMetricPresent)
        applyScaleClass(m_records[slotOf(FocusMetric)], m_metricOffsets);
    if (m_present & FocusImperialPresent)
        applyScaleClass(m_records[slotOf(FocusImperial)], m_imperialOffsets);
    return true;
}

// Shifts the encoder values of a focus record in place and renews its CRC. Expects a kept record,
// whose minimum length keeps crcAt from wrapping; one too short for any tag only gets its CRC
// again.
void LensTableFile::applyScaleClass(std::vector<uint8_t>& record, const std::vector<uint16_t>& offsets)
{
    const double factor = m_currentScaleClass.factor;
    const size_t crcAt = record.size() - 2;
    // The tag at i has its value in i + 1 and i + 2, before the CRC.
    auto nextTag = [&](size_t i) {
        // Bytes below 0xF0 are packed text. A value byte may be 0xF0 or more itself, so callers
        // step over tag and value (i + 3) before searching again.
        while (i < crcAt && record[i] < 0xF0)
            ++i;
        return i;
    };
    auto hasValue = [&](size_t i) { return i + 3 <= crcAt; };

    size_t i = nextTag(scaleHeadSize);
    // The opening bound is the fixed point: it supplies the base and is not shifted.
    if (hasValue(i) && record[i] == boundTag) {
        m_baseValue = recordbytes::bigEndian16(record.data() + i + 1);
        i += 3;
    }
    size_t adjusted = 0;
    bool lastBeforeCrc = false;
    int32_t offsetStep = 0;
    for (i = nextTag(i); hasValue(i); i = nextTag(i + 3)) {
        const uint16_t value = recordbytes::bigEndian16(record.data() + i + 1);
        int32_t change;
        if (offsets.empty()) {
            // Without offsets a value moves in proportion to its distance from the base. Base
            // 1000, value 3000 and factor 0.25 give 500.5, cut to 500, so the new value is 3500.
            change = Calculations::truncateTo<int32_t, double>(0.5 + (int32_t(value) - m_baseValue) * factor);
        } else {
            // An offset of 100 with factor 0.5 gives 25.5, cut to 25. Once the offsets run out the
            // last step is used again, which moves the closing bound along with the last mark.
            if (adjusted < offsets.size())
                offsetStep = Calculations::truncateTo<int32_t, double>(0.5 + offsets[adjusted] * factor * 0.5);
            change = offsetStep;
        }
        // Unsigned sums make negative changes work: 100 with a change of -30 becomes 70. A result
        // outside 16 bits wraps.
        const uint16_t shifted = uint16_t(uint32_t(value) + uint32_t(change));
        record[i + 1] = uint8_t(shifted >> 8);
        record[i + 2] = uint8_t(shifted);
        ++adjusted;
        lastBeforeCrc = i + 3 == crcAt;
    }
    // The closing bound has no offset of its own, so it is left out of the count. A mismatch is
    // only reported; the values are already shifted.
    const size_t steps = adjusted - (lastBeforeCrc ? 1 : 0);
    if (!offsets.empty() && steps != offsets.size())
        std::printf("Offset size(%zu) does not equal table size(%zu)!\n", offsets.size(), steps);

    const uint16_t crc = recordCrc16(record.data(), crcAt);
    record[crcAt] = uint8_t(crc >> 8);
    record[crcAt + 1] = uint8_t(crc);
}

std::vector<uint8_t> LensTableFile::image() const
{
    // Starts with the 4 bytes of the magic word. With a single record of 22 bytes the size is 4 +
    // 24 = 28 and the check 0xFFFFFFE3.
    uint32_t size = 4;
    for (const RecordType type : writeOrder)
        size += uint32_t(record(type).size() + recordbytes::paddingOf(record(type).size()));
    std::vector<uint8_t> bytes;
    for (const uint32_t word : { fileWord, 0u, size, 1u, 0u, ~size, recordsMagic })
        recordbytes::appendLittleEndian32(bytes, word);
    for (const RecordType type : writeOrder) {
        bytes.insert(bytes.end(), record(type).begin(), record(type).end());
        bytes.insert(bytes.end(), recordbytes::paddingOf(record(type).size()), 0);
    }
    return bytes;
}

void LensTableFile::write(std::ostream& out) const
{
    const std::vector<uint8_t> bytes = image();
    if (out.good())
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> LensTableFile::withRecords(const std::vector<std::vector<uint8_t>>& records) const
{
    std::vector<uint8_t> bytes = m_bytes;
    struct Change {
        size_t at;
        size_t removed;
        size_t chunk;
        const std::vector<uint8_t>* record;
    };
    // Places refer to the bytes as loaded and are all collected before the first edit. The
    // pointers lead into the caller's records, which live through the call.
    std::vector<Change> changes;
    for (const std::vector<uint8_t>& record : records) {
        if (record.size() < 3)
            continue;
        const size_t slot = slotOf(record[2]);
        if (slot >= m_records.size())
            continue;
        if (m_records[slot] == record)
            continue;
        if (m_records[slot].empty()) {
            if (m_recordChunks.empty())
                continue;
            // After the last record of the first records chunk, before what follows it there.
            const size_t chunk = m_recordChunks.front();
            // Past the 16-byte header and the magic word, which is the place in a chunk without
            // kept records.
            size_t at = chunk + 16 + 4;
            for (size_t s = 0; s < m_records.size(); ++s) {
                if (!m_records[s].empty() && m_placed[s].chunk == chunk)
                    at = std::max(at, m_placed[s].offset + m_placed[s].length
                                          + recordbytes::paddingOf(m_placed[s].length));
            }
            // A file may lack its last padding, so the computed end can lie past the bytes; the
            // limit here and on the removed length below keeps the edit inside them.
            changes.push_back({ std::min(at, bytes.size()), 0, chunk, &record });
        } else {
            const Placement& placed = m_placed[slot];
            const size_t padded = placed.length + recordbytes::paddingOf(placed.length);
            changes.push_back({ placed.offset, std::min(padded, bytes.size() - placed.offset), placed.chunk, &record });
        }
    }
    // From the end, so that what is still to change keeps its place.
    std::sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.at > b.at; });
    for (const Change& change : changes) {
        std::vector<uint8_t> framed = *change.record;
        framed.insert(framed.end(), recordbytes::paddingOf(framed.size()), 0);
        const auto at = bytes.begin() + std::ptrdiff_t(change.at);
        bytes.erase(at, at + std::ptrdiff_t(change.removed));
        // The place is computed anew because erase invalidates the iterator above.
        bytes.insert(bytes.begin() + std::ptrdiff_t(change.at), framed.begin(), framed.end());
        if (change.chunk + 16 > bytes.size())
            continue;
        const uint32_t size = recordbytes::littleEndian32(bytes.data() + change.chunk);
        const uint32_t type = recordbytes::littleEndian32(bytes.data() + change.chunk + 4);
        const uint32_t check = recordbytes::littleEndian32(bytes.data() + change.chunk + 12);
        // The size is read again for each change, so several changes in one chunk add up.
        // Replacing 20 bytes by a record of 26, padded to 28, turns a size of 60 into 68.
        const uint32_t grown = uint32_t(size + framed.size() - change.removed);
        // The check as the file wrote it: the complement of the size, or the negated sum of
        // size and type; another stays as it was.
        std::optional<uint32_t> newCheck;
        if (check == ~size)
            newCheck = ~grown;
        else if (check == uint32_t(0u - (size + type)))
            newCheck = uint32_t(0u - (grown + type));
        std::vector<uint8_t> words;
        recordbytes::appendLittleEndian32(words, grown);
        recordbytes::appendLittleEndian32(words, newCheck.value_or(check));
        std::copy(words.begin(), words.begin() + 4, bytes.begin() + std::ptrdiff_t(change.chunk));
        std::copy(words.begin() + 4, words.end(), bytes.begin() + std::ptrdiff_t(change.chunk + 12));
    }
    return bytes;
}
