// The lens files of OpticsKeeper: activating a lens table file, converting scale records into
// the shared lens tables, the scale classes, the transfer image for the camera, the lens file
// browser's GUI functions, and the lens description with the identity it gives the lens
// programming.
//
// Names arrive in shared variables that other programs set, so every file used stays inside
// the lens folders: the internal one (with its import folder), the factory defaults and the
// stick's.

#include "OpticsKeeper.h"

#include "AtomicFile.h"
#include "ConfinedPath.h"
#include "Crc.h"
#include "FailureText.h"
#include "Host.h"
#include "LensDescription.h"
#include "LensTableFile.h"
#include "Log.h"
#include "ProgrammingBlocks.h"
#include "ScaleTable.h"
#include "SetAndPost.h"
#include "SharedText.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr size_t transferCapacity = sizeof(gen::MemLens::LoadLensFile);
constexpr size_t maxScaleClasses = 100;
constexpr size_t maxEntries = 256;

constexpr Notify changed(uint32_t id)
{
    return Notify { id, 0, 0 };
}

// The internal lens folder as the paths table spells it, joined with the root.
std::string internalLensFolder()
{
    return host::path(std::string(gen::paths::dataRoot) + gen::paths::lensFolder);
}

// A whole table or description goes to the log only at a debug level: a large lens file holds
// thousands of entries, one record each, and building and writing them stalls the activation.
constexpr LogLevel dumpLevel = DebugLight;

bool dumpsLogged()
{
    return !logThreshold || *logThreshold <= dumpLevel;
}

template <typename Dumped>
void logDump(const Dumped& dumped)
{
    if (!dumpsLogged())
        return;
    std::ostringstream text;
    dumped.dump(text);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);)
        LOG(dumpLevel, "%s", line.c_str());
}

bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '\'' || c == '"';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmed(text[begin]))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

constexpr const char* brandTexts[] = { "",     "KOVA",   "Angenieux", "Canon",      "Cooke",   "Fujinon",
                                       "Hawk", "Kowa",   "Leica",     "Panavision", "Vantage", "Zeiss" };
constexpr int focalLengthRows[] = { 0,  1,  8,  10, 12, 14, 15, 16,  18,  20,  21,  24,  25,  27,  28,  29,  30,  32,
                                    35, 40, 45, 47, 50, 58, 65, 75, 85, 95, 100, 125, 135, 150, 180, 200, 280, 300 };

// Ids of the text table: what the user reads of a refused table.
constexpr unsigned lensFileNotTaken = 474;
constexpr unsigned cameraTableNotTaken = 475;
constexpr unsigned tooManyEntries = 476;
constexpr unsigned entriesOutOfOrder = 477;
constexpr unsigned fileUnreadable = 468;
constexpr unsigned notALensFile = 469;
constexpr unsigned fileEndsEarly = 470;
constexpr unsigned noLensTable = 471;

constexpr uint16_t scaleTables = LensTableFile::FocusMetricPresent | LensTableFile::FocusImperialPresent
    | LensTableFile::IrisPresent | LensTableFile::ZoomPresent;

// Why a lens file is not taken as a whole, empty when it loaded: a file that is missing, no lens
// file, cut inside a record or a chunk header, or holding neither a description nor a scale,
// would leave no lens or part of one. A description alone is a lens whose axes are not yet
// programmed.
OpticsKeeper::Refusal loadRefusal(const std::string& path, LensTableFile& file)
{
    if (path.empty())
        return { "E: File does not exist.", fileUnreadable };
    if (!file.load()) {
        const bool missing = file.errorText() == "E: File does not exist.";
        return { file.errorText(), missing ? fileUnreadable : notALensFile };
    }
    if (file.cutShort())
        return { "E: Invalid file: The file ends inside a record or a chunk header.", fileEndsEarly };
    if (!(file.presentFlags() & (scaleTables | LensTableFile::DescriptionPresent)))
        return { "E: Invalid file: No lens table found.", noLensTable };
    return {};
}

// An earlier unit stored a motor position p as range x (p + 1000) / 65536 over bound entries
// of range x 65535 / 65536: a mark it took in the motor's last 1000 counts lies up to that
// share of the range beyond its bound entry, and belongs at that end.
int64_t beyondBoundEntry(const std::vector<ScaleEntry>& entries)
{
    if (entries.size() < 2)
        return 0;
    const int64_t range = std::abs(int64_t(entries.back().encoderValue) - int64_t(entries.front().encoderValue));
    return range * 1000 / 65535 + 1;
}

// A lens file's image as it leaves for a camera. This unit's files keep the divider of each
// table in its record's factor (whole units 2 to 64); the programmed-lens writer that cameras
// know writes a factor of 1.00 there, and an earlier unit did too. The image gives the camera
// those bytes: factor 1.00, the record's CRC anew, every other byte as the file holds it.
std::string transferImage(std::string bytes)
{
    LensTableFile file({});
    if (!file.loadImage(std::vector<uint8_t>(bytes.begin(), bytes.end())))
        return bytes;
    std::vector<std::vector<uint8_t>> changed;
    for (const LensTableFile::RecordType type :
         { LensTableFile::FocusMetric, LensTableFile::FocusImperial, LensTableFile::Iris, LensTableFile::Zoom }) {
        std::vector<uint8_t> record = file.record(type);
        if (record.size() < 14)
            continue;
        const unsigned units = record[10] & 0x7F;
        if ((record[11] & 0x7F) != 0 || units < 2 || units > 64 || (units & (units - 1)) != 0)
            continue;
        record[10] = uint8_t((record[10] & 0x80) | 1);
        const uint16_t crc = recordCrc16(record.data(), record.size() - 2);
        record[record.size() - 2] = uint8_t(crc >> 8);
        record[record.size() - 1] = uint8_t(crc);
        changed.push_back(std::move(record));
    }
    if (changed.empty())
        return bytes;
    const std::vector<uint8_t> image = file.withRecords(changed);
    return { image.begin(), image.end() };
}

} // namespace

// Why a scale record cannot become a lens table of MemLens, empty when it can: cut to what a
// table holds it would lose its far end and its upper bound, and as every reader looks
// positions up in encoder order, a table out of that order puts marks in the wrong place.
OpticsKeeper::Refusal OpticsKeeper::tableRefusal(std::span<const uint8_t> record, int kind)
{
    ScaleTable table;
    table.parse(record);
    const char* name = OpticsKeeper::AXIS_TYPE_STRING[kind];
    if (table.entries().size() > maxEntries)
        return { std::string("E: Invalid file: Table ") + name + " holds " + std::to_string(table.entries().size())
                     + " entries, more than the " + std::to_string(maxEntries) + " of a lens table.",
                 tooManyEntries };
    // Two marks of different values at one position are out of order too: either may be read first.
    // The end entries are no marks, and the same mark twice reads the same either way.
    const std::vector<ScaleEntry>& entries = table.entries();
    const int64_t beyond = beyondBoundEntry(entries);
    for (size_t i = 1; i < entries.size(); ++i) {
        const ScaleEntry& a = entries[i - 1];
        const ScaleEntry& b = entries[i];
        const bool endEntry = i == 1 || i + 1 == entries.size();
        const bool markAtEnd = endEntry && entries.size() > 2;
        if ((b.encoderValue < a.encoderValue && !(markAtEnd && a.encoderValue - b.encoderValue <= beyond))
            || (b.encoderValue == a.encoderValue && !endEntry
                && (a.realValue != b.realValue || a.text != b.text)))
            return { std::string("E: Invalid file: The entries of table ") + name + " are not in encoder order.",
                     entriesOutOfOrder };
    }
    return {};
}

// Logged in English, shown in the user's language; what was in use stays.
void OpticsKeeper::showRefusal(const Refusal& refusal, bool fromCamera)
{
    LOG(Error, "%s%s", fromCamera ? "The camera's lens table is not taken: " : "", refusal.log.c_str());
    programming::reportFailure(gui, failuretext::withDetail(fromCamera ? cameraTableNotTaken : lensFileNotTaken,
                                                            persistent.Language,
                                                            failuretext::text(refusal.reason, persistent.Language)));
}

std::string scaleClassFileName(const std::string& path, const std::string& scaleClass)
{
    if (scaleClass.empty())
        return path;
    const fs::path p(path);
    return (fs::path(p).replace_extension().string() + ":" + scaleClass + p.extension().string());
}

std::pair<std::string, std::string> splitScaleClassFileName(const std::string& path)
{
    const fs::path p(path);
    const std::string extension = p.extension().string();
    const std::string stem = fs::path(p).replace_extension().string();
    const size_t colon = stem.rfind(':');
    if (colon == std::string::npos)
        return { {}, stem + extension };
    return { stem.substr(colon + 1), stem.substr(0, colon) + extension };
}

float engravedToInterpolValue(uint32_t x, int kind)
{
    constexpr uint32_t stops[] = { 700,   1000,  1400,  2000,  2800,  4000,   5600,  8000, 11000,
                                   16000, 22000, 32000, 45000, 64000, 90000, 128000, 181000 };
    switch (kind) {
    case OpticsKeeper::FocusMetric:
    case OpticsKeeper::FocusImperial:
        if (x == ScaleTable::infinite)
            return 0.0f;
        return x == 0 ? 1.0f : 1.0f / float(x);
    case OpticsKeeper::Iris:
        for (size_t i = 0; i < std::size(stops); ++i) {
            if (x == stops[i])
                return float(i * 1000);
        }
        if (x == ScaleTable::infinite)
            return 15000.0f;
        if (x == 0)
            return -1.0f;
        return float(int((std::log10(double(x)) - 3.0) / 0.3010299956639812 * 2000.0) + 1001);
    case OpticsKeeper::Zoom:
        return float(x);
    default:
        return 0.0f;
    }
}

void OpticsKeeper::bindLensFileBrowser(bool removeContent)
{
    gen::MemSemiPersistent& semi = blocks.get<gen::MemSemiPersistent>();
    lensFileBrowser.setMruList(semi.MruLensFileList, gen::VarMruLensFileListChanged, &semi.MruLensFileListSize,
                               gen::VarMruLensFileListSizeChanged);
    lensFileBrowser.setFavourites(&persistent.LensFileFavouriteFolder, gen::VarLensFileFavouriteFolderChanged,
                                  &persistent.LensFileFavouriteActive, gen::VarLensFileFavouriteActiveChanged,
                                  gui.FileBrowserFavouriteList, gen::VarFileBrowserFavouriteListChanged,
                                  &gui.FileBrowserFavouriteListSize, gen::VarFileBrowserFavouriteListSizeChanged,
                                  &gui.LensFileFavouriteFolderDisplay, gen::VarLensFileFavouriteFolderDisplayChanged);
    lensFileBrowser.setDefaultFolder(std::string(gen::paths::defaultsFolder) + gen::paths::lensFolder);
    lensFileBrowser.setFolders(gen::paths::lensFolder, gen::paths::lensTableExtension);
    // The recent entries name a scale class beside the file ("Lens:Class.tab"): the browser
    // checks and drops them by the file alone.
    lensFileBrowser.setRecentFileOf([](const std::string& entry) {
        const fs::path path(entry);
        return (path.parent_path() / splitScaleClassFileName(path.filename().string()).second).string();
    });
    lensFileBrowser.setFilesInUse([&semi] {
        std::vector<std::string> files;
        const int32_t count
            = std::clamp<int32_t>(semi.MruLensFileListSize, 0, int32_t(std::size(semi.MruLensFileList)));
        for (int32_t i = 0; i < count; ++i)
            files.push_back(splitScaleClassFileName(sharedtext::read(semi.MruLensFileList[i].FileName)).second);
        return files;
    });
    if (removeContent)
        lensFileBrowser.removeContent();
}

bool OpticsKeeper::insideLensFolders(const std::string& path) const
{
    return lensFileBrowser.inBrowserFolders(path);
}

std::string OpticsKeeper::lensFilePath(const std::string& name) const
{
    std::error_code error;
    // A whole path is the device's; it is found under the root.
    if (const std::string here = host::openPath(name);
        !confined::isPlainName(name) && fs::exists(here, error) && insideLensFolders(here))
        return here;
    const std::string inFolder = internalLensFolder() + name;
    if (fs::exists(inFolder, error) && insideLensFolders(inFolder))
        return inFolder;
    return {};
}

void OpticsKeeper::activateLensFile(const std::string& name)
{
    try {
        if (!name.empty()) {
            std::string path = lensFilePath(name);
            // Opened once in a lens folder: what is read is what lies there, whatever the path
            // comes to name meanwhile.
            folderat::Opened opened;
            try {
                if (!path.empty())
                    opened = lensFileBrowser.openInBrowserFolders(path);
            } catch (const fs::filesystem_error&) {
                path.clear();
            }
            if (path.empty())
                LOG(Warn, "Lens file %s is not in the lens folders", name.c_str());
            LensTableFile file(path.empty() ? path : folderat::pathOf(opened.file));
            Refusal refusal = loadRefusal(path, file);
            struct Table {
                LensTableFile::PresentFlag flag;
                const std::vector<uint8_t>& record;
                gen::LensTable& target;
                uint32_t event;
                int kind;
            };
            const Table tables[] = {
                { LensTableFile::FocusMetricPresent, file.focusMetric(), lens.LensTableFocusMeter,
                  gen::VarLensTableFocusMeterChanged, FocusMetric },
                { LensTableFile::FocusImperialPresent, file.focusImperial(), lens.LensTableFocusImperial,
                  gen::VarLensTableFocusImperialChanged, FocusImperial },
                { LensTableFile::IrisPresent, file.iris(), lens.LensTableIris, gen::VarLensTableIrisChanged, Iris },
                { LensTableFile::ZoomPresent, file.zoom(), lens.LensTableZoom, gen::VarLensTableZoomChanged, Zoom },
            };
            if (refusal.log.empty())
                file.selectScaleClass(sharedtext::read(lens.ScaleClassName));
            const uint16_t present = file.presentFlags();
            // One bad table refuses the whole file: no lens is shown in part.
            for (const Table& t : tables) {
                if ((present & t.flag) && refusal.log.empty())
                    refusal = tableRefusal(t.record, t.kind);
            }
            if (!refusal.log.empty()) {
                // A file that is not taken leaves the lens in use, and the name names it again.
                showRefusal(refusal, false);
                if (sharedtext::read(lens.ActivateLensFileName) != lensInUse) {
                    restoredName = lensInUse;
                    setAndPost(lens.ActivateLensFileName, changed(gen::VarActivateLensFileNameChanged),
                               lensInUse.c_str());
                }
            } else {
                // Only a lens that loaded is a recent one: a refused name would push used lenses out.
                lensFileBrowser.addMruEntry(scaleClassFileName(name, sharedtext::read(lens.ScaleClassName)));
                lensInUse = name;
                lensProgramming.clearLensTables();
                if (present & LensTableFile::DescriptionPresent)
                    processDescription(file.description());
                for (const Table& t : tables) {
                    if (present & t.flag) {
                        convertScaleRecord(t.record, t.target, t.event, t.kind);
                        lensProgramming.rememberLoaded(t.target, t.record);
                    }
                }
                if (programming.LensEditingActive)
                    fillProgrammingFromLens();
                lensProgramming.rememberFile(file);
            }
        } else {
            lensInUse.clear();
            lensProgramming.clearLensTables();
        }
    } catch (const std::exception& error) {
        LOG(Warn, "Could not activate lens file %s: %s", name.c_str(), error.what());
        lensInUse.clear();
        lensProgramming.clearLensTables();
    }
    post(gen::VarFocusTableInvertedChanged, 0, 0);
    post(gen::VarIrisTableInvertedChanged, 0, 0);
    post(gen::VarZoomTableInvertedChanged, 0, 0);
}

// The tables were checked before: a file's with the file, the camera's one by one.
void OpticsKeeper::convertScaleRecord(std::span<const uint8_t> bytes, gen::LensTable& target, uint32_t event, int kind)
{
    ScaleTable table;
    table.parse(bytes);
    LOG(LogLight, "Processing table %s: %zu entries, bounds %u..%u, interpolation %u..%u", AXIS_TYPE_STRING[kind],
        table.entries().size(), unsigned(table.lowerBound()), unsigned(table.upperBound()), unsigned(table.minimum()),
        unsigned(table.maximum()));
    logDump(table);

    const std::vector<ScaleEntry>& entries = table.entries();
    const size_t count = std::min(entries.size(), maxEntries);
    for (size_t i = 0; i < count; ++i) {
        const ScaleEntry& from = entries[i];
        gen::ScaleValues& to = target.LensTableValueList[i];
        to.EncoderValue = from.encoderValue;
        to.EngravedValue = float(from.realValue);
        to.InterpolEngravedVal = engravedToInterpolValue(from.realValue, kind);
        std::string primary = from.text;
        std::string secondary;
        if (from.special) {
            if (from.text.size() == 1 && from.text[0] == ScaleTable::infinityMarker)
                primary = "\u221e";
            else if (from.text.size() == 1 && from.text[0] == ScaleTable::closedMarker)
                primary = "CL";
        } else {
            if (kind == FocusImperial) {
                if (const size_t feet = primary.find('\''); feet != std::string::npos) {
                    secondary = primary.substr(feet + 1);
                    primary.resize(feet);
                } else if (primary.find('"') != std::string::npos) {
                    secondary = primary;
                    primary = "0";
                }
            }
            primary = trimmed(primary);
            secondary = trimmed(secondary);
        }
        // Cut on a character boundary, so "∞" stays whole.
        sharedtext::write(to.PrimaryEngravedValueAsString, primary);
        sharedtext::write(to.SecondaryEngravedValueAsString, secondary);
        to.TableEntryFlags = (from.lineEngraved ? 1 : 0) | (from.numberEngraved ? 2 : 0)
            | (from.usedForInterpolation ? 4 : 0);
    }
    // A mark of an earlier unit beyond a bound entry stays where it was taken: the bound, which
    // the table's range already reaches, moves to it, so the entries stay in encoder order.
    if (count > 2) {
        for (auto [index, bound] : { std::pair { size_t(0), table.lowerBound() }, { count - 1, table.upperBound() } }) {
            gen::ScaleValues& end = target.LensTableValueList[index];
            if (entries[index].bound && end.EncoderValue != bound) {
                LOG(Warn, "Table %s: a mark lies beyond the bound entry %d, the bound moves to %u", AXIS_TYPE_STRING[kind],
                    int(end.EncoderValue), unsigned(bound));
                end.EncoderValue = bound;
            }
        }
    }
    target.LensTableMaxInterpolPos = table.maximum();
    target.LensTableMinInterpolPos = table.minimum();
    target.LensTableUpperBound = table.upperBound();
    target.LensTableLowerBound = table.lowerBound();
    target.LensTableValueListSize = int32_t(count);
    target.LensTableMotorAtLeftSide = table.motorAtLeft();
    target.LensTableInverse = table.inverse();

    if (kind == Iris) {
        if (!programming.LensEditingActive)
            lensProgramming.addIrisThirdStops(target);
        const int n = std::min(target.LensTableValueListSize, int(maxEntries));
        if (n >= 3 && sharedtext::read(target.LensTableValueList[n - 2].PrimaryEngravedValueAsString) == "CL"
            && target.LensTableMaxInterpolPos == target.LensTableUpperBound)
            target.LensTableMaxInterpolPos = target.LensTableValueList[n - 3].EncoderValue + 136;
    }
    target.TableActive = count > 0;
    post(int(event), 0, 0);

    if (kind == Zoom) {
        const float a = float(table.valueAt(table.lowerBound())) / 1000.0f;
        const float b = float(table.valueAt(table.upperBound())) / 1000.0f;
        setAndPost(lens.LensZoomMinValue, changed(gen::VarLensZoomMinValueChanged), std::min(a, b));
        setAndPost(lens.LensZoomMaxValue, changed(gen::VarLensZoomMaxValueChanged), std::max(a, b));
    }
}

void OpticsKeeper::updateScaleClasses(const std::string& path, const std::string& preferred)
{
    lens.ScaleClassListSize = 0;
    sharedtext::write(lens.ScaleClassName, "");
    LensTableFile file(path);
    std::vector<std::string> names;
    if (file.load() && file.scaleClassNames(names) && !names.empty()) {
        const size_t count = std::min(names.size(), maxScaleClasses);
        for (size_t i = 0; i < count; ++i)
            sharedtext::write(lens.ScaleClassList[i].ScaleClassName, names[i]);
        lens.ScaleClassListSize = int32_t(count);
        sharedtext::write(lens.ScaleClassName, preferred.empty() ? names[count / 2] : preferred);
        LOG(LogLight, "Set Scale Class to %s", sharedtext::read(lens.ScaleClassName).c_str());
    }
    post(gen::VarScaleClassNameChanged, 0, 0);
    post(gen::VarScaleClassListChanged, 0, 0);
    post(gen::VarScaleClassListSizeChanged, 0, 0);
}

void OpticsKeeper::applyFileBrowserGuiFunction(gen::FileBrowserGuiFunction function)
{
    // No favourite to use: the last choice (another browser's too) is none of the user's now.
    if (!lensFileBrowser.applyGuiFunction(function))
        return;
    auto [scaleClass, file] = splitScaleClassFileName(sharedtext::read(gui.FileBrowserSelectionName));
    updateScaleClasses(host::openPath((fs::path(sharedtext::read(gui.FileBrowserSelectionPath)) / file).string()),
                       scaleClass);
    // The selection is shared as the device names it: a file of the Internal folder by its name.
    std::string prefix = std::string(gen::paths::dataRoot) + gen::paths::lensFolder;
    for (size_t at; (at = prefix.find("//")) != std::string::npos;)
        prefix.erase(at, 1);
    LOG(LogLight, "%s find %s", file.c_str(), prefix.c_str());
    if (file.starts_with(prefix)) {
        file = file.substr(prefix.size());
        setAndPost(gui.FileBrowserSelectionPath, changed(gen::VarFileBrowserSelectionPathChanged), prefix.c_str());
    }
    setAndPost(gui.FileBrowserSelectionName, changed(gen::VarFileBrowserSelectionNameChanged), file.c_str());
    if (function == gen::FileBrowserGuiFunction::UseFavouriteFile)
        setAndPost(lens.LoadLensFileName, changed(gen::VarLoadLensFileNameChanged), file.c_str());
}

void OpticsKeeper::loadLensFileForTransfer(const std::string& name)
{
    if (name.empty())
        return;
    const std::string path = host::openPath((fs::path(sharedtext::read(gui.FileBrowserSelectionPath)) / name).string());
    // Opened once in a lens folder: what is read is what lies there, whatever the path comes
    // to name meanwhile.
    folderat::Opened opened;
    bool special = false; // there, but no file to read (a FIFO, a device)
    try {
        opened = lensFileBrowser.openInBrowserFolders(path);
    } catch (const fs::filesystem_error& failure) {
        special = failure.code() == std::errc::not_supported;
    }
    if (opened.file.fd() < 0 && !special) {
        LOG(Warn, "File %s doesn't exist", path.c_str());
        setAndPost(deviceState.FileNotFound, changed(gen::VarFileNotFoundChanged), uint8_t(1));
        setAndPost(lens.LoadLensFileSize, changed(gen::VarLoadLensFileSizeChanged), int32_t(0));
        setAndPost(lens.LoadLensFileName, changed(gen::VarLoadLensFileNameChanged), "");
        return;
    }
    int n = 0;
    try {
        if (!special)
            n = readLensFileImage(path, folderat::pathOf(opened.file));
    } catch (const std::exception& failure) {
        LOG(Warn, "Could not read lens file %s: %s", path.c_str(), failure.what());
    }
    if (n != 0 && lens.LoadLensFile[0] == 0x0E) {
        setAndPost(lens.LoadLensFileSize, changed(gen::VarLoadLensFileSizeChanged), int32_t(n));
    } else {
        LOG(Warn, "Not a valid lens file: %s, size is %i", path.c_str(), n);
        std::memset(lens.LoadLensFile, 0, transferCapacity);
        setAndPost(lens.LoadLensFileSize, changed(gen::VarLoadLensFileSizeChanged), int32_t(0));
        setAndPost(lens.LoadLensFileName, changed(gen::VarLoadLensFileNameChanged), "");
        setAndPost(lens.LensFileInvalidFile, changed(gen::VarLensFileInvalidFileChanged), uint8_t(1));
    }
    post(gen::VarLoadLensFileChanged, 0, 0);
}

int OpticsKeeper::readLensFileImage(const std::string& path, const std::string& readFrom)
{
    const std::string scaleClass = sharedtext::read(lens.ScaleClassName);
    lensFileBrowser.addMruEntry(scaleClassFileName(path, scaleClass));
    if (!scaleClass.empty()) {
        LensTableFile file(readFrom);
        if (!file.load() || !file.selectScaleClass(scaleClass)) {
            LOG(Warn, "Could not parse file %s: %s", path.c_str(), file.errorText().c_str());
            return 0;
        }
        std::ostringstream image;
        file.write(image);
        const std::string bytes = transferImage(image.str());
        if (bytes.size() > transferCapacity) {
            LOG(Warn, "Buffer too small to load %s", path.c_str());
            return 0;
        }
        std::memcpy(lens.LoadLensFile, bytes.data(), bytes.size());
        return int(bytes.size());
    }
    // A file that fills the whole buffer is refused, as it always was; a FIFO is never waited for.
    std::string bytes;
    const int error = readRegularFile(readFrom, transferCapacity - 1, bytes);
    if (error == EFBIG) {
        LOG(Warn, "Buffer too small to load %s", path.c_str());
        return 0;
    }
    if (error != 0) {
        LOG(Warn, "Could not open file %s: %s", path.c_str(), std::strerror(error));
        return 0;
    }
    bytes = transferImage(std::move(bytes));
    std::memcpy(lens.LoadLensFile, bytes.data(), bytes.size());
    return int(bytes.size());
}

void OpticsKeeper::processDescription(std::span<const uint8_t> bytes)
{
    LensDescription description;
    description.parse(bytes);
    LOG(LogLight, "Processing description: %s, serial number %s", description.shortDescription().c_str(),
        description.serialNumber().c_str());
    logDump(description);

    gen::LensDescTable& table = lens.LensTableDescription;
    table.FocalLength = description.focalLength();
    setAndPost(dynamic.FocalLength, changed(gen::VarFocalLengthChanged), int32_t(description.focalLength()) * 1000);
    // The file's words as the screen can show them.
    sharedtext::write(table.SerialNumber, sharedtext::shown(description.serialNumber()));
    sharedtext::write(table.LensText, sharedtext::shown(description.shortDescription()));
    sharedtext::write(table.LensBrandName, description.brand());
    table.TableActive = 1;
    post(gen::VarLensTableDescriptionChanged, 0, 0);
}

void OpticsKeeper::fillProgrammingFromLens()
{
    const std::string name = withoutLensExtension(sharedtext::read(lens.ActivateLensFileName));
    setAndPost(lens.LensFileSave, changed(gen::VarLensFileSaveChanged), name.c_str());

    const gen::LensDescTable& description = lens.LensTableDescription;
    const std::string brand = sharedtext::read(description.LensBrandName);
    const auto found = std::find(std::begin(brandTexts), std::end(brandTexts), brand);
    const auto row = found == std::end(brandTexts) ? 0 : uint32_t(found - std::begin(brandTexts));
    setAndPost(programming.LensProgrammingBrand, changed(gen::VarLensProgrammingBrandChanged), gen::LensBrand(row));
    setAndPost(programming.LensProgrammingBrandTemp_Local, changed(gen::VarLensProgrammingBrandTemp_LocalChanged),
               brand.c_str());
    setAndPost(programming.LensProgrammingType, changed(gen::VarLensProgrammingTypeChanged),
               lensTypeFromDescription(brand).c_str());
    if (lens.LensTableZoom.TableActive) {
        lensProgramming.updateZoomRangeTexts();
        setAndPost(programming.LensProgrammingFocalLength, changed(gen::VarLensProgrammingFocalLengthChanged),
                   gen::FocalLength::Zoom);
        setAndPost(programming.LensProgrammingFocalLength_Local,
                   changed(gen::VarLensProgrammingFocalLength_LocalChanged), int32_t(0));
        lensProgramming.takeFocalLength(0);
    } else {
        const int* at = std::find(std::begin(focalLengthRows), std::end(focalLengthRows), description.FocalLength);
        if (at != std::end(focalLengthRows))
            setAndPost(programming.LensProgrammingFocalLength, changed(gen::VarLensProgrammingFocalLengthChanged),
                       gen::FocalLength(uint32_t(at - std::begin(focalLengthRows))));
        else
            setAndPost(programming.LensProgrammingFocalLength_Local,
                       changed(gen::VarLensProgrammingFocalLength_LocalChanged), int32_t(description.FocalLength));
        // The variables may hold these values already from an earlier edit, and then post nothing.
        lensProgramming.takeFocalLength(description.FocalLength);
    }
    setAndPost(programming.LensProgrammingSerialNumber, changed(gen::VarLensProgrammingSerialNumberChanged),
               sharedtext::read(description.SerialNumber).c_str());
}

std::string OpticsKeeper::lensTypeFromDescription(const std::string& brand) const
{
    std::string t = sharedtext::read(lens.LensTableDescription.LensText);
    // A description no longer than its brand has no type after it.
    if (t.empty() || t.size() < brand.size() + 1)
        return {};
    t.erase(0, brand.size() + 1);
    if (const size_t zoom = t.find("ZOOM"); zoom != std::string::npos)
        return zoom == 0 ? t : t.substr(0, zoom - 1);
    const std::string focal = std::to_string(lens.LensTableDescription.FocalLength);
    if (const size_t at = t.find(focal); at != std::string::npos)
        return at == 0 ? t : t.substr(0, at - 1);
    return t;
}
