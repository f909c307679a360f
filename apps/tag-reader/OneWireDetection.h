#pragma once

// The search and reading machine of the 1-Wire bus master: starts a search on one branch of
// the bus switch, waits for the bus master's report on the w1 connector, counts and lists the
// slaves, reads the EEPROM of each with retries and hands the contents to the tag reader's
// handler, and keeps track of the knob ring, the radio modem and the internal chip. Too many
// bad connector messages disable the 1-Wire function for good (OneWireFailed).

#include "EventPoll.h"
#include "RepeatedFailure.h"
#include "W1Connector.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace gen {
class BlockSet;
struct MemCamera;
struct MemDeviceState;
struct MemDynamic;
struct MemGuiLocal;
struct MemPersistent;
struct MemServiceMode;
struct MemScalePlanner;
struct MemStatic;
} // namespace gen

class GpioLine;
class RingHelper;

enum class DetectionState { CheckOneWireCount, ReadOneWireDataModem, ReadOneWireDataPremarkedRing, DoneWithReading };

class OneWireDetection final : public EventPoll::Callback {
public:
    using DataHandler = std::function<void(std::istream&, const uint64_t&)>;

    static constexpr const char* masterFolder = "/sys/bus/w1/devices/w1_bus_master1/";
    static constexpr const char* devicesFolder = "/sys/bus/w1/devices/";
    // Failed reads in a row before a device is given up.
    static constexpr int maxRetries = 5;
    // Bad connector messages taken before the function is disabled.
    static constexpr int maxNetlinkErrors = 10;
    // Steps a search waits for its end to be reported (a lost message, a search request that
    // never reached the bus master) before it is ended without a result.
    static constexpr int searchWaitSteps = 10;
    // More than any chip on the bus holds.
    static constexpr size_t maxEepromSize = 8192;

    OneWireDetection(EventPoll& poll, const gen::BlockSet& blocks, RingHelper& rings, std::function<void()> ringRemovedHook);
    ~OneWireDetection();
    OneWireDetection(const OneWireDetection&) = delete;
    OneWireDetection& operator=(const OneWireDetection&) = delete;

    void startSearch(DataHandler handler, bool knob);
    // True once per finished search cycle.
    bool step();
    // Whether no search is waiting for its end; a search that waited too long counts as ended.
    bool searchIdle();
    void setGpioLine(GpioLine* line) { gpioLine = line; }
    void setSuspended(bool suspend);
    void disconnectModemIfKnown();
    void ringReset(bool manual);
    void rereadInternal();

    bool ringPresent() const { return ringFound; }
    // The branch of the search last started: the knob's or the modem's.
    bool knobSearched() const { return knobBranch; }
    bool ringChangedDuringRun() const { return ringChanged; }
    void clearRingChanged() { ringChanged = false; }
    const std::string& ringDevicePath() const { return ringFolder; }
    const std::string& internalPath() const { return internalFolder; }
    const std::string& internalContent() const { return internalText; }
    DetectionState state() const { return currentState; }
    const char* stateName() const;
    bool disabled() const { return !connectorWatch; }

    void handleFdEvent(uint32_t kind) override;

private:
    void countError();
    void checkSlaves();
    void readKnobRing();
    void readModem();
    bool tryRead(uint8_t& retries, bool rememberFolder);
    void readDevices(std::string& content, uint64_t& id, bool rememberFolder);
    void reportFailure(int retries, const std::string* text);
    void disconnectModem();
    bool takeInternal(const std::string& name, const std::string& folder, const std::string& content);

    gen::MemDeviceState& deviceState;
    gen::MemDynamic& dynamic;
    gen::MemPersistent& persistent;
    gen::MemCamera& camera;
    gen::MemGuiLocal& gui;
    gen::MemStatic& statics;
    gen::MemServiceMode& serviceMode;
    gen::MemScalePlanner& planner;
    RingHelper& rings;
    std::function<void()> ringRemovedHook;

    std::unique_ptr<W1Connector> connector;
    EventPoll::Watch connectorWatch;

    bool knobBranch { false };
    GpioLine* gpioLine { nullptr };
    DataHandler dataHandler;
    bool suspended { false };
    bool reportRingFailure { true };
    bool reportModemFailure { true };
    bool ringFound { false };
    bool ringChanged { false };
    bool searchDone { true };
    int searchWait { 0 };
    uint8_t netlinkErrors { 0 };
    // A socket that fails every read would fail every wake-up of the loop.
    RepeatedFailure socketErrors;
    // A bus master that loses every search's end, or lists a count that is no number, would
    // say so at every search.
    RepeatedFailure lostSearchEnds;
    RepeatedFailure slaveCountErrors;
    // A slave count of the modem branch that can't be read is no search result: the modem
    // stays known until its count failed this many times in a row. On the knob branch such a
    // count is a miss, and a ring counts as gone at its second miss.
    static constexpr int unreadableCountsGone = 2;
    int unreadableCounts[2] {};
    uint8_t modemRetries { 0 };
    uint8_t ringRetries { 0 };
    int missCount { 0 };
    DetectionState currentState { DetectionState::CheckOneWireCount };
    std::vector<std::string> knownDevices;
    std::string ringName;
    std::string failedRingName;
    // The chips the failed-read counts were counted for.
    std::string ringRetriesChip;
    std::string modemRetriesChip;
    // The names the last search listed.
    std::vector<std::string> slaves;
    std::string internalName;
    std::string modemName;
    std::string failedModemName;
    std::string ringFolder;
    std::string internalFolder;
    std::string internalText;
};

// The internal chip's text lines: up to the end, an empty line or a line that begins with a
// zero byte.
std::vector<std::string> splitChipLines(const std::string& text);
