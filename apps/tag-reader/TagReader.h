#pragma once

// The 1-Wire manager: owns the bus master behind the branch switch, searches the knob branch
// (a marking ring) and the modem branch (the radio modem and the unit's internal chip) in
// turn every 300 ms, publishes what it reads, writes custom rings on request and keeps the
// internal chip's print revision in step with the product revision.

#include "EventPoll.h"
#include "FolderAt.h"
#include "LensState.h"
#include "ModemData.h"
#include "OneWireDetection.h"
#include "RingContent.h"
#include "RingHelper.h"
#include "RingWriter.h"
#include "ServerConnection.h"

#include "gen/Blocks.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

class GpioChip;
class GpioLine;

enum class TagReaderState { InitSearch, DoWork, WriteToCustomRing };

class TagReader final : public ServerConnection::EventHandler {
public:
    static constexpr int loopMs = 300;
    static constexpr const char* gpioChipPath = "/dev/gpiochip7";
    static constexpr unsigned switchLine = 11;
    static constexpr int printRetryCount = 10;

    // Opens the blocks, connects and subscribes, takes the switch line; throws on a failure.
    // Eeprom files default to the chips' own.
    explicit TagReader(EepromFiles* files = nullptr);
    ~TagReader();
    TagReader(const TagReader&) = delete;
    TagReader& operator=(const TagReader&) = delete;

    // Until a quit signal (true) or until 1-Wire was disabled (false).
    bool run();
    // One pass of the loop.
    void pass();

    void handleEvent(const Notify& record) override;

    void startSearch();
    void initGpio();
    void releaseGpio();
    void onRingData(std::istream& content, const uint64_t& id);
    void onModemData(std::istream& content, const uint64_t& id);
    void publishRing();
    void clearCustomRing();

    bool storeCustomRing(const std::string& bytes);
    void writeStepRun();
    void writeRing();
    void uploadRingTable();
    void checkPrintRevision();
    void updatePrintRevision(const char* revision);

    static const char* stateName(TagReaderState state);

private:
    void cameraStateChanged();
    // The ring file chosen in the file browser, opened, when it lies in a ring folder; throws
    // runtime_error otherwise.
    folderat::Opened chosenRingFile() const;
    std::string ringEeprom() const;
    int extensionOffset() const;

    const gen::BlockSet& blocks;
    gen::MemPersistent& persistent;
    gen::MemStatic& statics;
    gen::MemDynamic& dynamic;
    gen::MemDeviceState& deviceState;
    gen::MemLensProgramming& lensProgramming;
    gen::MemCamera& camera;
    gen::MemGuiLocal& gui;
    gen::MemScalePlanner& planner;
    Calculations::LensState lensState;
    RingHelper rings;
    SysfsEepromFiles chipFiles;
    RingWriter writer;
    OneWireDetection detection;

    unsigned currentBus { 0 };
    RingContent ring;
    ModemData modemData;
    std::unique_ptr<GpioChip> gpioChip;
    std::unique_ptr<GpioLine> gpioLine;
    TagReaderState state { TagReaderState::InitSearch };
    unsigned writeStep { 0 };
    bool knobOnly { false };
    bool suspended { false };
    bool ringPresentAtRun { false };
    bool cameraWasRunning { false };
    bool writeSucceeded { false };
    bool printCheckPending { true };
    // A ring-table upload asked for, run once a search of the knob branch has ended: the ring's
    // chip is not on the bus while the modem branch is searched.
    bool uploadPending { false };
    int printRetries { printRetryCount };
    uint8_t writeAttempts { 0 };
};
