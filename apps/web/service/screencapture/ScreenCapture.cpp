#include "ScreenCapture.h"

ScreenCapture::ScreenCapture() = default;

std::ostream& operator<<(std::ostream& out, ScreenCapture&)
{
    return out;
}
