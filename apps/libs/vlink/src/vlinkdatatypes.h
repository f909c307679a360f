#pragma once

// The numbering of the motor-bus layer. Axis has the values of the shared model's axis for
// Off .. Filter; the CAN manager converts at the border.

#include <cstdint>

namespace VLinkDataTypes {

enum Axis : int32_t {
    None = 0,
    Focus = 1,
    Iris = 2,
    Zoom = 3,
    AUX = 4,
    ZVJ = 5,
    Filter = 6,
};

enum Motorside : int32_t {
    Left = 0,
    Right = 1,
};

// The update engine's result, as VLinkWrapper::updateStatus gives it.
enum class UpdateState : int32_t {
    NoFileSelected = 0,
    CheckingFile = 1,
    FileValid = 2,
    FileNotFound = 3,
    FileCorrupt = 4,
    FileNotCompatible = 5,
    CopyingFile = 6,
    CopyingFailed = 7,
    RebootFailed = 8,
    Rebooting = 9,
    Success = 10,
    Failed = 11,
    DeviceNotFound = 12,
    InProgress = 13,
};

// The filter motor's mode, as VLinkWrapper::getCinefadeMode and setCinefadeMode number it.
enum class CinefadeMode : int32_t {
    Rotapola = 0,
    VariND = 1,
    Cinefade = 2,
};

} // namespace VLinkDataTypes
