#include "vlinkhostupdate.h"

#include "vlinkboot.h"
#include "vlinkcore.h"
#include "vlinktimers.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace {

constexpr int64_t DefaultWait = 500;  // ms
constexpr int LineRetryLimit = 119;   // program requests repeated for one line after time-outs
constexpr uint8_t SecondControllerFlag = 0x02;
constexpr uint8_t NoDeviceInfo = 255;
// Devices with their own timing around the bootloader entry.
constexpr uint8_t SlowEraseDevice = 0x8B;
constexpr uint8_t SlowEnterDevice = 0x8F;

constexpr const char* EventNames[] = { "VL_EV_BOOTLOADER_STARTED", "VL_EV_ERROR_BOOTLOADER_START", "VL_EV_FLASH_ERASED",
    "VL_EV_DAT_OK", "VL_EV_DAT_MISSED", "VL_EV_JUMP_TO_BOOTLOADER", "VL_EV_BUSY", "VL_EV_PROG_ERROR" };

struct StatusText {
    int code;
    const char* text;
};

constexpr StatusText StatusTexts[] = {
    { 0, "Update start" },
    { 1, "Checking file..." },
    { 2, "File check ok" },
    { 3, "Select controller" },
    { 4, "Waiting for reboot" },
    { 5, "Wait on bootinfo" },
    { 6, "Erasing flash..." },
    { 7, "Programming data..." },
    { 8, "Packet lost, retry" },
    { 9, "MCU busy" },
    { 10, "Firmware updated" },
    { 11, "Update completed" },
    { 12, "No Ext SW found" },
    { -1, "Reboot timeout" },
    { -2, "Erasing failed" },
    { -3, "Boot info timeout" },
    { -4, "No main found" },
    { -5, "Missing bootloader" },
    { -6, "Bootloader error" },
    { -7, "Update timed out" },
    { -8, "update already started" },
    { -9, "File checksum err" },
    { -11, "File unsupported" },
    { -12, "filename and data doesn't match. abort update" },
    { -13, "Incompatible file" },
    { -14, "Wrong file" },
    { -15, "File not readable" },
    { -16, "File not found" },
    { -17, "Invalid file" },
    { -18, "device not found" },
    { -19, "File too old or Wrong File" },
};

// Takes the bits of mask out of events; true when any was set.
bool take(uint32_t& events, uint32_t mask)
{
    const bool any = events & mask;
    events &= ~mask;
    return any;
}

} // namespace

VLinkHostUpdate::VLinkHostUpdate(std::function<void()> finished, std::function<bool()> dumpLines, Clock clock)
    : m_finishedHook(std::move(finished))
    , m_dumpLines(std::move(dumpLines))
    , m_clock(clock ? std::move(clock) : Clock(VLinkTimers::steadyNanoseconds))
{
    reset(true);
}

void VLinkHostUpdate::setLogCallback(VLinkUpdateLog log)
{
    m_log = log;
    m_file.setLogCallback(log);
}

bool VLinkHostUpdate::checkFile(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        m_result = VLinkUpdateNotFound;
        return false;
    }
    m_selectAfterCheck = -1;
    m_result = m_file.begin(path, true);
    m_checking = m_result == VLinkUpdateChecking;
    continueCheck();
    return m_result == VLinkUpdateChecking || m_result == VLinkUpdateFileOk;
}

void VLinkHostUpdate::continueCheck()
{
    if (!m_checking)
        return;
    // Lines are taken in small groups until the slice is used up.
    constexpr size_t linesPerRead = 64;
    const int64_t end = now() + CheckSlice;
    int result;
    do
        result = m_file.advance(linesPerRead);
    while (result == VLinkUpdateChecking && now() < end);
    if (result == VLinkUpdateChecking)
        return;
    m_checking = false;
    m_result = result;
    if (m_selectAfterCheck >= 0) {
        const uint8_t id = uint8_t(m_selectAfterCheck);
        m_selectAfterCheck = -1;
        selectDevice(id);
    }
}

void VLinkHostUpdate::setNoFile()
{
    m_checking = false;
    m_selectAfterCheck = -1;
    m_file.close();
    m_result = VLinkUpdateNotFound;
}

void VLinkHostUpdate::openFile()
{
    m_selectAfterCheck = -1;
    m_result = m_file.begin(m_fileName, false);
    m_checking = m_result == VLinkUpdateChecking;
    continueCheck();
}

bool VLinkHostUpdate::selectDevice(uint8_t id)
{
    if (m_checking) {
        m_selectAfterCheck = id;
        return true;
    }
    if (m_file.findSection(id, m_section)) {
        m_result = VLinkUpdateFileOk;
        return true;
    }
    m_result = VLinkUpdateIncompatible;
    logFailure();
    return false;
}

void VLinkHostUpdate::resetProgress()
{
    reset(true);
    m_started = false;
    m_finished = false;
}

bool VLinkHostUpdate::hasMainFirmware() const { return m_knot && (m_knot->major || m_knot->minor || m_knot->patch); }

bool VLinkHostUpdate::hasBootloaderVersion() const
{
    return m_knot && (m_knot->deviceInfo.version[0] || m_knot->deviceInfo.version[1] || m_knot->deviceInfo.version[2]);
}

int VLinkHostUpdate::step(const std::string& fileName, Knot* knot, VLinkUpdateDevice* device,
                          const std::vector<uint8_t>& targets)
{
    switch (m_phase) {
    case 0:
        return 1;
    case 1:
        m_result = VLinkUpdateStart;
        if (!knot || targets.empty()) {
            m_result = VLinkUpdateDeviceNotFound;
            m_phase = 0;
            return 1;
        }
        m_knot = knot;
        m_device = device;
        m_fileName = fileName;
        m_targets = targets;
        startUpdate();
        return 0;
    case 2:
        if (now() >= m_deadline) {
            VLINK_UPDATE_LOG(DebugLight, "Boot Info received");
            m_phase = 3;
        }
        return 0;
    case 3:
        if (!hasNoTargets() && (m_result == VLinkUpdateStart || m_result == VLinkUpdateSelectController)) {
            m_started = true;
            programStep();
        } else
            m_phase = 4;
        return 0;
    case 6:
        continueCheck();
        if (!m_checking)
            startWithFile();
        return 0;
    case 4:
        if (m_result != VLinkUpdateStart && m_result != VLinkUpdateSelectController)
            logFailure();
        else {
            m_result = VLinkUpdateCompleted;
            VLINK_UPDATE_LOG(LogLight, "%s", statusText(m_result).c_str());
        }
        endUpdate();
        return 1;
    default:
        endUpdate();
        return 1;
    }
}

void VLinkHostUpdate::startUpdate()
{
    reset(true);
    m_started = false;
    m_finished = false;
    vlink_boot_set_updating(true);
    openFile();
    if (m_checking)
        m_phase = 6;
    else
        startWithFile();
}

// The file checked: the device is asked for its boot information, or the update ends.
void VLinkHostUpdate::startWithFile()
{
    m_partCount = uint8_t(m_file.sections().size());
    if (m_result == VLinkUpdateFileOk) {
        m_result = VLinkUpdateStart;
        VLinkUpdateSection own;
        if (m_file.findSection(m_knot->type, own)) {
            vlink_boot_info_request(m_knot->address);
            wait(750);
            VLINK_UPDATE_LOG(DebugLight, "Wait for BootInfo");
            m_phase = 2;
            m_state = ProgramState::StartPart;
            return;
        }
        m_result = VLinkUpdateTooOld;
    }
    logFailure();
    m_phase = 5;
}

void VLinkHostUpdate::endUpdate()
{
    if (m_device)
        m_device->setUpdateFlag(true);
    m_started = false;
    m_finished = true;
    reset(false);
    m_phase = 0;
    if (m_finishedHook)
        m_finishedHook();
}

void VLinkHostUpdate::handleEvent(uint32_t bits)
{
    m_events |= bits;
    VLINK_UPDATE_LOG(DebugLight, "updateEvent: 0x%04x", m_events);
    for (unsigned bit = 0; bit < 8; ++bit) {
        if (m_events & (1u << bit))
            VLINK_UPDATE_LOG(DebugLight, "%s", EventNames[bit]);
    }
}

std::string VLinkHostUpdate::statusText(int code)
{
    for (const StatusText& s : StatusTexts) {
        if (s.code == code)
            return s.text;
    }
    return "Unknown error";
}

void VLinkHostUpdate::logFailure()
{
    VLINK_UPDATE_LOG(Error, "Vlink Update failed! Reason : %s, NumberOfLines : %u \n", statusText(m_result).c_str(),
        unsigned(m_linesAcked));
}

void VLinkHostUpdate::reset(bool clearProgress)
{
    m_events = 0;
    m_linesAcked = 0;
    m_sum = 0;
    m_lineSum = 0;
    m_addressRetries = 0;
    m_bootInfoPolls = 0;
    m_retries = 0;
    m_selectionRestarts = 0;
    vlink_boot_set_updating(false);
    if (clearProgress && m_device) {
        setProgress(0);
        m_loggedProgress = 0;
        m_partsDone = 0;
        m_partCount = 0;
    }
    m_resendLine = false;
    m_addressOnlyRetry = false;
    m_bootError = false;
    m_file.close();
}

bool VLinkHostUpdate::moveToFront(uint8_t id)
{
    for (size_t at : { size_t(2), size_t(1) }) {
        if (m_targets.size() > at && m_targets[at] == id) {
            std::swap(m_targets[0], m_targets[at]);
            return true;
        }
    }
    return false;
}

void VLinkHostUpdate::dropFirstTarget()
{
    if (!m_targets.empty())
        m_targets.erase(m_targets.begin());
}

void VLinkHostUpdate::selectPart()
{
    m_result = VLinkUpdateSelectController;
    const uint8_t t = m_targets.front();
    const uint8_t info = m_knot->deviceInfo.info;
    const bool bootloaderMissing = m_knot->deviceInfo.version[0] == 0;
    bool second = false;
    if (t == m_knot->type) {
        VLINK_UPDATE_LOG(LogLight, "Main update");
        m_partKind = MainPart;
        if (bootloaderMissing) {
            VLINK_UPDATE_LOG(LogLight, "Main update, but the bootloader is missing. Update the bootloader first.");
            if (moveToFront(info))
                m_partKind = BootloaderPart;
            m_result = VLinkUpdateMissingBootloader;
            return;
        }
    } else if (t == info || info == NoDeviceInfo) {
        VLINK_UPDATE_LOG(LogLight, "Bootloader update");
        m_partKind = BootloaderPart;
        if (!hasMainFirmware()) {
            VLINK_UPDATE_LOG(LogLight, "Bootloader update, but main is missing. Update main first.");
            if (moveToFront(m_knot->type))
                m_partKind = MainPart;
            m_result = VLinkUpdateNoMain;
            return;
        }
    } else {
        if (!(m_knot->deviceInfo.flags & SecondControllerFlag) || !m_device || !m_device->secondControllerPresentAt(t)) {
            m_partKind = NoPart;
            m_result = VLinkUpdateIncompatible;
            return;
        }
        VLINK_UPDATE_LOG(LogLight, "VLinkDev2 update");
        m_partKind = SecondControllerPart;
        if (bootloaderMissing || !hasMainFirmware()) {
            dropFirstTarget();
            m_result = VLinkUpdateNoSecondSoftware;
            return;
        }
        second = true;
    }
    if (m_file.findSection(t, m_section))
        return;
    if (second) {
        dropFirstTarget();
        m_result = VLinkUpdateNoSecondSoftware;
    } else
        m_result = VLinkUpdateWrongFile;
}

void VLinkHostUpdate::programStep()
{
    switch (m_state) {
    case ProgramState::StartPart:
        startPart();
        break;
    case ProgramState::SelectPart:
        choosePart();
        break;
    case ProgramState::WaitSecondController:
        waitForSecondController();
        break;
    case ProgramState::EnterBootloader:
        enterBootloader();
        break;
    case ProgramState::AwaitBootloader:
        awaitBootloader();
        break;
    case ProgramState::WaitSlowErase:
        waitForSlowErase();
        break;
    case ProgramState::AwaitErase:
        awaitErase();
        break;
    case ProgramState::ProgramLine:
        programLine();
        break;
    case ProgramState::AwaitLine:
        awaitLine();
        break;
    case ProgramState::AwaitRestart:
        awaitRestart();
        break;
    case ProgramState::PollBootInfo:
        pollBootInfo();
        break;
    }
}

void VLinkHostUpdate::startPart()
{
    m_retries = 10;
    setProgress(0);
    m_lastCheck = 0;
    m_lastLineDone = false;
    m_hadTimeout = false;
    m_retriesRaised = false;
    m_events = 0;
    m_state = ProgramState::SelectPart;
}

void VLinkHostUpdate::choosePart()
{
    selectPart();
    if (m_result == VLinkUpdateSelectController) {
        if (m_partKind == SecondControllerPart) {
            m_state = ProgramState::WaitSecondController;
            wait(800);
        } else
            m_state = ProgramState::EnterBootloader;
    } else if (m_result == VLinkUpdateNoSecondSoftware) {
        m_state = ProgramState::StartPart;
        m_result = VLinkUpdateSelectController;
    } else if (m_result == VLinkUpdateNoMain || m_result == VLinkUpdateMissingBootloader) {
        // Bounded: the code stays and ends the update once the restarts are used up.
        if (++m_selectionRestarts <= MaxSelectionRestarts) {
            m_state = ProgramState::StartPart;
            m_result = VLinkUpdateSelectController;
        }
    }
}

void VLinkHostUpdate::waitForSecondController()
{
    if (now() >= m_deadline)
        m_state = ProgramState::EnterBootloader;
}

void VLinkHostUpdate::enterBootloader()
{
    m_events = 0;
    VLinkBootEnter enter;
    enter.deviceType = m_knot->type;
    enter.mode = uint8_t(m_partKind);
    enter.value1 = m_knot->serial;
    enter.value2 = uint16_t(m_section.lastLine + 1);
    vlink_boot_enter(enter, m_knot->address);
    m_state = ProgramState::AwaitBootloader;
    wait(m_knot->type == SlowEnterDevice && m_hadTimeout ? 2000 : DefaultWait);
}

void VLinkHostUpdate::awaitBootloader()
{
    const int c = checkEvents(1);
    if (c == 1) {
        m_hadTimeout = true;
        --m_retries;
    }
    if (m_bootError) {
        m_bootError = false;
        return;
    }
    if (m_retries <= 0) {
        m_result = VLinkUpdateBootloaderError;
        return;
    }
    if (c == 1 && m_result == VLinkUpdateSelectController)
        m_state = ProgramState::SelectPart;
    else if (c == 3 && m_result == VLinkUpdateSelectController) {
        if (m_knot->type == SlowEraseDevice) {
            m_state = ProgramState::WaitSlowErase;
            wait(1800);
        } else
            startEraseWait();
    }
}

void VLinkHostUpdate::waitForSlowErase()
{
    if (now() >= m_deadline)
        startEraseWait();
}

void VLinkHostUpdate::startEraseWait()
{
    wait(15000);
    VLINK_UPDATE_LOG(LogLight, "wait for erase");
    m_state = ProgramState::AwaitErase;
}

void VLinkHostUpdate::awaitErase()
{
    if (m_result != VLinkUpdateSelectController)
        return;
    const int c = checkEvents(8);
    if (c == 1)
        m_result = VLinkUpdateEraseFailed;
    else if (c == 3) {
        m_state = ProgramState::ProgramLine;
        VLINK_UPDATE_LOG(LogLight, "Start programming the device flash");
        if (m_file.findSection(m_targets.front(), m_section)) {
            logProgress();
            m_linesAcked = 0;
            m_sum = m_section.headerSum;
            m_file.seek(m_section.dataOffset);
        } else {
            m_result = VLinkUpdateWrongFile;
            VLINK_UPDATE_LOG(Error, "programmDevice - getContentByDevId: STM_INVALID_FIRMWARE");
        }
    }
}

void VLinkHostUpdate::programLine()
{
    if (m_lastLineDone || m_addressRetries > LineRetryLimit) {
        if (m_result == VLinkUpdateStart) {
            VLINK_UPDATE_LOG(LogLight, "start post update procedure");
            vlink_boot_set_updating(false);
            dropFirstTarget();
            wait(5000);
            m_state = ProgramState::AwaitRestart;
        }
    } else if (prepareLine()) {
        m_addressRetries = 0;
        m_state = ProgramState::AwaitLine;
        wait(DefaultWait);
    }
}

void VLinkHostUpdate::awaitLine()
{
    const int c = checkEvents(2);
    if ((c == 1 || c == 2) && m_addressRetries <= LineRetryLimit) {
        if (c == 2)
            VLINK_UPDATE_LOG(DebugLight, "VLink device is busy - try resending data");
        else
            VLINK_UPDATE_LOG(DebugLight, "Timeout happend - try resending data");
        resendLine(c == 1);
        if (m_addressOnlyRetry)
            ++m_addressRetries;
        wait(DefaultWait);
        if (m_addressRetries >= MaxLineRetries) {
            m_result = VLinkUpdateTimedOut;
            VLINK_UPDATE_LOG(Warn, "prepareLine : STM_UPDATE_TIMEOUT");
        }
    } else if (c == 3) {
        // Cleared first, so that a checksum fault found at the last line stays.
        m_result = VLinkUpdateStart;
        m_lastLineDone = lineAcknowledged();
        m_state = ProgramState::ProgramLine;
    } else
        m_result = VLinkUpdateStart;
}

void VLinkHostUpdate::awaitRestart()
{
    const int c = checkEvents(32);
    if (c == 1) {
        m_bootInfoPolls = 0;
        vlink_boot_set_updating(true);
        m_result = VLinkUpdateBootInfoTimeout;
    } else if (c == 3) {
        m_bootInfoPolls = 0;
        vlink_boot_set_updating(true);
        vlink_boot_info_request(m_knot->address);
        m_state = ProgramState::PollBootInfo;
        wait(DefaultWait);
    }
}

void VLinkHostUpdate::pollBootInfo()
{
    if (now() >= m_deadline && m_bootInfoPolls < MaxBootInfoPolls) {
        if (hasBootloaderVersion()) {
            ++m_partsDone;
            m_state = ProgramState::StartPart;
        } else {
            ++m_bootInfoPolls;
            wait(DefaultWait);
        }
    }
    if (m_bootInfoPolls >= MaxBootInfoPolls) {
        VLINK_UPDATE_LOG(Warn, "STM_BOOTINFO_TIMEOUT");
        m_result = VLinkUpdateBootInfoTimeout;
        m_state = ProgramState::StartPart;
    }
}

int VLinkHostUpdate::checkEvents(int kind)
{
    if (now() >= m_deadline)
        return m_lastCheck = 1;
    int c = 0;
    switch (kind) {
    case 1:
        // Once per part: a device that answers every entry with a jump would otherwise be asked
        // again for ever.
        if (take(m_events, VLinkEvJumpToBootloader) && !m_retriesRaised) {
            m_retries = 30;
            m_retriesRaised = true;
        }
        if (m_events & (VLinkEvProgramError | VLinkEvBootloaderStartError)) {
            if (m_events & VLinkEvBootloaderStartError)
                m_bootError = true;
            take(m_events, VLinkEvProgramError | VLinkEvBootloaderStartError);
            c = 4;
        } else if (m_events & VLinkEvFlashErased)
            c = 3;
        else if (take(m_events, VLinkEvBootloaderStarted))
            c = 3;
        break;
    case 2:
        if (take(m_events, VLinkEvLineMissed | VLinkEvBusy)) {
            m_resendLine = true;
            c = 2;
        } else if (take(m_events, VLinkEvLineOk))
            c = 3;
        else if (take(m_events, VLinkEvProgramError))
            c = 4;
        break;
    case 8:
        if (take(m_events, VLinkEvProgramError))
            c = 4;
        else if (take(m_events, VLinkEvFlashErased))
            c = 3;
        break;
    case 32:
        c = m_knot->deviceInfo.info != 0 && hasMainFirmware() ? 3 : 0;
        break;
    default:
        break;
    }
    return m_lastCheck = c;
}

bool VLinkHostUpdate::prepareLine()
{
    if (!m_file.readLine(m_section.id, m_lineAddress, m_lineSum, m_lineBytes)) {
        m_result = VLinkUpdateWrongFile;
        VLINK_UPDATE_LOG(Error, "prepareLine - getUpdateLine: STM_INVALID_FIRMWARE\n");
        return false;
    }
    m_sum += m_lineSum;
    if (m_dumpLines && m_dumpLines()) {
        std::string hex;
        static constexpr char Digits[] = "0123456789abcdef";
        for (uint8_t b : m_lineBytes) {
            hex += Digits[b >> 4];
            hex += Digits[b & 15];
            hex += ' ';
        }
        VLINK_UPDATE_LOG(DebugLight, "flashData: %s", hex.c_str());
    }
    sendLineData();
    VLINK_UPDATE_LOG(DebugLight, "LineAddress: 0x%0x", m_lineAddress);
    sendProgramRequest();
    return true;
}

void VLinkHostUpdate::sendLineData()
{
    for (uint8_t part = 0; part < VLinkBootParts; ++part)
        vlink_boot_send_part(m_lineBytes.data() + part * 8, part, m_knot->address);
}

void VLinkHostUpdate::sendProgramRequest()
{
    VLinkBootLine request;
    request.address = m_lineAddress;
    request.count = VLinkBootLineSize;
    request.flag = uint32_t(m_linesAcked) == m_section.lastLine ? 1 : 0;
    // The checksum of the line itself: a request repeated without its parts must still carry it.
    request.crc = vlink_boot_crc(m_lineBytes.data());
    vlink_boot_program(request, m_knot->address);
}

void VLinkHostUpdate::resendLine(bool afterTimeout)
{
    if (!afterTimeout || m_resendLine) {
        m_resendLine = false;
        m_addressOnlyRetry = false;
        VLINK_UPDATE_LOG(DebugLight, "resend the complete line!");
        sendLineData();
    } else {
        m_addressOnlyRetry = true;
        VLINK_UPDATE_LOG(DebugLight, "timeout! retry only address!");
    }
    sendProgramRequest();
}

bool VLinkHostUpdate::lineAcknowledged()
{
    ++m_linesAcked;
    const int64_t last = m_section.lastLine;
    setProgress(last ? int(std::min<int64_t>(100, int64_t(m_linesAcked) * 100 / last)) : 0);
    if (m_linesAcked != last + 1) {
        if (m_progress - m_loggedProgress >= 10)
            logProgress();
        return false;
    }
    setProgress(100);
    logProgress();
    if (m_sum != m_section.totalSum)
        m_result = VLinkUpdateChecksumError;
    return true;
}

void VLinkHostUpdate::setProgress(int percent)
{
    m_progress = percent;
    if (m_device)
        m_device->setUpdateProgress(percent);
}

void VLinkHostUpdate::logProgress()
{
    m_loggedProgress = m_progress;
    VLINK_UPDATE_LOG(LogLight, "Vlink Update: %d/100 of DevId: %02X (%s)", m_progress, unsigned(m_section.id),
        m_section.name.c_str());
}
