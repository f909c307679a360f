// The tag reader's writes: custom ring extensions into a ring's EEPROM (from a ring file, from
// the ring table, or empty to clear the ring) and the print revision of the internal chip.

#include "TagReader.h"

#include "ConfinedPath.h"
#include "FailureText.h"
#include "FolderAt.h"
#include "Host.h"
#include "Log.h"
#include "Publish.h"
#include "RingRefusal.h"
#include "SharedText.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace tagreader;

namespace {

constexpr const char* defaultPrintNumber = "58246-13-90";
constexpr const char* defaultLetter = "A";
constexpr int maxWriteAttempts = 5;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::string TagReader::ringEeprom() const { return detection.ringDevicePath() + "/eeprom"; }

// Directly after the ring's factory image, behind the 64-byte signature.
int TagReader::extensionOffset() const { return int(64 + ring.imageSize(true)); }

bool TagReader::storeCustomRing(const std::string& bytes)
{
    return writer.storeCustomRing(ringEeprom(), extensionOffset(), bytes);
}

folderat::Opened TagReader::chosenRingFile() const
{
    const fs::path file = host::openPath(
        (fs::path(sharedtext::read(gui.FileBrowserSelectionPath)) / sharedtext::read(gui.FileBrowserSelectionName)).string());
    std::vector<fs::path> folders { host::path(std::string(gen::paths::dataRoot) + gen::paths::ringFolder),
                                    fs::path(host::path(gen::paths::defaultsFolder)) / "RINGS" };
    const std::string product = sharedtext::read(persistent.ProductName);
    if (product.empty() || confined::isPlainName(product))
        folders.push_back(host::path(std::string(gen::paths::usbRoot) + gen::paths::makerFolder + product + gen::paths::ringFolder));
    try {
        // Opened once; what is read is what lies in a ring folder, whatever the path comes to
        // name meanwhile (a stick's link exchanged for one that leads out).
        return folderat::openChecked(file, folders);
    } catch (const fs::filesystem_error& e) {
        if (e.code() != std::errc::operation_not_permitted)
            throw std::runtime_error(file.string() + ": " + e.code().message());
    }
    throw std::runtime_error(file.string() + " lies outside the ring folders");
}

void TagReader::writeStepRun()
{
    switch (writeStep) {
    case 0:
        if (detection.searchIdle()) {
            writeAttempts = 0;
            knobOnly = true;
            startSearch();
            writeStep = 1;
            break;
        }
        if (gui.LastCommandResult == gen::CommandResult::InProgress) {
            setValue(gui.LastCommandProgress, gen::VarLastCommandProgressChanged,
                     std::min(gui.LastCommandProgress + 5.0f, 100.0f));
        } else {
            setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::InProgress);
            setValue(gui.LastCommandProgress, gen::VarLastCommandProgressChanged, 0.0f);
        }
        LOG(DebugLight, "One Wire search in progress, waiting");
        break;
    case 1:
        setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::InProgress);
        LOG(LogLight, writer.clearing ? "Start deleting custom ring" : "Write file to ring");
        writeStep = 2;
        writeRing();
        break;
    case 2:
        writeRing();
        break;
    default:
        writeStep = 0;
        state = TagReaderState::InitSearch;
        // The write searched the knob branch alone; from now on the search is again what ring
        // programming asks for, so a modem attached or pulled meanwhile is seen.
        knobOnly = planner.RingProgrammingActive || planner.RingProgrammingEditingActive;
        if (writeSucceeded) {
            setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::Success);
            if (persistent.PreMarkedRingAutoDet)
                detection.ringReset(true);
        } else {
            // The text first: a reader waits for the result and then reads the text.
            setText(gui.LastCommandResultText, gen::VarLastCommandResultTextChanged,
                    failuretext::text(writer.clearing ? ringtext::ClearFailed : ringtext::WriteFailed,
                                      persistent.Language));
            setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::Failure);
        }
        writer.clearing = false;
        detection.ringReset(true);
        break;
    }
}

void TagReader::writeRing()
{
    if (writeAttempts >= maxWriteAttempts) {
        writeSucceeded = false;
        writeStep = 3;
        LOG(Error, "Could not detect onewire for writing");
    }
    ++writeAttempts;
    detection.step();
    if (detection.state() != DetectionState::DoneWithReading || !detection.ringPresent())
        return;
    if (!ring.isCustom()) {
        writeSucceeded = false;
        writeStep = 3;
        LOG(Error, "Attached lumo ring is not a custom ring");
        return;
    }
    try {
        RingContent extension;
        if (writer.clearing) {
            extension.setEmptyCustom();
        } else {
            const folderat::Opened chosen = chosenRingFile();
            extension.load(chosen.file.fd(), sharedtext::read(gui.FileBrowserSelectionName));
            RingHelper::dump(extension);
            extension.validate();
            if (!extension.isCustom())
                extension.toCustom();
        }
        if (!storeCustomRing(extension.customBytes())) {
            LOG(Error, "ringSavingHandling was NOT successful");
            return;
        }
        writeSucceeded = true;
        writeStep = 3;
        if (writer.clearing) {
            LOG(LogLight, "Deleting custom ring was successful");
            setFlag(planner.RingProgrammingImportPossible, gen::VarRingProgrammingImportPossibleChanged, false);
        } else {
            LOG(LogLight, "Writing file to ring was successful");
        }
    } catch (const std::runtime_error& e) {
        writeSucceeded = false;
        writeStep = 3;
        LOG(Error, "Ring file not valid: %s", e.what());
    }
}

void TagReader::uploadRingTable()
{
    // On the ring last read, and only on a custom ring still on the knob.
    bool stored = false;
    if (!detection.ringPresent() || !ring.isCustom()) {
        LOG(Error, "No custom ring attached to upload the ring table to");
    } else {
        try {
            RingContent table;
            rings.customRingFromMemory(table);
            stored = storeCustomRing(table.customBytes());
        } catch (const std::exception& e) {
            LOG(Error, "Ring table not valid: %s", e.what());
        }
    }
    setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged,
             stored ? gen::CommandResult::Success : gen::CommandResult::Failure);
    if (stored)
        detection.ringReset(true);
}

void TagReader::checkPrintRevision()
{
    if (statics.PrintRevision[0] == '\0') {
        const std::string& content = detection.internalContent();
        const std::vector<std::string> lines = splitChipLines(content.substr(0, content.find('\0')));
        if (lines.size() > 3) {
            setText(statics.PrintRevision, gen::VarPrintRevisionChanged, lines[3]);
        } else if (lines.size() != 3 && printRetries != 0) {
            if (printRetries == printRetryCount)
                LOG(LogLight, "Print contains %i lines, retrying....", int(lines.size()));
            --printRetries;
        } else {
            setText(statics.PrintRevision, gen::VarPrintRevisionChanged, "1.0");
            printRetries = printRetryCount;
        }
    }
    // Only a chip that was read can be written.
    if (sharedtext::read(statics.PrintRevision) == "1.0" && sharedtext::read(statics.ProductRevision) == "1.1"
        && !detection.internalPath().empty())
        updatePrintRevision("1.1");
}

void TagReader::updatePrintRevision(const char* revision)
{
    LOG(LogLight, "Update print revision");
    const std::string& content = detection.internalContent();
    std::vector<std::string> lines = splitChipLines(content.substr(0, content.find('\0')));
    if (lines.empty())
        lines.emplace_back("intern");
    if (lines.size() == 1)
        lines.emplace_back(defaultPrintNumber);
    if (lines.size() < 3)
        lines.emplace_back(defaultLetter);
    if (lines.size() > 3)
        lines[3] = revision;
    else
        lines.emplace_back(revision);
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';

    const std::string path = detection.internalPath() + "/eeprom";
    try {
        LOG(LogLight, "Writing...");
        auto start = std::chrono::steady_clock::now();
        bool opened = false;
        if (!chipFiles.write(path, text, 0, opened))
            throw std::runtime_error("Could not write " + path);
        LOG(LogLight, "Took %.3fs", secondsSince(start));
        start = std::chrono::steady_clock::now();
        const std::string read = chipFiles.read(path, 0);
        LOG(LogLight, "Read back took %.3fs: %s", secondsSince(start), read.substr(0, read.find('\0')).c_str());
    } catch (const std::runtime_error& e) {
        LOG(Warn, "1Wire: %s", e.what());
    }
    detection.rereadInternal();
    setText(statics.PrintRevision, gen::VarPrintRevisionChanged, "");
}
