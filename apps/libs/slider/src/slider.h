#pragma once

// The slider: a magnet that moves along three MLX90393 chips 13.5 mm apart. Each chip sees
// the magnet's field at an angle that tells how far the magnet stands from the chip's centre;
// the chips are weighed by how squarely they see it, the position (in micrometres) is held
// by a hysteresis of 50 µm and normalised over the calibrated travel.

#include "boardinfo.h"
#include "mlx90393.h"
#include "sensoriface.h"

#include <array>
#include <string>

class Slider final : public SensorIFaceRangeBased {
public:
    static constexpr int chipCount = 3;

    Slider() = default;
    ~Slider();

    // Opens and starts the three chips; a chip that cannot be opened ends it with its error.
    void open();
    void close();

    // Updates rawPosition and heldPosition; a failed transfer is the chip's error.
    void measure();
    // 0..1, 1 at the lower boundary.
    float getPosition();

    float readValue() override;

    void loadCalibration() { SensorIFaceRangeBased::loadCalibration(SliderCalibrationKeys); }
    void saveCalibration() { SensorIFace::saveCalibration(SliderCalibrationKeys); }

    // The centre of chip k along the travel, in millimetres.
    static float chipCentre(int k) { return 6.75f + float(2 - k) * 13.5f; }

    std::array<Mlx90393, chipCount> chips;
    std::array<MagnetAngle, chipCount> angles {};
    std::string devicePath;
    float rawPosition { 0 };
    // Far from any real position, so the first measurement always passes the hysteresis.
    float heldPosition { 1000000 };
    float lastPosition { 0 };
    float overrideValue { 0 };
};
