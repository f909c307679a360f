#include "PeripheralHub.h"

#include "CommandRunner.h"
#include "FolderAt.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace gen;
namespace fs = std::filesystem;

namespace {

constexpr const char* logBundle = "log-bundle.py";
constexpr const char* syslogScript = "/etc/init.d/syslog";
constexpr const char* logFolder = "/var/log";
// Copying the logs to a slow stick may take a while; a script past this has hung.
constexpr std::chrono::minutes logBundleLimit { 5 };
constexpr std::chrono::seconds syslogLimit { 30 };
constexpr int64_t secondsPerDay = 86400;

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

// The lines an outside program wrote, without blank ones and trailing blanks.
std::vector<std::string> outputLines(const std::string& output)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The last lines, where a program says what went wrong, as far as the GUI's result text
// holds them.
std::string lastLines(const std::string& output)
{
    constexpr size_t shownLines = 3;
    const std::vector<std::string> lines = outputLines(output);
    std::string text;
    for (size_t i = lines.size() > shownLines ? lines.size() - shownLines : 0; i < lines.size(); ++i)
        text += (text.empty() ? "" : "\n") + lines[i];
    return text;
}

// Why the exporter failed, in the user's words where it gave none of its own.
std::string exportFailure(const host::CommandResult& result)
{
    if (std::string said = lastLines(result.output); !said.empty())
        return said;
    if (result.timedOut)
        return std::string(logBundle) + " did not end within " + std::to_string(logBundleLimit.count()) + " minutes";
    if (result.status < 0 || result.status == 127)
        return std::string(logBundle) + " could not be run: " + result.error;
    if (result.signal != 0)
        return std::string(logBundle) + " was ended by signal " + std::to_string(result.signal);
    return std::string(logBundle) + " ended with status " + std::to_string(result.status);
}

// The unit's folder on the stick is one plain name (or none): the text comes from shared
// memory, and a slash or a dot name would put the export somewhere else.
bool plainFolderName(const std::string& name)
{
    return name.empty() || (name != "." && name != ".." && name.find('/') == std::string::npos);
}

} // namespace

void PeripheralHub::onExportLogFiles()
{
    MemHwControl& hw = blocks.get<MemHwControl>();
    if (!hw.ExportLogFiles)
        return;
    if (blocks.get<MemMedia>().UsbState == UsbState::Connected)
        exportLogFiles();
    else
        LOG(Error, "Could not export log files, as there is no USB pen drive connected.");
    postValue(hw.ExportLogFiles, VarExportLogFilesChanged, uint8_t(0));
}

void PeripheralHub::exportLogFiles()
{
    MemGuiLocal& gui = blocks.get<MemGuiLocal>();
    postValue(gui.LastCommandProgress, VarLastCommandProgressChanged, 0.0f);
    postValue(gui.LastCommandResult, VarLastCommandResultChanged, CommandResult::InProgress);
    const auto fail = [&gui](const char* text) {
        setAndPost(gui.LastCommandResultText, Notify { VarLastCommandResultTextChanged, 0, 0 }, text);
        postValue(gui.LastCommandResult, VarLastCommandResultChanged, CommandResult::Failure);
    };

    const std::string name = sharedtext::read(blocks.get<MemPersistent>().ProductName);
    if (!plainFolderName(name)) {
        fail(FORMAT_WARNING("the unit's folder name is not a plain name", "Could not create folder for log files"));
        return;
    }
    const std::string folder
        = host::path(std::string(paths::usbRoot) + paths::makerFolder + name + paths::logFolder);
    // Made below the stick's opened root, and handed to the exporter as the opened folder
    // itself: a folder of the stick that is a link, or is swapped for one meanwhile, could
    // lead anywhere on the unit.
    folderat::Descriptor opened;
    try {
        // The mount point itself is the system's (a host run's root may lack it).
        std::error_code missing;
        fs::create_directories(host::path(paths::usbRoot), missing);
        const folderat::Descriptor stick(::open(host::path(paths::usbRoot).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (stick.fd() < 0)
            throw fs::filesystem_error("Could not open the USB pen drive", host::path(paths::usbRoot),
                                       std::error_code(errno, std::generic_category()));
        opened = folderat::makeFolders(stick.fd(), std::string(paths::makerFolder) + name + paths::logFolder, folder);
    } catch (const fs::filesystem_error& error) {
        fail(FORMAT_WARNING(error.code() == std::errc::operation_not_permitted ? "the folder leads off the USB pen drive"
                                                                                : error.code().message().c_str(),
                            "Could not create folder for log files"));
        return;
    }
    // Its words go to the log as before, and the last of them to the user when it fails.
    const host::CommandResult result = runOutside(logBundle, { folderat::pathOf(opened) }, {}, logBundleLimit, true);
    ::sync();
    for (const std::string& line : outputLines(result.output))
        LOG(LogLight, "%s: %s", logBundle, line.c_str());
    if (result.status == 0) {
        postValue(gui.LastCommandResult, VarLastCommandResultChanged, CommandResult::Success);
        return;
    }
    fail(FORMAT_WARNING(exportFailure(result).c_str(), "Could not export log files"));
}

void PeripheralHub::clearLogFiles()
{
    MemServiceMode& service = blocks.get<MemServiceMode>();
    int32_t days = -1;
    switch (service.RemoveLogFiles) {
    case RemoveLogCmd::OlderThan1Week:
        days = 7;
        break;
    case RemoveLogCmd::OlderThan1Day:
        days = 1;
        break;
    case RemoveLogCmd::All:
        days = 0;
        break;
    default:
        break;
    }
    // Only a request is served: the reset below, or a 0 from anyone else, does nothing.
    if (days >= 0) {
        removeOldLogFiles(days);
        runOutside(syslogScript, { "restart" }, {}, syslogLimit);
    }
    postValue(service.RemoveLogFiles, VarRemoveLogFilesChanged, RemoveLogCmd::None);
}

void PeripheralHub::removeOldLogFiles(int32_t days)
{
    LOG(LogLight, "Removing log files older than %i day(s)", int(days));
    const int64_t limit = int64_t(days) * secondsPerDay;
    const int64_t now = int64_t(::time(nullptr));
    try {
        std::vector<fs::path> old;
        for (const fs::directory_entry& entry : fs::directory_iterator(host::path(logFolder))) {
            struct stat st {};
            // By what a link points to; a broken link is no file.
            if (::stat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (now - int64_t(st.st_mtime) >= limit)
                old.push_back(entry.path());
        }
        for (const fs::path& file : old) {
            LOG(LogLight, "Removing '%s'", file.c_str());
            fs::remove(file);
        }
    } catch (const fs::filesystem_error& e) {
        LOG(Warn, "Error: %s", e.what());
    }
}
