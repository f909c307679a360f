#include "OneWireData.h"

#include "Log.h"
#include "Request.h"
#include "SetAndPost.h"
#include "W1Util.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"

#include <cstdarg>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace onewire {
namespace {

// A failure of one of the routes' own steps: logged at Error where it happens and thrown
// with the bare text, which the answer carries.
class RouteFailure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] __attribute__((format(printf, 3, 4))) void fail(const char* file, int line, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logMessage(logThreshold, Error, file, line, "%s", text);
    throw RouteFailure(text);
}

#define ROUTE_FAIL(...) fail(__FILE__, __LINE__, __VA_ARGS__)

struct RingType {
    const char* name;
    char digit;
    const char* valueMember;
};

constexpr RingType ringTypes[] = {
    { "Focus Metric", '1', "focusCloseValue" },
    { "Focus Imperial", '2', "focusCloseValue" },
    { "Focus Custom", '3', "focusCloseValue" },
    { "Iris", '4', "irisValue" },
    { "Iris Custom", '5', "irisValue" },
    { "Focus Metric Left", '6', "focusCloseValue" },
    { "Focus Imperial Left", '7', "focusCloseValue" },
    { "Focus Metric Reverse", '8', "focusCloseValue" },
    { "Focus Imperial Reverse", '9', "focusCloseValue" },
};

struct ModemLetter {
    char letter;
    gen::ModemType type;
};

constexpr ModemLetter modemLetters[] = {
    { 'A', gen::ModemType::Telx },
    { 'B', gen::ModemType::Halo },
    { 'D', gen::ModemType::Dune },
};

constexpr Notify changed(gen::EventId id) { return { uint32_t(id), 0, 0 }; }

gen::MemServiceMode& serviceMode(const gen::BlockSet& blocks)
{
    gen::MemServiceMode* memory = blocks.find<gen::MemServiceMode>();
    if (!memory)
        ROUTE_FAIL("%s is not mapped", gen::BlockTraits<gen::MemServiceMode>::name);
    return *memory;
}

nlohmann::json parseBody(const std::string& body)
{
    return nlohmann::json::parse(body, nullptr, true, false);
}

void answer(Request& request, const std::string& error)
{
    std::ostream& out = request.sendJsonHeader();
    out << "{" << "\"result\": " << (error.empty() ? 1 : 0);
    if (!error.empty())
        out << ", \"error\": " << nlohmann::json(error).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out << " }";
    request.end();
}

std::string failureText(const char* routeLine, const std::exception& cause)
{
    return std::string(routeLine) + ": " + cause.what();
}

// False when the type is none of the known letters.
bool recordModemType(const std::string& body, const gen::BlockSet& blocks)
{
    gen::MemServiceMode& memory = serviceMode(blocks);
    const nlohmann::json value = parseBody(body);
    std::string devType;
    appendJsonLine(value, "devType", devType);
    setAndPost(memory.ServiceMode1WireModemLabel, changed(gen::VarServiceMode1WireModemLabelChanged),
               "Modem encryption started ...");
    for (const ModemLetter& modem : modemLetters) {
        if (devType[0] == modem.letter) {
            setAndPost(memory.ServiceModeConnectedModemType, changed(gen::VarServiceModeConnectedModemTypeChanged),
                       modem.type);
            return true;
        }
    }
    setAndPost(memory.ServiceMode1WireModemLabel, changed(gen::VarServiceMode1WireModemLabelChanged),
               "Unknown Modem type connected");
    return false;
}

void writePremarkedRing(const std::string& body)
{
    const nlohmann::json value = parseBody(body);
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    const std::string input = premarkedToolInput(value, local);
    const ToolRun run = runW1Util(input);
    if (!run.ok) {
        // The log keeps the system's line; the answer says how the tool ended as well.
        LOG(Error, "%s", run.failure.c_str());
        LOG(Error, "Error during calling w1-util");
        throw RouteFailure("Error during calling w1-util (" + run.failure + ")");
    }
    LOG(LogLight, "Premarked-ring encryption successful");
    post(gen::VarPreMarkedRingAutoDetChanged, 0, 0);
}

} // namespace

void appendJsonLine(const nlohmann::json& value, const std::string& member, std::string& target)
{
    if (!value.is_object() || !value.contains(member))
        ROUTE_FAIL("Key: '%s' is missing", member.c_str());
    target += value.at(member).get<std::string>();
    target += '\n';
}

int signDate(const std::tm& localTime)
{
    const int week = (localTime.tm_yday - localTime.tm_wday + 7) / 7;
    return 100 * (localTime.tm_year + 1900 - 2000) + week;
}

std::string premarkedToolInput(const nlohmann::json& body, const std::tm& localTime)
{
    std::string input = std::to_string(signDate(localTime)) + "\n";
    std::string ringType;
    appendJsonLine(body, "ringType", ringType);
    for (const RingType& type : ringTypes) {
        if (ringType == std::string(type.name) + "\n") {
            input += type.digit;
            input += '\n';
            appendJsonLine(body, type.valueMember, input);
            return input + "\n";
        }
    }
    ROUTE_FAIL("Unit has an invalid value: %s", ringType.c_str());
}

void handleModemData(Request& request, const gen::BlockSet& blocks)
{
    std::string error;
    try {
        if (!recordModemType(request.body, blocks))
            error = "Unknown Modem type connected";
    } catch (const std::exception& failure) {
        LOG(Error, "Writing to the modem's 1Wire failed");
        error = failureText("Writing to the modem's 1Wire failed", failure);
    }
    answer(request, error);
}

void handlePremarkedData(Request& request, const gen::BlockSet& blocks)
{
    std::string error;
    try {
        gen::MemServiceMode& memory = serviceMode(blocks);
        setAndPost(memory.ServiceModeWritingToRing1Wire, changed(gen::VarServiceModeWritingToRing1WireChanged),
                   uint8_t(1));
        setAndPost(memory.ServiceMode1WireRingLabel, changed(gen::VarServiceMode1WireRingLabelChanged), "-");
        try {
            writePremarkedRing(request.body);
        } catch (const std::exception& failure) {
            LOG(Error, "Writing to the premarked ring's 1Wire failed");
            error = failureText("Writing to the premarked ring's 1Wire failed", failure);
        }
        // Whatever happened, the ring is no longer being written.
        setAndPost(memory.ServiceModeWritingToRing1Wire, changed(gen::VarServiceModeWritingToRing1WireChanged),
                   uint8_t(0));
    } catch (const std::exception& failure) {
        LOG(Error, "Writing to the premarked ring's 1Wire failed");
        error = failureText("Writing to the premarked ring's 1Wire failed", failure);
    }
    answer(request, error);
}

} // namespace onewire
