#pragma once

// One MLX90393 three-axis magnetometer on an SPI device, run in burst mode: every read of a
// measurement gives the chip's status, temperature and the field components X, Y, Z.
// MagnetAngle turns one chip's field into the angle at which it sees the slider's magnet.

#include "RepeatedFailure.h"
#include "SpiPort.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Mlx90393 {
public:
    enum Command : uint8_t {
        Reset = 0xF0,
        ExitMode = 0x80,
        WriteRegister = 0x60,
        StartBurstZyxt = 0x1F,
        ReadMeasurementZyxt = 0x4F,
    };

    // Microtesla per count by gain index at resolution 0, as published for the chip; each
    // resolution step doubles it.
    static constexpr float sensitivityXY[8] = { 0.805f, 0.644f, 0.483f, 0.403f, 0.322f, 0.268f, 0.215f, 0.161f };
    static constexpr float sensitivityZ[8] = { 1.468f, 1.174f, 0.881f, 0.734f, 0.587f, 0.489f, 0.391f, 0.294f };

    Mlx90393() = default;
    ~Mlx90393() = default;
    Mlx90393(const Mlx90393&) = delete;
    Mlx90393& operator=(const Mlx90393&) = delete;

    // Opens the device at a fixed path; failing is the system error "open".
    void open(const std::string& path);
    void close();
    bool isOpen() const { return port != nullptr; }

    // One full-duplex transfer; failing is the system error "SPI transfer".
    template <size_t N>
    std::array<uint8_t, N> transfer(const std::array<uint8_t, N>& tx)
    {
        std::array<uint8_t, N> rx {};
        transferBytes(tx.data(), rx.data(), N);
        return rx;
    }
    void write(const uint8_t* tx, size_t length);

    void command(uint8_t code);
    void writeRegister(uint8_t reg, uint16_t value);
    // The status byte's flags as " BURST SINGLE ... <bits 1..0>" for the log.
    std::string statusText() const;

    // Resets the chip, configures gain, resolution and temperature compensation and starts
    // burst measurement of all four channels.
    void init(uint32_t clockHz, uint32_t gainSelect, uint32_t resolutionSelect, bool compensation);
    void readMeasurement();

    // The last measurement's field components in microtesla.
    float fieldX() const { return microtesla(x, sensitivityXY); }
    float fieldY() const { return microtesla(y, sensitivityXY); }
    float fieldZ() const { return microtesla(z, sensitivityZ); }
    // The chip's temperature word in degrees Celsius.
    static float celsius(uint32_t raw) { return float(raw) / 45.2f - 998.1f; }

    std::unique_ptr<SpiPort> port;
    SpiSettings transferTemplate {};
    uint32_t gain { 0 };
    uint32_t resolution { 0 };
    bool temperatureCompensation { false };
    bool temperatureFresh { false };
    uint32_t temperature { 0 };
    int32_t x { 0 };
    int32_t y { 0 };
    int32_t z { 0 };
    uint8_t status { 0 };

private:
    RepeatedFailure m_transferFailures;
    float microtesla(int32_t counts, const float (&sensitivity)[8]) const
    {
        return float(counts) * float(1u << (resolution & 3)) * sensitivity[gain & 7];
    }
    void transferBytes(const uint8_t* tx, uint8_t* rx, size_t length);
    // Logs a failed transfer (a chip that keeps failing does so every tick) and throws it.
    [[noreturn]] void transferFailed();
    int32_t decodeField(uint16_t word) const;
};

// Where one chip sees the magnet: the field's angle in degrees and, within the chip's range
// of angles, the magnet's offset from the chip's centre with a weight that falls off
// towards the ends of the range.
struct MagnetAngle {
    void update(float x, float y);

    float scale { 0 };     // millimetres of travel per degree
    float minAngle { 0 };
    float maxAngle { 0 };
    float angle { 0 };
    float offset { 0 };    // millimetres from the chip's centre
    float weight { 0 };    // 0..1
};
