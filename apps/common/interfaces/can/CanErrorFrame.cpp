#include "CanErrorFrame.h"

#include <array>
#include <bit>
#include <cstdio>

namespace {

// Entry 0 is the kernel's "unspecified" value; entry i + 1 names bit i of the detail byte.
constexpr std::array<const char*, 8> controllerNames {
    "unspecified",
    "RX buffer overflow",
    "TX buffer overflow",
    "reached warning level for RX errors",
    "reached warning level for TX errors",
    "reached error passive status RX",
    "reached error passive status TX",
    "recovered to error active state",
};

constexpr std::array<const char*, 9> protocolNames {
    "unspecified",
    "single bit erro",
    "frame format error",
    "bit stuffing error",
    "unable to send dominant bit",
    "unable to send recessive bit",
    "bus overload",
    "active error announcement",
    "error occurred on transmission",
};

template <size_t N>
std::string bitNames(uint8_t bits, const std::array<const char*, N>& names)
{
    std::string text;
    for (size_t bit = 0; bit + 1 < N; ++bit) {
        if (!(bits & (1u << bit)))
            continue;
        if (!text.empty())
            text += ", ";
        text += names[bit + 1];
    }
    return text;
}

std::string printed(const char* format, const std::string& argument)
{
    char text[512];
    std::snprintf(text, sizeof text, format, argument.c_str());
    return text;
}

struct PlainClass {
    uint32_t bit;
    LogLevel level;
    const char* text;
};

// The kinds of lines, one per class bit; the protocol violation's location is the last.
constexpr unsigned kindOf(uint32_t bit)
{
    return unsigned(std::countr_zero(bit));
}
constexpr unsigned protocolLocationKind = CanErrorLog::kinds - 1;
static_assert(kindOf(canerror::Counters) < protocolLocationKind);

constexpr PlainClass leadingClasses[] = {
    { canerror::TxTimeout, Warn, "TX timeout (by netdevice driver)" },
    { canerror::LostArbitration, Warn, "lost arbitration" },
};
constexpr PlainClass trailingClasses[] = {
    { canerror::Transceiver, Warn, "transceiver status" },
    { canerror::NoAck, Warn, "received no ACK on transmission" },
    { canerror::BusOff, Warn, "bus off" },
    { canerror::BusError, Warn, "bus error (may flood!)" },
    { canerror::Restarted, Warn, "controller restarted" },
};

void addPlain(std::vector<CanErrorLine>& lines, uint32_t classes, const PlainClass* begin, const PlainClass* end)
{
    for (const PlainClass* c = begin; c != end; ++c) {
        if (classes & c->bit)
            lines.push_back({ c->level, c->text, kindOf(c->bit) });
    }
}

} // namespace

std::vector<CanErrorLine> describeErrorFrame(const CanWireFrame& frame)
{
    std::vector<CanErrorLine> lines;
    if (!frame.isError())
        return lines;
    const uint32_t classes = frame.id & CanWireFrame::IdMask;
    addPlain(lines, classes, std::begin(leadingClasses), std::end(leadingClasses));
    if (classes & canerror::Controller)
        lines.push_back({ LogLight, printed("controller problems: %s", bitNames(frame.data[1], controllerNames)),
                          kindOf(canerror::Controller) });
    if (classes & canerror::Protocol) {
        lines.push_back({ Warn, printed("protocol violations - type: %s", bitNames(frame.data[2], protocolNames)),
                          kindOf(canerror::Protocol) });
        char location[64];
        std::snprintf(location, sizeof location, "protocol violations - location: data[3]: 0x%02x", frame.data[3]);
        lines.push_back({ Warn, location, protocolLocationKind });
    }
    addPlain(lines, classes, std::begin(trailingClasses), std::end(trailingClasses));
    return lines;
}

CanErrorLog::CanErrorLog(RepeatedFailure::Clock clock)
{
    for (RepeatedFailure& failure : m_failures)
        failure = RepeatedFailure(clock);
}

void CanErrorLog::log(const CanWireFrame& frame)
{
    for (const CanErrorLine& line : describeErrorFrame(frame)) {
        // A controller's state is news when it changes; a violation's type and place vary from
        // frame to frame of one disturbance.
        if (line.kind == kindOf(canerror::Protocol) || line.kind == protocolLocationKind)
            LOG_REPEATED_ALIKE(m_failures[line.kind], line.level, "%s", line.text.c_str());
        else
            LOG_REPEATED(m_failures[line.kind], line.level, "%s", line.text.c_str());
    }
}

void CanErrorLog::settled()
{
    for (RepeatedFailure& failure : m_failures)
        LOG_REPEATED_SETTLED(failure);
}
