/*
 * Searches the knob and the modem branch of one 1-Wire master in turn and turns the chips found
 * into ring, modem and internal-chip state for the rest of the system. startSearch selects the
 * branch and triggers the search, handleFdEvent hears its end on the netlink socket, and repeated
 * calls of step then check the slaves, read them and finish the cycle. Reading goes through
 * tryRead, which counts failures per branch, to readDevices, which hands a chip's content to the
 * handler given to startSearch. Both branches share the state, the handler and the list of known
 * devices, so one cycle must end before the next search starts.
 */
#include "OneWireDetection.h"

#include "AttributeFile.h"
#include "FailureText.h"
#include "Gpio.h"
#include "Host.h"
#include "Log.h"
#include "OneWireError.h"
#include "Publish.h"
#include "RingHelper.h"
#include "W1Message.h"

#include "gen/Blocks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/epoll.h>

using namespace tagreader;

namespace {

constexpr size_t receiveSize = 1024;
constexpr const char* internalMark = "intern";
// The internal chip holds "intern", the print number, a letter and the print revision.
constexpr size_t internalLines = 4;
// Measured on the text before the first NUL, so padding behind it does not count against the
// limit.
constexpr size_t internalTextSize = 256;


// A file that cannot be opened gives an empty string, the same as an empty first line; checkSlaves
// relies on std::stoi throwing for it.
std::string firstLine(const std::string& fixedPath)
{
    std::ifstream file(host::path(fixedPath));
    std::string line;
    std::getline(file, line);
    return line;
}

// At most limit bytes; false when the file holds more or cannot be read.
bool readBounded(const std::string& path, size_t limit, std::string& out)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    // One byte more than allowed is asked for, so that an oversized file shows without reading it
    // whole: with a limit of 4, a file of 9 bytes yields 5 and is refused, one of 4 bytes yields 4
    // and is accepted. An empty file is accepted too.
    out.assign(limit + 1, '\0');
    file.read(out.data(), std::streamsize(out.size()));
    out.resize(size_t(file.gcount()));
    return out.size() <= limit;
}

// The 64-bit ROM id as the file holds it, least significant byte first.
uint64_t readId(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // Zeroed first, so a missing file gives id 0 and a short one leaves its upper bytes 0.
    unsigned char bytes[8] {};
    file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    uint64_t id = 0;
    // Starts at the last byte, which is the most significant: bytes 01 02 followed by zeros become
    // 0x0201.
    for (int i = 7; i >= 0; --i)
        id = id << 8 | bytes[i];
    return id;
}

// A count of failed reads and a given-up chip belong to one chip: another chip in its place is
// read afresh, and its lasting failure is reported again.
void countFor(const std::string& chip, std::string& counted, uint8_t& retries, std::string& failed, bool& report)
{
    // The same chip keeps its count; otherwise its failures could never add up to the limit.
    if (counted == chip)
        return;
    counted = chip;
    retries = 0;
    if (!failed.empty()) {
        failed.clear();
        report = true;
    }
}

} // namespace

// Stops at the first line that is empty or begins with a NUL, as in the padding behind the text:
// "intern\n12\n\nx" gives "intern" and "12". What follows the stop is dropped without notice.
std::vector<std::string> splitChipLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        // The last line may lack its newline: find then returns npos, and the minimum turns that
        // into the end of the text.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (line.empty() || line[0] == '\0')
            break;
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

OneWireDetection::OneWireDetection(EventPoll& poll, const gen::BlockSet& blocks, RingHelper& rings,
                                   std::function<void()> ringRemovedHook)
    : deviceState(blocks.get<gen::MemDeviceState>())
    , dynamic(blocks.get<gen::MemDynamic>())
    , persistent(blocks.get<gen::MemPersistent>())
    , camera(blocks.get<gen::MemCamera>())
    , gui(blocks.get<gen::MemGuiLocal>())
    , statics(blocks.get<gen::MemStatic>())
    , serviceMode(blocks.get<gen::MemServiceMode>())
    , planner(blocks.get<gen::MemScalePlanner>())
    , rings(rings)
    , ringRemovedHook(std::move(ringRemovedHook))
    , connector(W1Connector::open())
{
    // The poll keeps a pointer to this object, so it must stay at its address for as long as the
    // watch exists.
    connectorWatch = poll.add(connector->fd(), this, EPOLLIN);
}

// The body runs before the members are destroyed, so the watch ends while the connector's
// descriptor is still open.
OneWireDetection::~OneWireDetection() { connectorWatch.reset(); }

const char* OneWireDetection::stateName() const
{
    switch (currentState) {
    case DetectionState::CheckOneWireCount:
        return "CheckOneWireCount";
    case DetectionState::ReadOneWireDataModem:
        return "ReadOneWireDataModem";
    case DetectionState::ReadOneWireDataPremarkedRing:
        return "ReadOneWireDataPremarkedRing";
    case DetectionState::DoneWithReading:
        return "DoneWithReading";
    }
    return "UNKNOWN";
}

void OneWireDetection::handleFdEvent(uint32_t kind)
{
    if (kind != EventPoll::Readable)
        return;
    uint8_t buffer[receiveSize] {};
    const ssize_t size = connector->receive(buffer, sizeof buffer);
    if (size < 0) {
        // An empty non-blocking socket is no error, so only other failures are logged. Neither
        // counts towards the limit of countError.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            LOG_REPEATED(socketErrors, Error, "Can't read from onewire netlink socket");
        return;
    }
    LOG_REPEATED_END(socketErrors);
    const w1::Message message = w1::parseMessage(buffer, size_t(size));
    switch (message.kind) {
    case w1::Message::Kind::Error:
        LOG(Error, "Error message received.\n");
        countError();
        break;
    case w1::Message::Kind::Foreign:
        // Another connector's traffic: not ours to judge.
        break;
    case w1::Message::Kind::W1:
        // Arrivals and departures need no action here, since checkSlaves reads the full list from
        // the master once the search is over.
        if (message.w1Type == w1::slaveAdded || message.w1Type == w1::slaveRemoved)
            break;
        if (message.w1Type == w1::searchEnded) {
            LOG(DebugLight, "One Wire search done");
            LOG_REPEATED_END(lostSearchEnds);
            // Lets the next step go on to checkSlaves; until then step only counts its waiting
            // calls.
            searchDone = true;
            break;
        }
        LOG(Warn, "Unexpected 1Wire message type (%i) received", message.w1Type);
        countError();
        break;
    case w1::Message::Kind::Unexpected:
        LOG(Warn, "Unexpected Netlink message type (%i) received", message.netlinkType);
        countError();
        break;
    }
}

// The first maxNetlinkErrors errors are only counted, and the next one ends the watch on the
// socket. Good messages in between do not lower the count. Without the watch no search end is
// heard any more, and the failure is published in OneWireFailed.
void OneWireDetection::countError()
{
    if (netlinkErrors < maxNetlinkErrors) {
        ++netlinkErrors;
        return;
    }
    LOG(Error, "Disabling 1Wire permanently");
    connectorWatch.reset();
    setFlag(deviceState.OneWireFailed, gen::VarOneWireFailedChanged, true);
}

// Returns before touching the state when there is no GPIO line; the handler and the branch are
// remembered all the same, but no search begins.
void OneWireDetection::startSearch(DataHandler handler, bool knob)
{
    LOG(DebugLight, "Start 1wire search at %s", knob ? "Knob" : "Modem");
    knobBranch = knob;
    dataHandler = std::move(handler);
    if (!gpioLine)
        return;
    // Cleared before the search is triggered below, so that an end from an earlier search cannot
    // pass for the end of this one.
    searchDone = false;
    searchWait = 0;
    currentState = DetectionState::CheckOneWireCount;
    // The line must select the branch before the master searches, or the chips of the other branch
    // would be listed.
    gpioLine->setValue(knob ? 1 : 0);
    const std::string master = masterFolder;
    // Write errors are not reported: a search whose end never comes is ended by step.
    AttributeFile::writeOnce(master + "w1_master_max_slave_count", knob ? "1" : "2");
    // Written last because it starts the search: the knob branch may hold one chip, the modem
    // branch two, the modem and the internal chip.
    AttributeFile::writeOnce(master + "w1_master_search", "1");
}

// Counts the calls made while the end of the search is outstanding. The first searchWaitSteps
// calls return false; the one after them gives up, marks the search as done and returns true,
// which step passes on as the end of the cycle.
bool OneWireDetection::searchIdle()
{
    if (searchDone)
        return true;
    if (++searchWait <= searchWaitSteps)
        return false;
    // One text for both branches: they take turns, and two texts would end each other.
    LOG_REPEATED(lostSearchEnds, Warn, "1Wire search was never reported done, going on");
    searchDone = true;
    return true;
}

// Does one stage per call and returns true when the cycle is over. A normal cycle with a read
// takes three calls once the search is done: checkSlaves picks the read state, the read moves on
// to DoneWithReading, and the third call resets the state and returns true.
bool OneWireDetection::step()
{
    switch (currentState) {
    case DetectionState::CheckOneWireCount:
        // A search whose end was lost ends the cycle without a result; the next one follows.
        if (!searchDone)
            return searchIdle();
        checkSlaves();
        return false;
    case DetectionState::ReadOneWireDataModem:
        readModem();
        // Set whatever the read brought: a failed chip is tried again in a later cycle, not in
        // this one.
        currentState = DetectionState::DoneWithReading;
        return false;
    case DetectionState::ReadOneWireDataPremarkedRing:
        readKnobRing();
        currentState = DetectionState::DoneWithReading;
        return false;
    case DetectionState::DoneWithReading:
        currentState = DetectionState::CheckOneWireCount;
        return true;
    }
    return false;
}

// Decides from the slave count and the names whether this cycle needs a read. On the knob branch
// exactly one chip is a ring, and it is read only when its name is new. On the modem branch two
// chips mean that a modem is present beside the internal chip, and any other count takes a known
// modem away.
void OneWireDetection::checkSlaves()
{
    const std::string master = masterFolder;
    int count = 0;
    try {
        count = uint8_t(std::stoi(firstLine(master + "w1_master_slave_count")));
        LOG_REPEATED_END(slaveCountErrors);
        unreadableCounts[knobBranch] = 0;
    } catch (const std::exception&) {
        // An unreadable count on the modem branch ends the cycle with the old state kept, until
        // the unreadableCountsGone-th failure in a row is taken as 0 and the modem is
        // disconnected. One readable count starts this tally again.
        LOG_REPEATED(slaveCountErrors, Warn, "Can't convert 1wire slave count. Setting slave count to 0");
        // The knob branch's count 0 is a miss, and a ring goes only at its second miss already.
        if (!knobBranch && ++unreadableCounts[knobBranch] < unreadableCountsGone) {
            currentState = DetectionState::DoneWithReading;
            return;
        }
        count = 0;
    }

    bool changed = false;
    slaves.clear();
    if (count > 0) {
        std::ifstream listed(host::path(master + "w1_master_slaves"));
        for (std::string name; std::getline(listed, name);) {
            if (name.empty())
                continue;
            slaves.push_back(name);
            // readKnobRing clears ringName after a failed read, so the same chip counts as changed
            // at the next search and is tried again.
            if (knobBranch && name != ringName) {
                ringName = name;
                changed = true;
            }
            LOG(DebugLight, "Found device %s", name.c_str());
            // Names of both branches gather here without duplicates and outlive the cycle;
            // readDevices walks this list, not slaves.
            if (std::find(knownDevices.begin(), knownDevices.end(), name) == knownDevices.end())
                knownDevices.push_back(name);
        }
    }

    if (knobBranch) {
        if (count == 1) {
            missCount = 0;
            currentState = changed ? DetectionState::ReadOneWireDataPremarkedRing : DetectionState::DoneWithReading;
            return;
        }
        // Only the second miss in a row counts as a removed ring.
        if (ringFound && missCount > 0) {
            ringReset(false);
            if (ringRemovedHook)
                ringRemovedHook();
        }
        ++missCount;
        currentState = DetectionState::DoneWithReading;
        return;
    }
    if (count == 2) {
        currentState = DetectionState::ReadOneWireDataModem;
        return;
    }
    if (!modemName.empty() || !failedModemName.empty())
        disconnectModem();
    // Without a modem the branch is still read as long as the internal chip has not been
    // identified.
    currentState = internalName.empty() ? DetectionState::ReadOneWireDataModem : DetectionState::DoneWithReading;
}

// Leaves a chip alone once it has been given up; ringReset or a chip of another name lifts that.
void OneWireDetection::readKnobRing()
{
    if (suspended || (!failedRingName.empty() && failedRingName == ringName))
        return;
    countFor(ringName, ringRetriesChip, ringRetries, failedRingName, reportRingFailure);
    try {
        ringFound = true;
        LOG(LogLight, "Found knob ring with 1Wire chip");
        if (camera.CamState != gen::CameraState::Run && persistent.PreMarkedRingAutoDet) {
            setFlag(dynamic.PreMarkedValueValid, gen::VarPreMarkedValueValidChanged, false);
            setText(gui.PreMarkedRingString, gen::VarPreMarkedRingStringChanged, "A: ...");
        }
        if (tryRead(ringRetries, true)) {
            setFlag(deviceState.OneWireRingCorrupted, gen::VarOneWireRingCorruptedChanged, false);
            return;
        }
        // At the limit the name is kept as failed, which stops further attempts. Below it, only
        // the clearing of ringName matters, as it brings on the next attempt.
        if (ringRetries >= maxRetries)
            failedRingName = ringName;
        // Read again at the next search of the branch.
        ringName.clear();
    } catch (const std::runtime_error& e) {
        LOG(Error, "%s", e.what());
    } catch (...) {
        LOG(Error, "Unknwown/unexpected error happened during knob-rings's 1wire check");
    }
}

void OneWireDetection::readModem()
{
    // The modem is what the branch holds besides the internal chip.
    std::string chip;
    // Until the internal chip is known its name is part of this text as well, so the text changes
    // once the chip is identified and countFor then starts a new count.
    for (const std::string& name : slaves) {
        if (name != internalName)
            chip += (chip.empty() ? "" : " ") + name;
    }
    if (suspended || (!failedModemName.empty() && failedModemName == chip))
        return;
    countFor(chip, modemRetriesChip, modemRetries, failedModemName, reportModemFailure);
    // With both chips already identified nothing is left to read. An empty modemName is never
    // found in the list, so a modem not yet identified goes on to tryRead.
    if (!internalFolder.empty()
        && std::find(knownDevices.begin(), knownDevices.end(), modemName) != knownDevices.end())
        return;
    try {
        if (tryRead(modemRetries, false)) {
            setFlag(deviceState.OneWireModemCorrupted, gen::VarOneWireModemCorruptedChanged, false);
            return;
        }
        if (modemRetries >= maxRetries)
            failedModemName = chip;
        // Removed so that the next check of the slaves adds the chip as new; if it stayed known,
        // it would count as read already.
        knownDevices.erase(std::remove(knownDevices.begin(), knownDevices.end(), modemName), knownDevices.end());
        modemName.clear();
    } catch (const std::runtime_error& e) {
        LOG(Error, "%s", e.what());
    } catch (...) {
        LOG(Error, "Unknwown/unexpected error happened during modem's 1wire check");
    }
}

// Turns the outcome of readDevices into a result and a retry count: success sets the count to 0,
// while a OneWireError or an unknown exception raises it and reports the failure. Other runtime
// errors are logged without being counted, so they never make a chip be given up.
bool OneWireDetection::tryRead(uint8_t& retries, bool rememberFolder)
{
    // Declared outside the try block, so that the log at the last retry can still show what the
    // failed attempt had read.
    std::string content;
    uint64_t id = 0;
    try {
        readDevices(content, id, rememberFolder);
        retries = 0;
        return true;
    } catch (const OneWireError& e) {
        ++retries;
        if (e.isError())
            LOG(Error, "%s", e.what());
        else
            LOG(Warn, "%s", e.what());
        // The box says what was refused, then why.
        const std::string text = failuretext::withDetail(ringtext::KnobRingNotTaken, persistent.Language,
                                                         failuretext::text(e.text(), persistent.Language));
        reportFailure(retries, &text);
    } catch (const std::runtime_error& e) {
        LOG(Error, "Error during opening/reading from 1Wire: %s", e.what());
        return false;
    } catch (...) {
        ++retries;
        reportFailure(retries, nullptr);
    }
    if (retries >= maxRetries) {
        LOG(Error, "Onewire ID: %llx", static_cast<unsigned long long>(id));
        LOG(Error, "Onewire Content: %s", hexBytes(content).c_str());
        LOG(Warn, "Giving up to read from 1Wire");
    }
    return false;
}

// Reads each known device that has an eeprom file at the moment, except the internal chip. Names
// from the other branch, or of chips that are gone, drop out because their file does not exist. An
// exception from the handler leaves the loop and reaches tryRead.
void OneWireDetection::readDevices(std::string& content, uint64_t& id, bool rememberFolder)
{
    // Works on a copy, so a change to knownDevices during a handler call cannot invalidate the
    // loop.
    const std::vector<std::string> names = knownDevices;
    for (const std::string& name : names) {
        if (name == internalName)
            continue;
        LOG(DebugMost, "Checking %s", name.c_str());
        const std::string folder = host::path(std::string(devicesFolder) + name);
        const std::string eeprom = folder + "/eeprom";
        std::error_code error;
        if (!std::filesystem::exists(eeprom, error))
            continue;
        if (rememberFolder)
            ringFolder = folder;
        (void)std::filesystem::file_size(eeprom, error);
        // A chip can vanish after the test for existence; asking for the size again skips it
        // quietly instead of counting a failed read.
        if (error)
            continue;
        if (!readBounded(eeprom, maxEepromSize, content))
            throw OneWireError(ringtext::CouldNotRead, "Couldn't read correctly from 1Wire", true);
        id = readId(folder + "/id");
        LOG(DebugMost, "Contains %s", content.c_str());

        // The 6 is the length of internalMark. This is only a test of the beginning, and content
        // that passes it never reaches the handler, even when takeInternal refuses it.
        if (content.compare(0, 6, internalMark) == 0) {
            takeInternal(name, folder, content);
            continue;
        }
        if (!dataHandler)
            continue;
        if (!knobBranch) {
            if (!deviceState.WrongModemVersion)
                LOG(LogLight, "Found modem with 1Wire chip");
            // Set before the handler runs, so that readModem knows which name to forget when the
            // handler throws.
            modemName = name;
            setFlag(statics.OnewireModemConnected, gen::VarOnewireModemConnectedChanged, true);
        }
        std::istringstream stream(content);
        dataHandler(stream, id);
    }
}

// Only the modem branch holds the internal chip, and only its line form is taken: the print
// revision is later written back over it.
bool OneWireDetection::takeInternal(const std::string& name, const std::string& folder, const std::string& content)
{
    const std::string text = content.substr(0, content.find('\0'));
    const std::vector<std::string> lines = splitChipLines(text);
    // The first line must equal the mark exactly: "intern\n100\nB\n2" has four lines and is taken,
    // while "internal\n100" is refused, as is a fifth line.
    if (knobBranch || text.size() > internalTextSize || lines.empty() || lines[0] != internalMark
        || lines.size() > internalLines) {
        LOG(Warn, "1Wire chip %s begins with \"intern\" but is no internal chip, left alone", name.c_str());
        return false;
    }
    internalFolder = folder;
    // Keeps the whole content, including whatever follows the first NUL, not just the text checked
    // above.
    internalText = content;
    internalName = name;
    LOG(LogLight, "Intern found: %s", content.c_str());
    return true;
}

// Each attempt is logged, but the user is told only when the limit is reached and only once, until
// the report flag is set again by another chip or a disconnect. A ring failure with a text goes
// out as a command result, one without as the corrupted flag. A modem failure ignores the text and
// sets its own flag.
void OneWireDetection::reportFailure(int retries, const std::string* text)
{
    if (!knobBranch) {
        LOG(Warn, "Failure during reading from modem's 1wire, retry %d more times", maxRetries - retries);
        if (reportModemFailure && retries >= maxRetries) {
            setFlag(deviceState.OneWireModemCorrupted, gen::VarOneWireModemCorruptedChanged, true);
            reportModemFailure = false;
        }
        return;
    }
    LOG(Warn, "Failure during reading from ring's 1wire, retry %d more times", maxRetries - retries);
    if (!reportRingFailure || retries < maxRetries)
        return;
    if (text) {
        // The text is set before the result, so whoever reacts to the failure finds the matching
        // text.
        setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged, *text);
        setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::Failure);
    } else {
        setFlag(deviceState.OneWireRingCorrupted, gen::VarOneWireRingCorruptedChanged, true);
    }
    rings.clearRing();
    reportRingFailure = false;
}

// Forgets everything that would keep a modem from being read: its name among the known devices,
// the mark as given up and the retry count. The same modem plugged in again is therefore read and,
// if it fails, reported afresh.
void OneWireDetection::disconnectModem()
{
    LOG(LogLight, "Disconnecting Modem");
    reportModemFailure = true;
    knownDevices.erase(std::remove(knownDevices.begin(), knownDevices.end(), modemName), knownDevices.end());
    modemName.clear();
    failedModemName.clear();
    modemRetries = 0;
    setValue(statics.ModemType, gen::VarModemTypeChanged, gen::ModemType::Unknown);
    setFlag(statics.OnewireModemConnected, gen::VarOnewireModemConnectedChanged, false);
}

void OneWireDetection::disconnectModemIfKnown()
{
    if (!modemName.empty() || !failedModemName.empty())
        disconnectModem();
}

// Disconnects the modem in both directions: on suspending, its state is withdrawn and readModem
// and readKnobRing do nothing; on resuming, the disconnect also lifts a given-up mark, so the
// modem gets new attempts.
void OneWireDetection::setSuspended(bool suspend)
{
    suspended = suspend;
    disconnectModemIfKnown();
}

// The parameter only chooses the log text. With the names and the retry count cleared, a chip
// still in place counts as new at the next search and is read again.
void OneWireDetection::ringReset(bool manual)
{
    LOG(LogLight, manual ? "Reset onewire ring manually" : "Removed knob ring with 1Wire chip");
    setFlag(planner.RingProgrammingExportPossible, gen::VarRingProgrammingExportPossibleChanged, false);
    setFlag(planner.RingProgrammingImportPossible, gen::VarRingProgrammingImportPossibleChanged, false);
    // Only with automatic detection on and safe mode off are the active ring and its label
    // withdrawn; otherwise just the detection state is reset.
    const bool published = persistent.PreMarkedRingAutoDet && !persistent.PreMarkedRingSafeMode;
    if (published)
        setFlag(planner.CustomRingActive, gen::VarCustomRingActiveChanged, false);
    ringName.clear();
    failedRingName.clear();
    ringRetries = 0;
    if (published) {
        if (camera.CamState == gen::CameraState::Run) {
            // While the camera runs, the ring in use is left as it is and the change is only
            // noted.
            ringChanged = true;
        } else {
            rings.clearRing();
            setText(serviceMode.ServiceMode1WireRingLabel, gen::VarServiceMode1WireRingLabelChanged, "-");
        }
    }
    reportRingFailure = true;
    ringFound = false;
}

// An empty name makes checkSlaves choose a read even for a lone chip and stops readDevices from
// skipping it, and the empty folder keeps readModem from returning early. A modem on the branch is
// read again along with it.
void OneWireDetection::rereadInternal()
{
    LOG(DebugLight, "ReRead internal 1wire");
    internalFolder.clear();
    internalText.clear();
    internalName.clear();
}
