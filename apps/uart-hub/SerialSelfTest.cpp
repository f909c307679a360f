/*
 * Sends a fixed byte pattern out of the serial port, judges what comes back, and publishes label
 * and result in the shared service-mode block. After start(), a test ends either in checkReply(),
 * when data is readable, or in checkTimeout(), which the owner calls on each pass of its loop.
 * Both endings clear the shared request flag.
 */
#include "SerialSelfTest.h"

#include "Event.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr const char* working = "Serial communication is working";
constexpr const char* notWorking = "Serial communication is not working";

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

SerialSelfTest::SerialSelfTest(SerialPort& port, const gen::BlockSet& blocks)
    : port(&port)
    , blocks(blocks)
{
}

gen::MemServiceMode& SerialSelfTest::serviceMode() const
{
    return blocks.get<gen::MemServiceMode>();
}

void SerialSelfTest::start()
{
    running = true;
    // A pattern that did not go out ends in the time-out.
    port->write(pattern);
    // Taken after the write, so time spent writing does not count towards the limit.
    startTime = steadyNs();
}

bool SerialSelfTest::checkTimeout()
{
    if (!running)
        return false;
    gen::MemServiceMode& mode = serviceMode();
    // Set back to None on each check of a running test, so an earlier verdict does not stand
    // beside the new test.
    setAndPost(mode.ServiceModeSerialSelfTestResult, Notify { gen::VarServiceModeSerialSelfTestResultChanged, 0, 0 },
               gen::ValidationIndicator::None);
    const auto elapsedMs = int32_t((steadyNs() - startTime) / 1'000'000);
    // Counted in whole milliseconds, with the limit itself still allowed: 1000 goes on waiting,
    // 1001 fails.
    if (elapsedMs > timeoutMs) {
        running = false;
        setAndPost(mode.ServiceModeSerialSelfTestLabel, Notify { gen::VarServiceModeSerialSelfTestLabelChanged, 0, 0 },
                   notWorking);
        clearRequest();
        setAndPost(mode.ServiceModeSerialSelfTestResult,
                   Notify { gen::VarServiceModeSerialSelfTestResultChanged, 0, 0 }, gen::ValidationIndicator::Invalid);
    }
    return running;
}

void SerialSelfTest::checkReply()
{
    std::vector<uint8_t> buffer(pattern.size(), 0);
    const int count = port->read(buffer);
    if (count < 0)
        LOG(Error, "%s", strerror(errno));
    // A short read fails as well: with 3 of the 5 bytes the count differs, and the rest is not
    // waited for.
    verdict(count == int(pattern.size()) && buffer == pattern);
    running = false;
    clearRequest();
}

void SerialSelfTest::verdict(bool passed)
{
    gen::MemServiceMode& mode = serviceMode();
    setAndPost(mode.ServiceModeSerialSelfTestLabel, Notify { gen::VarServiceModeSerialSelfTestLabelChanged, 0, 0 },
               passed ? working : notWorking);
    setAndPost(mode.ServiceModeSerialSelfTestResult, Notify { gen::VarServiceModeSerialSelfTestResultChanged, 0, 0 },
               passed ? gen::ValidationIndicator::Valid : gen::ValidationIndicator::Invalid);
}

void SerialSelfTest::clearRequest()
{
    gen::MemServiceMode& mode = serviceMode();
    // A flag already at 0 posts nothing. The change posted below starts no new test, as the hub
    // starts one only while the flag is set.
    if (!mode.ServiceModeSerialSelfTest)
        return;
    mode.ServiceModeSerialSelfTest = 0;
    post(int(gen::VarServiceModeSerialSelfTestChanged), 0, 0);
}
