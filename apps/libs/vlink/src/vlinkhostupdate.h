#pragma once

// Programs new firmware into a device on the motor bus from an update file. A device holds up
// to three parts (main firmware, bootloader, second controller), each a section of the file
// named by a device id. Per part the engine asks the device into its bootloader, waits for the
// erase, sends the section line by line (each line acknowledged, repeated when lost), then
// waits for the restart and the boot information. The owner calls step every few ms and hands
// over the reply bits that the core gathered (vlink_boot_take_update_flags); every wait is a
// deadline on the injected clock, nothing blocks.

#include "vlinkupdatefile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Knot;

// What the engine needs of the device entry it updates.
class VLinkUpdateDevice {
public:
    // The device reported a second controller present at that address.
    virtual bool secondControllerPresentAt(uint8_t address) const = 0;
    virtual void setUpdateProgress(int percent) = 0;  // of the part being programmed
    virtual void setUpdateFlag(bool flag) = 0;        // an update of it has ended

protected:
    ~VLinkUpdateDevice() = default;
};

// Reply bits of the devices, as the core gathers them.
enum VLinkUpdateEvent : uint32_t {
    VLinkEvBootloaderStarted = 0x01,
    VLinkEvBootloaderStartError = 0x02,
    VLinkEvFlashErased = 0x04,
    VLinkEvLineOk = 0x08,
    VLinkEvLineMissed = 0x10,
    VLinkEvJumpToBootloader = 0x20,
    VLinkEvBusy = 0x40,
    VLinkEvProgramError = 0x80,
};

class VLinkHostUpdate {
public:
    using Clock = std::function<int64_t()>;  // monotonic nanoseconds

    enum PartKind : int { NoPart = 0, MainPart = 1, BootloaderPart = 2, SecondControllerPart = 3 };

    // Restarts of the part selection for a missing bootloader or main firmware before the
    // update gives up: a device that reports neither would otherwise select for ever.
    static constexpr int MaxSelectionRestarts = 4;
    static constexpr int MaxLineRetries = 120;
    static constexpr int MaxBootInfoPolls = 10;

    VLinkHostUpdate(std::function<void()> finished, std::function<bool()> dumpLines, Clock clock = nullptr);
    virtual ~VLinkHostUpdate() = default;
    VLinkHostUpdate(const VLinkHostUpdate&) = delete;
    VLinkHostUpdate& operator=(const VLinkHostUpdate&) = delete;

    void setLogCallback(VLinkUpdateLog log);

    // The file is checked in slices of at most CheckSlice of the owner's loop: checkFile runs
    // the first, continueCheck (called on every pass of the loop) the others. Meanwhile the
    // result is VLinkUpdateChecking; a device chosen meanwhile is selected once the check ends.
    static constexpr int64_t CheckSlice = 2'000'000;  // ns
    bool checkFile(const std::string& path);
    void continueCheck();
    bool checking() const { return m_checking; }
    void setNoFile();
    void openFile();
    bool selectDevice(uint8_t id);
    void resetProgress();
    void arm() { m_phase = 1; }

    // 0 while busy, 1 when finished or idle.
    int step(const std::string& fileName, Knot* knot, VLinkUpdateDevice* device, const std::vector<uint8_t>& targets);
    void handleEvent(uint32_t bits);

    static std::string statusText(int code);
    void logFailure();
    void reset(bool clearProgress);

    bool hasNoTargets() const { return m_targets.empty() || m_targets.front() == 0; }
    bool hasMainFirmware() const;
    bool hasBootloaderVersion() const;
    void resetState() { m_state = ProgramState::StartPart; }

    int result() const { return m_result; }
    int linesAcked() const { return m_linesAcked; }
    int progress() const { return m_progress; }
    uint8_t partsDone() const { return m_partsDone; }
    uint8_t partCount() const { return m_partCount; }
    const std::string& partName() const { return m_section.name; }
    bool started() const { return m_started; }
    bool finished() const { return m_finished; }
    bool running() const { return m_phase != 0; }

private:
    int64_t now() const { return m_clock(); }
    void wait(int64_t ms) { m_deadline = now() + ms * 1'000'000; }
    void startUpdate();
    void startWithFile();
    void endUpdate();
    void selectPart();
    // One part's programming, a step per call: select the part, bring the device into its
    // bootloader, wait for the erase, send the lines, wait for the restart and boot information.
    enum class ProgramState {
        StartPart = 0,
        SelectPart = 1,
        WaitSecondController = 2,
        EnterBootloader = 3,
        AwaitBootloader = 4,
        WaitSlowErase = 5,
        AwaitErase = 6,
        ProgramLine = 7,
        AwaitLine = 9,
        AwaitRestart = 10,
        PollBootInfo = 11,
    };

    void programStep();
    void startPart();
    void choosePart();
    void waitForSecondController();
    void enterBootloader();
    void awaitBootloader();
    void waitForSlowErase();
    void startEraseWait();
    void awaitErase();
    void programLine();
    void awaitLine();
    void awaitRestart();
    void pollBootInfo();
    int checkEvents(int kind);
    bool prepareLine();
    void sendLineData();
    void sendProgramRequest();
    void resendLine(bool afterTimeout);
    bool lineAcknowledged();
    void setProgress(int percent);
    void logProgress();
    bool moveToFront(uint8_t id);
    void dropFirstTarget();

    uint32_t m_events { 0 };
    int m_linesAcked { 0 };
    uint32_t m_sum { 0 };
    uint32_t m_lineSum { 0 };
    uint32_t m_lineAddress { 0 };
    int m_partKind { NoPart };
    int m_addressRetries { 0 };
    int m_bootInfoPolls { 0 };
    int m_selectionRestarts { 0 };
    uint8_t m_partsDone { 0 };
    uint8_t m_partCount { 0 };
    int m_result { VLinkUpdateStart };
    std::string m_fileName;
    VLinkUpdateFile m_file;
    bool m_checking { false };
    int m_selectAfterCheck { -1 };  // a device id, or -1
    std::vector<uint8_t> m_targets;
    std::vector<uint8_t> m_lineBytes;
    VLinkUpdateSection m_section;
    std::function<void()> m_finishedHook;
    std::function<bool()> m_dumpLines;
    VLinkUpdateLog m_log { nullptr };
    Clock m_clock;
    Knot* m_knot { nullptr };
    VLinkUpdateDevice* m_device { nullptr };
    int m_progress { 0 };
    int m_loggedProgress { 0 };
    int m_retries { 0 };
    bool m_resendLine { false };
    bool m_addressOnlyRetry { false };
    bool m_bootError { false };
    bool m_started { false };
    bool m_finished { false };
    bool m_lastLineDone { false };
    bool m_hadTimeout { false };
    bool m_retriesRaised { false };  // a jump to the bootloader raised the attempts once this part
    int64_t m_deadline { 0 };
    int m_phase { 0 };
    ProgramState m_state { ProgramState::StartPart };
    int m_lastCheck { 0 };
};
