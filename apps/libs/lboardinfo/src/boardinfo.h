#pragma once

// The unit's persistent hardware information: a versioned, checksummed record in a 64 KiB
// window of the eMMC (identity and factory calibrations) and the boot flag word shared with
// the boot chain. Build one, call load, read or write fields by name, let it go again.

#include "persistentinfo.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// Field names under which the sensors keep their calibration: the boundaries first, the
// linearization text (when the sensor has one) last.
inline constexpr std::array<std::string_view, 3> KnobCalibrationKeys {
    "knob_position_min", "knob_position_max", "knob_linearization"
};
inline constexpr std::array<std::string_view, 2> SliderCalibrationKeys {
    "slider_position_min", "slider_position_max"
};
inline constexpr std::array<std::string_view, 2> JoystickCalibrationKeys {
    "zoom_zero_pos_x", "zoom_zero_pos_y"
};

class BoardInfo {
public:
    static constexpr uint32_t layoutVersion = 5;
    static constexpr uint32_t layoutSize = 348;

    // Maps the flag word and the eMMC window; throws ("open", "mmap") when either fails.
    BoardInfo();
    ~BoardInfo() = default;
    BoardInfo(const BoardInfo&) = delete;
    BoardInfo& operator=(const BoardInfo&) = delete;

    // Declares the layout, then extends a short block and resets one whose checksum is wrong.
    void load();

    bool getInt(std::string_view name, uint32_t& value);
    bool getString(std::string_view name, std::string& out);
    bool setInt(std::string_view name, uint32_t value);
    bool setString(std::string_view name, const std::string& text);
    // "name=value", the form field values take on a command line.
    bool assign(const std::string& text);

    void updateChecksum();
    void setDefaults();
    void extend(uint32_t oldLength);

    // Every field but the hidden ones, one a line; the names anyone may set, blank-separated.
    void print();
    void printNames(std::ostream& out);

    // Handed to the log function with the record's messages; null writes them always.
    const int32_t* logThreshold { nullptr };

private:
    // Callers of these hold the block's lock.
    void storeChecksum();
    void writeDefaults();
    void extendFrom(uint32_t oldLength);

    PersistentInfo::Storage m_flags;
    PersistentInfo::Storage m_block;
};
