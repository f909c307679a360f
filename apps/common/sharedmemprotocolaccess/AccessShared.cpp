#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include <cstdlib>

SharedMemProtocolAccess::SharedMemProtocolAccess(const gen::BlockSet& blocks)
    : m_blocks(&blocks)
    , m_calculations(blocks)
{
}

bool SharedMemProtocolAccess::showsFeetFocusScale() const
{
    const gen::DisplayUnit shown = persistent().DisplayUnit;
    return shown == gen::DisplayUnit::Feet
           || (shown == gen::DisplayUnit::Default && camera().CamUnit == gen::LenUnit::Feet);
}

namespace protocolaccess {

std::optional<long long> leadingNumber(std::string_view text)
{
    // strtoll wants a terminated text; the fields are not always terminated.
    const std::string copy(text);
    const char* start = copy.c_str();
    char* end = nullptr;
    // Beyond the range strtoll gives its nearest end, which equals no camera value.
    const long long value = std::strtoll(start, &end, 10);
    if (end == start)
        return std::nullopt;
    return value;
}

} // namespace protocolaccess
