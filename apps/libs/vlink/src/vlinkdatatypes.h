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

} // namespace VLinkDataTypes
