#pragma once

// A scripted camera on the other end of the link, written from the camera link's message
// tables on its own: it builds the frames a camera sends bit by bit and reads what the unit
// sent back by CAN id, so a fault in the protocol's own tables cannot hide in both.

#include <cstdint>
#include <string>
#include <vector>

namespace cameratest {

struct Frame {
    uint32_t canId { 0 };
    bool extended { false };
    std::vector<uint8_t> data;

    // The message number the id carries.
    unsigned number() const { return extended ? (canId >> 16) & 0x7FF : canId; }
};

// Motor-controller status, message 0x420.
struct ControllerStatus {
    bool remainingTimeWarning { false };
    bool fourteenBit { false };
    bool lensData { false };
    bool busy { false };
    uint8_t counters0to3 { 0 };
    uint8_t indexLetter { 0 }; // 0..31
    bool highSpeed { false };
    uint8_t unitBits { 0 }; // 0 none, else unit + 1
    bool peaking { false };
    bool surroundView { false };
    bool exposureTool { false };
    bool statusInfo { false };
    bool frameLines { false };
    bool calibrationSkippable { false };
    bool lensDataSource { false };
    bool zoomSide { false };
    bool focusSide { false };
    bool irisSide { false };

    std::vector<uint8_t> bytes() const
    {
        const auto b = [](bool on, int n) { return uint8_t(on ? 1 << n : 0); };
        return {
            uint8_t(b(remainingTimeWarning, 5) | b(fourteenBit, 4) | b(lensData, 3) | b(busy, 2)),
            counters0to3,
            uint8_t((indexLetter & 0x1F) | b(highSpeed, 5) | ((unitBits & 3) << 6)),
            uint8_t(b(peaking, 2) | b(surroundView, 3) | b(exposureTool, 4) | b(statusInfo, 5) | b(frameLines, 6)
                    | b(calibrationSkippable, 7)),
            uint8_t(b(zoomSide, 0) | b(focusSide, 1) | b(irisSide, 2) | b(lensDataSource, 6)),
            0,
            0,
            0,
        };
    }
};

// Camera information, message 0x001.
struct CameraInformation {
    uint8_t type { 0 };
    bool autoWhiteBalance { false };
    bool highSpeedSupport { false };
    uint8_t userButtons { 0 };
    bool noLensFileTransfer { false };
    uint8_t firmwareMajor { 0 };
    uint8_t firmwareMinor { 0 };
    bool calibrateAllMotors { false };
    bool auxMotor { false };
    bool filterMotor { false };
    bool vfZoom { false };
    bool sdi1Zoom { false };
    bool sdi2Zoom { false };
    bool trackingZoom { false };

    std::vector<uint8_t> bytes() const
    {
        const auto b = [](bool on, int n) { return uint8_t(on ? 1 << n : 0); };
        return {
            0x5A,
            type,
            uint8_t(b(autoWhiteBalance, 6) | b(highSpeedSupport, 5) | (userButtons & 0x0F)),
            b(noLensFileTransfer, 7),
            firmwareMajor,
            firmwareMinor,
            b(calibrateAllMotors, 2),
            uint8_t(b(auxMotor, 0) | b(filterMotor, 1) | b(vfZoom, 3) | b(sdi1Zoom, 4) | b(sdi2Zoom, 5)
                    | b(trackingZoom, 6)),
        };
    }
};

// Camera status 2, message 0x41F.
struct CameraStatus {
    bool extender { false };
    bool stealth { false };
    bool noFastForward { false };
    bool diopterActive { false };
    bool surroundViewDisabled { false };

    std::vector<uint8_t> bytes() const
    {
        const auto b = [](bool on, int n) { return uint8_t(on ? 1 << n : 0); };
        return { 0, 0, uint8_t(b(extender, 7) | b(stealth, 6) | b(noFastForward, 5)), 0, 0, 0,
                 b(diopterActive, 7), b(surroundViewDisabled, 5) };
    }
};

inline std::vector<uint8_t> u16(unsigned value)
{
    return { uint8_t(value >> 8), uint8_t(value) };
}

inline std::vector<uint8_t> u32(uint32_t value)
{
    return { uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value) };
}

// The list checksum: reflected CRC-16, polynomial 0x8408, from 0; a text is followed by the
// complement of its checksum, low byte first.
inline std::vector<uint8_t> checkedText(const std::string& text)
{
    uint16_t crc = 0;
    for (unsigned char c : text) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = uint16_t((crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1);
    }
    crc = uint16_t(~crc);
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(uint8_t(crc));
    bytes.push_back(uint8_t(crc >> 8));
    return bytes;
}

// Bytes as a run of frames: full frames of 8, then the rest; a run that fills its last frame
// needs an empty one to end.
inline std::vector<std::vector<uint8_t>> textFrames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        frames.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + 8));
        at += 8;
    }
    frames.emplace_back(bytes.begin() + long(at), bytes.end());
    return frames;
}

inline std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace cameratest
