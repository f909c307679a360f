#pragma once

// Encodes a programmed lens into the bytes of a lens table file: the file header, one
// description record from the lens identity and one record per active table of MemLens, each
// framed with its big-endian length and CRC and padded to 4 bytes, then 16 zero bytes.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gen {
struct LensTable;
struct MemLens;
struct ScaleValues;
enum class LenUnit : uint32_t;
} // namespace gen

class TableDividers;

// A table as a lens file gave it, with its record from the length field to the CRC: saved
// unchanged, the record goes out as it came; changed, it keeps what the file said of its axis
// where the file was not made on this unit.
struct LoadedTable {
    const gen::LensTable* table { nullptr };
    std::shared_ptr<const gen::LensTable> asLoaded;
    std::vector<uint8_t> record;
};

// The description record of a lens file and the identity the wizard took from it: saved, the
// record keeps every field the user left as it was.
struct KeptDescription {
    std::vector<uint8_t> record;
    std::string serialNumber;
    int focalLength { 0 };
    std::string brand;
    uint32_t unit { 0 };
};

class LensTableRecordEncoder {
public:
    static constexpr uint8_t recordVersion = 15;
    // The version of a description without its serial number text.
    static constexpr uint8_t shortDescriptionVersion = 11;
    static constexpr uint8_t focusAxis = 0x20;
    static constexpr uint8_t irisAxis = 0x02;
    static constexpr uint8_t zoomAxis = 0x21;

    // focalLength in millimetres, 0 for a zoom lens.
    LensTableRecordEncoder(
        std::string serialNumber, int focalLength, std::string lensName, std::string brand, gen::LenUnit unit);

    // The dividers say how each table's encoder values divide the motor's positions; a table
    // without one is undivided.
    std::vector<uint8_t> encodeFile(const gen::MemLens& lens, std::span<const LoadedTable> loaded = {},
                                    const TableDividers* dividers = nullptr);
    // The records of such a file, each from its length field to its CRC, without padding.
    std::vector<std::vector<uint8_t>> encodeRecords(const gen::MemLens& lens, std::span<const LoadedTable> loaded = {},
                                                    const TableDividers* dividers = nullptr);
    void keepDescription(KeptDescription kept) { m_kept = std::move(kept); }
    // Appends the framed description record.
    void encodeDescriptionRecord(std::vector<uint8_t>& out);
    // Appends one framed table record.
    // The factor says the table's divider (1.00 for an undivided table). With a loaded record
    // whose head this unit would not have written, its version, axis byte, rules, factor and
    // full-table flag instead of the fixed ones.
    void encodeTableRecord(std::vector<uint8_t>& out, const gen::LensTable& table, uint8_t type, uint8_t axis,
        uint8_t version = recordVersion, const LoadedTable* loaded = nullptr, int divider = 1);
    // The record begins with two placeholder bytes: writes the length there, appends the CRC
    // and pads with zero bytes to a multiple of 4.
    void finishRecord(std::vector<uint8_t>& record);

    // The serial number as a decimal number (leading blanks, a sign, the digits), else the
    // sum of its characters' codes less 48 each; the low 16 bits.
    static uint16_t lensIndexOf(const std::string& serialNumber);
    // True when the serial number reads as the number 0.
    static bool serialIsZero(const std::string& serialNumber);
    // True when a table the file would hold has a programmed mark.
    static bool writesScale(const gen::MemLens& lens, gen::LenUnit unit);
    // The axis ("focus", "iris", "zoom") of the first table a file of this unit holds whose
    // entries are out of encoder order; nullptr when every one is in order.
    static const char* tableOutOfOrder(const gen::MemLens& lens, gen::LenUnit unit);

private:
    struct Written {
        const gen::LensTable* table;
        uint8_t type;
        uint8_t axis;
    };
    // The tables of MemLens a file of this unit holds, in their file order.
    static std::vector<Written> writtenTables(const gen::MemLens& lens, uint32_t unit);
    void appendPoint(std::vector<uint8_t>& out, const gen::ScaleValues& point, bool focus) const;

    std::string m_serialNumber;
    int m_focalLength;
    std::string m_lensName;
    std::string m_brand;
    uint32_t m_unit;
    uint16_t m_crc { 0 };
    std::optional<KeptDescription> m_kept;
};
