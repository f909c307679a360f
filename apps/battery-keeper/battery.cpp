/*
 * Polls the battery gauge step by step and publishes its answers in the shared MemDynamic block,
 * while a state machine settles whether the pack is genuine. Each run of cyclic first checks for
 * values gone silent, then takes the current step; a register's answer arrives later through a
 * link callback, which stores it and renews its watch. Steps 0 to 2 read voltage, temperature and
 * current; step 3 holds the round until the authentication is decided, then reads the charge of a
 * smart pack. The link must have been opened before anything can be read, and removed() starts
 * both sequences over for the next pack.
 */
#include "battery.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Register r covers byte addresses 2r and 2r + 1, so temperature is read from 0x06 and 0x07.
constexpr uint8_t temperatureRegister = 3;
constexpr uint8_t voltageRegister = 4;
constexpr uint8_t currentRegister = 6;
constexpr uint8_t chargeRegister = 22;

// Both limits run from the same stateTime, so after the 250 ms wait about 750 ms remain for the
// response.
constexpr int64_t computeNs = 250'000'000;
constexpr int64_t resultNs = 1'000'000'000;
// Six polling cycles: longer than two failed authentications, during which nothing is read.
constexpr int64_t silentNs = 3'000'000'000;
constexpr unsigned short fullPercent = 100;
// What MemDynamic holds for a value the gauge does not give.
constexpr int32_t unknownPercent = -1;
// NaN compares unequal even to itself, so a reader has to test for it with isnan, not ==.
constexpr float unknownValue = std::numeric_limits<float>::quiet_NaN();
// As the log names them, by Battery::Value.
constexpr const char* valueNames[] = { "voltage", "temperature", "current", "charge" };

} // namespace

int64_t Battery::monotonicNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// hdq is declared before m_clock, so its lambda copies clock before the parameter is moved from.
// Reordering those members would break that.
Battery::Battery(EventPoll* poll, const gen::BlockSet& blocks, std::optional<Hdq::Key> key, std::string device,
                 Clock clock)
    : hdq(poll, std::move(device),
          [clock] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock())); })
    , dynamic(blocks.get<gen::MemDynamic>())
    , m_hasKey(key.has_value())
    , m_clock(std::move(clock))
    , m_silences { RepeatedFailure(failureClock()), RepeatedFailure(failureClock()), RepeatedFailure(failureClock()),
                   RepeatedFailure(failureClock()) }
    , m_percentRefusals(failureClock())
{
    // Left at 0, the watches would count as silent in the first cyclic() once the clock is past 3
    // s.
    watchAgain(allValues);
    if (key)
        hdq.setKey(*key);
}

Battery::~Battery()
{
    hdq.close();
}

// Raises on failure. The link retries by itself only after a hang-up, so until this has succeeded
// reads are dropped without a callback.
void Battery::open()
{
    hdq.open();
}

RepeatedFailure::Clock Battery::failureClock() const
{
    return [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(m_clock())); };
}

bool Battery::hasRecentValues() const
{
    // Subtracted as integers first: a float cannot hold a large nanosecond count finely enough.
    return float(m_clock() - lastRead) / 1e9f < 1.0f;
}

// Returns once the command is sent; store runs from a later link event. A dropped read calls
// nothing, so only the silence watch notices it. A charge that storePercent refuses still counts
// as an answer.
void Battery::readRegister(uint8_t reg, Value value, std::function<void(unsigned short)> store)
{
    hdq.startRegisterRead(reg, [this, value, store = std::move(store)](unsigned short word) {
        Watch& watch = m_watches[value];
        LOG_REPEATED_RECOVERED(m_silences[value], LogLight, "Battery gauge gives its %s again", valueNames[value]);
        watch.unknown = false;
        store(word);
        lastRead = m_clock();
        watch.lastAnswer = lastRead;
    });
}

// Bit i stands for Value i, so 1u << Charge is 8. MemDynamic keeps its contents until the next
// answer or silence.
void Battery::watchAgain(unsigned values)
{
    const int64_t now = m_clock();
    for (size_t i = 0; i < m_watches.size(); ++i) {
        if (values & (1u << i))
            m_watches[i] = Watch { now, false };
    }
}

// 100 is stored as it is, 101 becomes -1. The flag keeps a run of refusals to one log call, until
// a valid charge or a removal clears it.
void Battery::storePercent(unsigned short value)
{
    if (value > fullPercent) {
        const bool logged = m_percentRefused;
        m_percentRefused = true;
        setAndPost(dynamic.BattPercent, Notify { gen::VarBattPercentChanged, 0, 0 }, unknownPercent);
        if (!logged)
            LOG_REPEATED_ALIKE(m_percentRefusals, Warn, "Battery charge %u %% is out of range, refused", unsigned(value));
        return;
    }
    m_percentRefused = false;
    LOG_REPEATED_END(m_percentRefusals);
    setAndPost(dynamic.BattPercent, Notify { gen::VarBattPercentChanged, 0, 0 }, int32_t(value));
}

void Battery::markUnknownWhenSilent()
{
    // The charge is read from smart packs only: of the others it is no value that went silent.
    const bool chargeRead = state == Known && smart;
    const int64_t now = m_clock();
    for (size_t i = 0; i < m_watches.size(); ++i) {
        Watch& watch = m_watches[i];
        if (watch.unknown || now - watch.lastAnswer <= silentNs || (i == Charge && !chargeRead))
            continue;
        // Set so that a silence is posted and logged on its first run only; an answer or
        // watchAgain clears it.
        watch.unknown = true;
        switch (Value(i)) {
        case Voltage:
            setAndPost(dynamic.BattVoltage, Notify { gen::VarBattVoltageChanged, 0, 0 }, unknownValue);
            break;
        case Temperature:
            setAndPost(dynamic.BattTemperature, Notify { gen::VarBattTemperatureChanged, 0, 0 }, unknownValue);
            break;
        case Current:
            setAndPost(dynamic.BattCurrent, Notify { gen::VarBattCurrentChanged, 0, 0 }, unknownValue);
            break;
        case Charge:
        case valueCount:
            setAndPost(dynamic.BattPercent, Notify { gen::VarBattPercentChanged, 0, 0 }, unknownPercent);
            break;
        }
        LOG_REPEATED(m_silences[i], Warn, "Battery gauge does not give its %s, it is unknown", valueNames[i]);
    }
}

void Battery::cyclic()
{
    markUnknownWhenSilent();
    switch (step) {
    case 0:
        readRegister(voltageRegister, Voltage, [this](unsigned short value) {
            setAndPost(dynamic.BattVoltage, Notify { gen::VarBattVoltageChanged, 0, 0 }, float(value) * 0.001f);
        });
        step = 1;
        break;
    case 1:
        readRegister(temperatureRegister, Temperature, [this](unsigned short value) {
            // Tenths of a kelvin to degrees Celsius: 2981 gives 298.1 - 273.15 = 24.95.
            setAndPost(dynamic.BattTemperature, Notify { gen::VarBattTemperatureChanged, 0, 0 },
                       float(value) * 0.1f - 273.15f);
        });
        step = 2;
        break;
    case 2:
        readRegister(currentRegister, Current, [this](unsigned short value) {
            // The word is signed: 0xFF38 is -200 and gives -0.2; without the cast it would give
            // 65.336.
            setAndPost(dynamic.BattCurrent, Notify { gen::VarBattCurrentChanged, 0, 0 },
                       float(int16_t(value)) * 0.001f);
        });
        step = 3;
        break;
    case 3: {
        const int result = authenticationDependentStuff();
        // A nested run may have moved the step on already.
        if (result == 0)
            step = step + 1;
        break;
    }
    // Step 4 reads nothing, so a full round takes five calls.
    default:
        step = 0;
        break;
    }
}

// Returns 0 only when entered in Known, which lets cyclic() leave step 3; 1 keeps it there.
int Battery::authenticationDependentStuff()
{
    const int entry = state;
    switch (state) {
    case Known:
        if (smart) {
            readRegister(chargeRegister, Charge, [this](unsigned short value) { storePercent(value); });
        }
        return 0;
    case Start:
        if (!m_hasKey) {
            // No key, no exchange: the pack is polled as one that is not genuine.
            smart = false;
            state = Known;
            break;
        }
        // A lost link is waited for; the challenge goes out once it is back.
        if (!hdq.available())
            return 1;
        LOG(LogLight, "Checking battery type");
        // Set before the call, because ChallengeWritten is reported from inside it. Set
        // afterwards, it would overwrite Challenged, and Challenging has no way on by itself.
        state = Challenging;
        hdq.startAuthentication([this](Hdq::AuthState result) {
            switch (result) {
            case Hdq::AuthState::ChallengeWritten:
                state = Challenged;
                break;
            case Hdq::AuthState::Passed:
                authenticationResult(true);
                break;
            case Hdq::AuthState::Failed:
                authenticationResult(false);
                break;
            }
        });
        break;
    case Challenging:
        break;
    case Challenged:
        state = Computing;
        stateTime = m_clock();
        break;
    case Computing:
        if (m_clock() - stateTime > computeNs)
            state = ReadResponse;
        break;
    case ReadResponse:
        state = AwaitResult;
        hdq.continueAuthentication();
        break;
    case AwaitResult:
        // Also ends the wait when the response stops halfway, since the link then reports no
        // result.
        if (m_clock() - stateTime > resultNs)
            authenticationResult(false);
        break;
    default:
        break;
    }
    // Runs on without waiting for the next tick: Start passes through Challenged to Computing in
    // one call, and stops there because no time has elapsed.
    if (state != entry)
        cyclic();
    return 1;
}

// The first failure goes back to Start, the second settles on not smart. failedAttempts is cleared
// only by removed(), so that verdict stands while the pack is in.
void Battery::authenticationResult(bool genuine)
{
    if (genuine) {
        LOG(LogLight, "Battery is%s smart", "");
        state = Known;
        smart = true;
        // The charge is read from now on, and given its own time to answer.
        watchAgain(1u << Charge);
        // The step is still 3, so the charge read starts at once, from within the authentication's
        // own callback; the link keeps the old transfer alive until it returns.
        cyclic();
    } else if (failedAttempts != 0) {
        LOG(LogLight, "Battery is%s smart", " not");
        smart = false;
        state = Known;
    } else {
        LOG(LogLight, "Authentication failed, trying again");
        state = Start;
        failedAttempts += 1;
    }
}

void Battery::removed()
{
    LOG(LogLight, "Battery removed");
    step = 0;
    setAndPost(dynamic.BattPercent, Notify { gen::VarBattPercentChanged, 0, 0 }, int32_t(0));
    setAndPost(dynamic.BattVoltage, Notify { gen::VarBattVoltageChanged, 0, 0 }, 0.0f);
    // What a raw word of 0 converts to; an absent pack shows zeros, a silent gauge NaN.
    setAndPost(dynamic.BattTemperature, Notify { gen::VarBattTemperatureChanged, 0, 0 }, -273.15f);
    setAndPost(dynamic.BattCurrent, Notify { gen::VarBattCurrentChanged, 0, 0 }, 0.0f);
    state = Start;
    smart = false;
    failedAttempts = 0;
    // The next pack is given its own time to answer.
    watchAgain(allValues);
    m_percentRefused = false;
}

std::optional<Hdq::Key> readAuthKey(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        LOG(Warn, "Battery authentication key %s: %s; no pack counts as smart", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    // Room for 16 characters, a newline and one more, so a longer file shows up as a count of 18
    // and is refused.
    char text[Hdq::Key {}.size() + 2] {};
    // Checks the opened descriptor, not the path, so the file examined is the one read.
    const bool stated = ::fstat(fd, &status) == 0;
    const ssize_t count = stated && S_ISREG(status.st_mode) ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    const char* problem = nullptr;
    Hdq::Key key {};
    if (!stated || !S_ISREG(status.st_mode) || count < 0)
        problem = "cannot be read";
    else if (status.st_mode & 077)
        problem = "may be read or written by others than its owner";
    else if (!(size_t(count) == key.size() || (size_t(count) == key.size() + 1 && text[key.size()] == '\n')))
        problem = "does not hold 16 characters";
    for (size_t i = 0; !problem && i < key.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
        // otherwise they fail the second.
        if (text[i] < 0x20 || text[i] > 0x7E)
            problem = "holds a character that is not printable ASCII";
        key[i] = uint8_t(text[i]);
    }
    if (problem) {
        LOG(Warn, "Battery authentication key %s %s; no pack counts as smart", path.c_str(), problem);
        return std::nullopt;
    }
    return key;
}
