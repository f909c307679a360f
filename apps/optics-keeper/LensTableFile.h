#pragma once

// A lens table file (.tab) in memory: the raw bytes of the last record of each kind
// (description, focus in metres and feet, iris, zoom), the scale classes and the offsets of
// the focus records. Loading checks only the framing; ScaleTable and LensDescription read the
// records. A file comes from a USB stick or a camera, so every read stays inside the bytes read,
// and the file is read up to a size bound.
//
// File: the word 0x10305B0E (0x10305B0F is also read), a reserved word, then chunks of a
// 16-byte header (size, type, reserved, check) and a payload, little-endian. A type-1 payload is
// the word 0xCEAB0000 and records padded to 4 bytes; types 2 and 3 hold scale classes, 4 and 5
// the offsets of the metric and the imperial focus record.

#include "gen/Paths.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

// The name without the lens file extension, whatever its case: a FAT stick gives "LENS.TAB".
std::string withoutLensExtension(std::string name);

class LensTableFile {
public:
    struct ScaleClass {
        std::string name;
        double factor { 0.0 };
    };
    // Numbers as rand() gives them; randomWord is built from four of them.
    using RandomSource = std::function<int()>;

    enum PresentFlag : uint16_t {
        FocusMetricPresent = 0x01,
        FocusImperialPresent = 0x02,
        IrisPresent = 0x04,
        ZoomPresent = 0x08,
        DescriptionPresent = 0x80,
    };
    enum RecordType : uint8_t { FocusMetric = 1, FocusImperial = 2, Iris = 3, Zoom = 5, Description = 9 };

    static constexpr uint32_t fileWord = 0x10305B0E;
    static constexpr uint32_t alternateFileWord = 0x10305B0F;
    static constexpr uint32_t recordsMagic = 0xCEAB0000;
    // Far beyond any real lens file; a longer file is read as if it ended here.
    static constexpr size_t maxFileSize = gen::paths::lensTableExtensionMaxBytes;

    // Without a random source, std::rand gives the random lens index.
    explicit LensTableFile(std::string path, RandomSource random = {});

    // True also for a file that ends early; false with the error text set otherwise. What an
    // earlier load kept is dropped first.
    bool load();
    // The same for a file's bytes already in memory.
    bool loadImage(const std::vector<uint8_t>& bytes);
    // Appends the scale class names in file order; false when there are none.
    bool scaleClassNames(std::vector<std::string>& names) const;
    // Applies the class of exactly this name to both focus records, on top of any applied
    // before; false (and nothing changed) when there is none of that name.
    bool selectScaleClass(const std::string& name);
    // The kept records as a file of one records chunk; no scale classes, no offsets.
    std::vector<uint8_t> image() const;
    // The file's bytes as loaded with these framed records (length field to CRC) in it: each
    // takes the place of the kept record of its type, or follows the last record of the first
    // records chunk, and the chunk's size and check follow. A record equal to the kept one keeps
    // the file's bytes, so a file saved unchanged stays as it came, whoever made it.
    std::vector<uint8_t> withRecords(const std::vector<std::vector<uint8_t>>& records) const;
    void write(std::ostream& out) const;

    // Four steps of (value << 8) ^ random(), from 0.
    static uint32_t randomWord(const RandomSource& random);

    const std::string& path() const { return m_path; }
    const std::string& errorText() const { return m_errorText; }
    uint16_t presentFlags() const { return m_present; }
    // True when the last load ran out of bytes inside a record, a chunk header or a size word
    // that is not zero: what was complete was kept, but a record or a chunk was lost. A file
    // that lacks only padding, closing zeros or the rest of a class or offset chunk is whole.
    bool cutShort() const { return m_cutShort; }
    // The record of this type from its length field to its CRC, empty when none was read.
    const std::vector<uint8_t>& record(RecordType type) const;
    const std::vector<uint8_t>& description() const { return record(Description); }
    const std::vector<uint8_t>& focusMetric() const { return record(FocusMetric); }
    const std::vector<uint8_t>& focusImperial() const { return record(FocusImperial); }
    const std::vector<uint8_t>& iris() const { return record(Iris); }
    const std::vector<uint8_t>& zoom() const { return record(Zoom); }
    const std::vector<uint16_t>& metricOffsets() const { return m_metricOffsets; }
    const std::vector<uint16_t>& imperialOffsets() const { return m_imperialOffsets; }
    const std::vector<ScaleClass>& scaleClasses() const { return m_scaleClasses; }
    const ScaleClass& currentScaleClass() const { return m_currentScaleClass; }

private:
    class Reader;

    static size_t slotOf(uint8_t type);
    void clear();
    bool readFile(std::vector<uint8_t>& bytes) const;
    bool readRecords(Reader& in, uint64_t size, size_t chunk);
    void readScaleClasses(Reader& in, uint64_t size);
    static void readOffsets(Reader& in, uint64_t size, std::vector<uint16_t>& offsets);
    void keepRecord(uint8_t type, std::vector<uint8_t>& record, size_t offset, size_t chunk);
    void applyScaleClass(std::vector<uint8_t>& record, const std::vector<uint16_t>& offsets);

    std::string m_path;
    RandomSource m_random;
    std::string m_errorText;
    uint16_t m_present { 0 };
    bool m_cutShort { false };
    // By slotOf: description, focus metric, focus imperial, iris, zoom.
    std::array<std::vector<uint8_t>, 5> m_records;
    // Where each kept record and the header of its chunk lie in the bytes loaded.
    struct Placement {
        size_t offset { 0 };
        size_t chunk { 0 };
        size_t length { 0 };
    };
    std::array<Placement, 5> m_placed;
    std::vector<size_t> m_recordChunks;
    std::vector<uint8_t> m_bytes;
    std::vector<uint16_t> m_metricOffsets;
    std::vector<uint16_t> m_imperialOffsets;
    std::vector<ScaleClass> m_scaleClasses;
    ScaleClass m_currentScaleClass;
    uint32_t m_lensIndex { 0 };
    uint16_t m_baseValue { 0 };
};
