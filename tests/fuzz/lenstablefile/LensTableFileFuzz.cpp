// Any bytes, as a lens table file and as single records: loading keeps only whole records
// with their CRC right, every lookup and dump has a defined result, scale classes keep the
// records' framing, and a written image loads back to itself.

#include "FuzzCheck.h"
#include "Crc.h"
#include "LensDescription.h"
#include "LensTableFile.h"
#include "ScaleTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

using fuzzsupport::check;

namespace {

// An empty record passes, so a type the file lacks is no failure. Any other must carry its own
// total size in front and its CRC at the end, both high byte first.
void checkFraming(const std::vector<uint8_t>& record)
{
    if (record.empty())
        return;
    check(record.size() >= 6);
    const size_t length = size_t(record[0] << 8 | record[1]);
    // The 16-bit length counts the whole record and wraps: bytes 00 02 give 2, which is below 3
    // and so means 65538 bytes, while 00 06 means just 6.
    check(record.size() == (length < 3 ? length + 65536 : length));
    const uint16_t crc = recordCrc16(record.data(), record.size() - 2);
    check(record[record.size() - 2] == crc >> 8 && record.back() == (crc & 0xFF));
}

// Also takes raw input that no loader has checked, so both parsers must cope with an empty or
// broken record.
void exercise(std::span<const uint8_t> record)
{
    ScaleTable table;
    table.parse(record);
    for (const uint32_t at : { 0u, 1u, 100u, 0x7FFFu, 0xFFFFu })
        (void)table.valueAt(uint16_t(at));
    // Each entry's own encoder value lands exactly on a table point, which the fixed values above
    // may all miss.
    for (const ScaleEntry& entry : table.entries())
        (void)table.valueAt(entry.encoderValue);
    std::ostringstream out;
    table.dump(out);
    LensDescription description;
    description.parse(record);
    description.dump(out);
    check(description.focalLength() <= LensDescription::maxFocalLength);
}

// The count runs on across inputs and is shared by both files below.
int counter()
{
    static int next = 0;
    return ++next;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    exercise(bytes);

    LensTableFile file("fuzz.tab", counter);
    const bool loaded = file.loadImage(bytes);
    check(loaded == file.errorText().empty());
    const LensTableFile::RecordType types[] = { LensTableFile::Description, LensTableFile::FocusMetric,
        LensTableFile::FocusImperial, LensTableFile::Iris, LensTableFile::Zoom };
    for (const auto type : types) {
        checkFraming(file.record(type));
        exercise(file.record(type));
    }

    std::vector<std::string> names;
    file.scaleClassNames(names);
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
        // Measured anew before each selection, which may change the values in the record but not
        // its size.
        const size_t metric = file.focusMetric().size();
        check(file.selectScaleClass(names[i]));
        check(file.focusMetric().size() == metric);
        checkFraming(file.focusMetric());
        checkFraming(file.focusImperial());
    }

    const std::vector<uint8_t> image = file.image();
    LensTableFile again("again.tab", counter);
    // Checked even when the first load was refused: whatever state that left must still write a
    // loadable image.
    check(again.loadImage(image));
    check(again.image() == image);
    return 0;
}
