/*
 * Stores bytes in an EEPROM file and judges success by what it reads back from the same place.
 * storeCustomRing drives the path: a first write that must succeed, a read from the same offset,
 * then rounds of rewriting and rereading while the two differ. Progress and outcome go to shared
 * blocks, and the progress field is also the value the retries step on from. File access goes
 * through the EepromFiles reference; the system call version opens and closes the file within each
 * call, so no descriptor is held between them.
 */
#include "RingWriter.h"

#include "Log.h"
#include "OneWireDetection.h"
#include "Publish.h"

#include "gen/Blocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

using namespace tagreader;

bool SysfsEepromFiles::exists(const std::string& path)
{
    // With an error_code the query does not throw; a path that cannot be examined counts as
    // missing.
    std::error_code error;
    return std::filesystem::exists(path, error);
}

bool SysfsEepromFiles::write(const std::string& path, const std::string& bytes, int offset, bool& opened)
{
    // Without O_TRUNC: on the host the file is the whole chip, and the factory image stays.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    opened = fd >= 0;
    if (!opened)
        return false;
    // A short write is not continued but counts as failed: 64 of 100 bytes taken gives false.
    const bool whole = ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
    // close stands first in the condition so that the descriptor is released after a short write
    // too; an error reported by close also fails the write.
    return ::close(fd) == 0 && whole;
}

std::string SysfsEepromFiles::read(const std::string& path, int offset)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::string bytes(OneWireDetection::maxEepromSize, '\0');
    size_t have = 0;
    // One pread may return fewer bytes than asked for, so reading goes on behind those already
    // held. The end of the file and an error both end the loop, and the caller gets whatever was
    // read until then.
    while (have < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + have, bytes.size() - have, off_t(offset) + off_t(have));
        if (count <= 0)
            break;
        have += size_t(count);
    }
    ::close(fd);
    bytes.resize(have);
    return bytes;
}

RingWriter::RingWriter(const gen::BlockSet& blocks, EepromFiles& files)
    : gui(blocks.get<gen::MemGuiLocal>())
    , planner(blocks.get<gen::MemScalePlanner>())
    , files(files)
{
}

void RingWriter::progress(float percent)
{
    setValue(gui.LastCommandProgress, gen::VarLastCommandProgressChanged, percent);
}

bool RingWriter::storeCustomRing(const std::string& path, int offset, const std::string& bytes)
{
    setValue(gui.LastCommandResult, gen::VarLastCommandResultChanged, gen::CommandResult::InProgress);
    progress(0.0f);
    if (!writeToEeprom(path, bytes, offset, true))
        return false;
    progress(60.0f);
    std::string read = readFromEeprom(path, offset);
    progress(70.0f);
    // The read goes on behind the written part, so only the first bytes.size() bytes are compared,
    // and a shorter read never matches. read is captured by reference, so each call judges the
    // latest one.
    const auto same = [&] { return read.compare(0, bytes.size(), bytes) == 0 && read.size() >= bytes.size(); };
    for (int i = 0; !same() && i < readBackRetries; ++i) {
        LOG(Warn, "Written and read data are inconsistent. Retry %d times", readBackRetries - i);
        // The result is ignored on purpose of the loop: the next read back decides whether this
        // write worked.
        writeToEeprom(path, bytes, offset, false);
        // Steps on from the 70 set above: 80, 90 and 100 for the three retries.
        progress(std::trunc(std::clamp(gui.LastCommandProgress + 10.0f, 0.0f, 100.0f)));
        read = readFromEeprom(path, offset);
    }
    progress(100.0f);
    const std::string readPart = read.substr(0, bytes.size());
    if (!same()) {
        setFlag(planner.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged, false);
        LOG(Error, "Could not store custom ring file to onewire memory: %s", path.c_str());
        logContents(true, bytes, readPart);
        return false;
    }
    setFlag(planner.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged, true);
    if (clearing)
        LOG(LogLight, "Successfully deleted custom ring: %s", path.c_str());
    else
        LOG(LogLight, "Successfully stored custom ring file to onewire memory: %s", path.c_str());
    logContents(false, bytes, readPart);
    setFlag(planner.RingProgrammingDone, gen::VarRingProgrammingDoneChanged, true);
    return true;
}

bool RingWriter::writeToEeprom(const std::string& path, const std::string& bytes, int offset, bool reportProgress)
{
    if (reportProgress)
        progress(10.0f);
    // Tested apart from the open, so that a wrong path and a file that cannot be opened give
    // different log lines.
    if (!files.exists(path)) {
        LOG(Error, "Custom Ring path is invalid: %s", path.c_str());
        setFlag(planner.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged, false);
        return false;
    }
    bool opened = false;
    const bool written = files.write(path, bytes, offset, opened);
    if (!opened) {
        LOG(Error, "Could not open eeprom file for saving: %s", path.c_str());
        setFlag(planner.RingFileSaveSuccessful, gen::VarRingFileSaveSuccessfulChanged, false);
        return false;
    }
    if (reportProgress)
        progress(20.0f);
    LOG(LogLight, clearing ? "Start uploading empty file to 1Wire" : "Start uploading to 1Wire");
    if (reportProgress)
        progress(40.0f);
    return written;
}

void RingWriter::logContents(bool mismatch, const std::string& written, const std::string& read)
{
    const LogLevel level = mismatch ? Error : LogAll;
    LOG(level, "Original Content written to lumo ring: %s", hexBytes(written).c_str());
    LOG(level, "Onewire Content read from lumo ring:   %s", hexBytes(read).c_str());
}
