/*
 * Reacts to broker events by reading the shared variables again, working out what follows and
 * writing the results back with setAndPost. Those writes raise events too, and some return to this
 * service: a pick in the file browser only sets LoadDiopterFileName, and the event of that write
 * starts the load. Request variables are therefore reset once handled, and their handlers stop on
 * the reset value. loadFile publishes the model first and then refreshes the lens and shim flags,
 * which checkActivation reads to decide whether the diopter may stay on.
 */
#include "Diopter.h"

#include "DiopterFile.h"
#include "FloatToInt.h"
#include "Host.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/BlockSet.h"
#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The record carries the id alone. The handlers here fetch the new value from the shared block, so
// the other two fields stay 0.
constexpr Notify changed(uint32_t id)
{
    return Notify { id, 0, 0 };
}

constexpr const char* invalidFile = "Invalid file";

// The model names a rear diopter must carry for the lens series 1 and 2, and 3.
constexpr const char* seriesOneTwoModel = "Torvane II";
constexpr const char* seriesThreeModel = "Ambrel Series";
// Largest difference allowed between the set shim and the target of the model: with a target of
// 1.0, 1.15 passes and 1.16 does not.
constexpr float shimTolerance = 0.155f;

// Gates the lens, shim and input checks: with another diopter type, all three pass without looking
// at the model.
bool isRear(const gen::MemPersistent& settings)
{
    return settings.DiopterType == gen::DiopterType::Rear;
}

} // namespace

Diopter::Diopter(EventPoll& poll, const gen::BlockSet& blocks)
    : persistent(blocks.get<gen::MemPersistent>())
    , gui(blocks.get<gen::MemGuiLocal>())
    , semi(blocks.get<gen::MemSemiPersistent>())
    , diopter(blocks.get<gen::MemDiopter>())
    , camera(blocks.get<gen::MemCamera>())
    , lensState(blocks)
    , browser(poll, gen::FileBrowserType::DiopterFiles, blocks)
{
}

// The browser gets its lists and folders before anything else, because loadFile opens files only
// through the browser's folders.
void Diopter::init(bool removeContent)
{
    browser.setMruList(semi.MruDiopterFileList, gen::VarMruDiopterFileListChanged, &semi.MruDiopterFileListSize,
                       gen::VarMruDiopterFileListSizeChanged);
    browser.setFavourites(&persistent.DiopterFavouriteFolder, gen::VarDiopterFavouriteFolderChanged,
                          &persistent.DiopterFavouriteActive, gen::VarDiopterFavouriteActiveChanged,
                          gui.FileBrowserFavouriteList, gen::VarFileBrowserFavouriteListChanged,
                          &gui.FileBrowserFavouriteListSize, gen::VarFileBrowserFavouriteListSizeChanged,
                          &gui.DiopterFavouriteFolderDisplay, gen::VarDiopterFavouriteFolderDisplayChanged);
    browser.setFolders(gen::paths::diopterFolder, gen::paths::diopterExtension);
    browser.setDefaultFolder(std::string(gen::paths::defaultsFolder) + gen::paths::diopterFolder);
    // The remembered file is loaded again at the next start.
    browser.setFilesInUse(
        [this] { return std::vector<std::string> { sharedtext::read(persistent.DiopterActiveFileName) }; });
    // Runs before the remembered file is loaded, so that the load meets the folder as it will
    // stay.
    if (removeContent)
        browser.removeContent();
    updateStrings();

    const std::string remembered = sharedtext::read(persistent.DiopterActiveFileName);
    // On success DiopterActive keeps its stored value, unlike in loadRequest, which switches the
    // diopter on.
    if (!remembered.empty() && isRear(persistent)) {
        // A remembered file that went away or broke is told like a failed load, once.
        try {
            loadFile(remembered);
        } catch (const std::exception& error) {
            LOG(Warn, "Could not load the remembered diopter file %s: %s", remembered.c_str(), error.what());
            reportInvalidFile();
            setAndPost(persistent.DiopterActive, changed(gen::VarDiopterActiveChanged), uint8_t(0));
        }
    }
}

void Diopter::handleEvent(const Notify& record)
{
    // What other programs put into shared variables must not end the program.
    try {
        dispatch(record);
    } catch (const std::exception& error) {
        LOG(Warn, "Event %s failed: %s", eventName(record), error.what());
    }
}

// The browser sees each record first, including those handled below. Its answer matters only for
// ids without a case here, where it decides whether the warning is logged.
void Diopter::dispatch(const Notify& record)
{
    const bool browserHandled = browser.handleEvent(record);
    switch (record.id) {
    case gen::VarLensTableDescriptionChanged:
        updateLensMatch();
        updateShimValid();
        return;
    // Also reached by this service's own writes: a load that switches the diopter on is checked
    // when that event comes back.
    case gen::VarDiopterActiveChanged:
        checkActivation();
        return;
    case gen::VarDiopterTypeChanged:
        updateShimValid();
        updateStrings();
        return;
    case gen::VarDiopterDistanceChanged:
    case gen::VarDiopterPowerChanged:
    case gen::VarDisplayUnitChanged:
    case gen::VarCamUnitChanged:
        updateStrings();
        return;
    case gen::VarDiopterClearChanged:
        clear();
        return;
    // The order matters: checkActivation reads the DiopterShimValid flag that updateShimValid has
    // just written.
    case gen::VarDiopterShimThicknessChanged:
        updateShimValid();
        checkActivation();
        return;
    case gen::VarLoadDiopterFileNameChanged:
        loadRequest();
        return;
    case gen::VarDiopterDistanceEditCommitChanged:
        commitDistance();
        return;
    case gen::VarFileBrowserSelectionNameChanged:
        browserSelection();
        return;
    case gen::VarFileBrowserGuiFunctionChanged:
        browserGuiFunction();
        return;
    default:
        break;
    }
    if (!browserHandled)
        LOG(Warn, "Unhandled event %s", eventName(record));
}

// ---- Checks ----------------------------------------------------------------------------------

void Diopter::checkActivation()
{
    // Also ends the exchange started below: switching off posts the same event that leads here,
    // and the second pass stops at this line.
    if (!persistent.DiopterActive)
        return;
    // One message at most is shown, for the first check that fails, in the order lens, shim,
    // inputs.
    gen::Message message = gen::Message::None;
    if (!diopter.DiopterMatchesLens)
        message = gen::Message::DiopterLensWrongCombo;
    else if (!gui.DiopterShimValid)
        message = gen::Message::DiopterShimLimits;
    else if (isInputMissing())
        message = gen::Message::DiopterInputMissing;
    if (message == gen::Message::None)
        return;
    setAndPost(persistent.DiopterActive, changed(gen::VarDiopterActiveChanged), uint8_t(0));
    setAndPost(gui.MessageShow, changed(gen::VarMessageShowChanged), message);
}

// Compares the loaded model's name exactly with the one the lens series needs. With series 3,
// "Ambrel Series" matches and "Torvane II" does not.
void Diopter::updateLensMatch()
{
    bool matches = true;
    if (isRear(persistent)) {
        const std::string model = sharedtext::read(diopter.DiopterModel);
        switch (lensState.getLensSeries()) {
        case 1:
        case 2:
            matches = model == seriesOneTwoModel;
            break;
        case 3:
            matches = model == seriesThreeModel;
            break;
        // No model is known to fit any other series, so a rear diopter never matches there.
        default:
            matches = false;
            break;
        }
    }
    setAndPost(diopter.DiopterMatchesLens, changed(gen::VarDiopterMatchesLensChanged), uint8_t(matches));
}

// Two rules must both hold for a rear diopter: the upper limit of the lens series and the
// closeness to the model's target. With a target of 1.9, a shim of 2.02 is within the tolerance,
// yet it fails on series 1 (limit 2.0) and passes on series 3 (limit 3.0).
void Diopter::updateShimValid()
{
    bool valid = true;
    if (isRear(persistent)) {
        const float thickness = persistent.DiopterShimThickness;
        switch (lensState.getLensSeries()) {
        case 1:
        case 2:
            valid = thickness <= 2.0f;
            break;
        case 3:
            valid = thickness <= 3.0f;
            break;
        // Other series set no upper limit, but the tolerance below still applies.
        default:
            break;
        }
        if (std::fabs(thickness - diopter.DiopterShimThicknessTarget) > shimTolerance)
            valid = false;
    }
    setAndPost(gui.DiopterShimValid, changed(gen::VarDiopterShimValidChanged), uint8_t(valid));
}

// Each input may come from the camera or be entered by hand, and a value above 0 counts as
// present. A camera focal length of 0 with a manual one of 50 is enough, but a T-stop is still
// needed as well.
bool Diopter::isInputMissing() const
{
    if (!isRear(persistent))
        return false;
    const bool focalLength = camera.CamFocalLength > 0.0f || gui.ManualFocalLength > 0.0f;
    const bool tStop = camera.CamTStopRaw > 0.0f || gui.ManualTStop > 0.0f;
    return !focalLength || !tStop;
}

// ---- Texts -----------------------------------------------------------------------------------

void Diopter::updateStrings()
{
    // For a front diopter the text has two lines, the near limit and then the far limit. For other
    // types it stays empty, which wipes an earlier text.
    std::ostringstream limits;
    if (persistent.DiopterType == gen::DiopterType::Front) {
        const bool metric = lensState.isMeterFocusTable();
        const gen::LensTable& table = lensState.getFocusLensTable();
        if (!table.TableActive) {
            limits << '-';
        } else {
            // Engraved values are thousandths of a metre, hence the division by 1000 further down:
            // 450 becomes 0.45 m.
            float nearest = 1000000.0f;
            // The count comes from shared memory, so it is held within the array before it bounds
            // the loop.
            const int size = std::clamp(table.LensTableValueListSize, 0, int(std::size(table.LensTableValueList)));
            for (int i = 0; i < size; ++i) {
                const gen::ScaleValues& entry = table.LensTableValueList[i];
                if (entry.TableEntryFlags & 2)
                    nearest = std::min(nearest, entry.EngravedValue);
            }
            // A nearest value of 0 gives no distance to show and is written as a dash, like an
            // inactive table.
            if (nearest == 0.0f) {
                limits << '-';
            } else {
                writeDistance(limits, 1, lensState.correctFocusDistance(nearest / 1000.0f));
                if (metric)
                    limits << 'm';
            }
        }
        limits << '\n';
        // The far limit is what the same correction makes of a lens focused at infinity.
        writeDistance(limits, 1, lensState.correctFocusDistance(std::numeric_limits<float>::infinity()));
        if (metric)
            limits << 'm';
    }
    setAndPost(diopter.DiopterLimitString, changed(gen::VarDiopterLimitStringChanged), limits.str().c_str());

    std::ostringstream distance;
    // The scale of 100 gives centimetres with a metric lens table, so 1.5 m reads 150. With feet
    // and inches the scale has no effect.
    writeDistance(distance, 100, persistent.DiopterDistance);
    setAndPost(diopter.DiopterDistanceString, changed(gen::VarDiopterDistanceStringChanged), distance.str().c_str());
}

void Diopter::writeDistance(std::ostream& out, int scale, float metres) const
{
    if (lensState.isMeterFocusTable()) {
        const float value = float(scale) * metres;
        // Keeps about three significant digits: 0.456 is written as 0.46, 12.34 as 12.3 and 150 as
        // 150. The thresholds apply to the scaled value, not to the metres.
        const int decimals = value > 99.5f ? 0 : value > 9.5f ? 1 : 2;
        out << std::fixed << std::setprecision(decimals) << value;
        return;
    }
    // Feet and inches have no infinite split.
    if (std::isinf(metres)) {
        out << "∞";
        return;
    }
    const Calculations::FeetInch split = Calculations::meterToFeetInch(metres);
    out << std::fixed << std::setprecision(1);
    // The inch mark is written only when there are no whole feet: 0.1524 m reads 6.0". After feet,
    // the inches stand without a mark.
    if (split.feet == 0)
        out << split.inches << '"';
    else
        out << split.feet << "' " << split.inches;
}

// ---- Requests --------------------------------------------------------------------------------

void Diopter::commitDistance()
{
    // Resetting the flag at the end posts this event again, and that second pass stops here.
    if (!diopter.DiopterDistanceEditCommit)
        return;
    float metres = 0.0f;
    if (lensState.isMeterFocusTable()) {
        // The key pad edits centimetres.
        metres = diopter.DiopterDistanceEditMajor / 100.0f;
    } else {
        // Only whole feet are taken from the major field, so 5.9 counts as 5. The inches come from
        // the minor field alone.
        const int feet = Calculations::truncateTo<int>(diopter.DiopterDistanceEditMajor);
        metres = Calculations::feetInchToMeter(feet, diopter.DiopterDistanceEditMinor);
    }
    // Stored before the commit flag is reset, so whoever waits for the reset finds the new
    // distance. The event of this write also brings updateStrings to rewrite the text.
    setAndPost(persistent.DiopterDistance, changed(gen::VarDiopterDistanceChanged), metres);
    setAndPost(diopter.DiopterDistanceEditCommit, changed(gen::VarDiopterDistanceEditCommitChanged), uint8_t(0));
}

void Diopter::clear()
{
    // The reset of DiopterClear at the end comes back as an event and must not clear again.
    if (!diopter.DiopterClear)
        return;
    setAndPost(diopter.DiopterMultiplier, changed(gen::VarDiopterMultiplierChanged), 1.0f);
    // Only the size is reset. The old curve values stay in memory, and a size of 0 marks none of
    // them as in use.
    setAndPost(diopter.DiopterCurveSize, changed(gen::VarDiopterCurveSizeChanged), int32_t(0));
    setAndPost(persistent.DiopterActive, changed(gen::VarDiopterActiveChanged), uint8_t(0));
    setAndPost(diopter.DiopterCurveIrisStart, changed(gen::VarDiopterCurveIrisStartChanged), 0.0f);
    setAndPost(diopter.DiopterName, changed(gen::VarDiopterNameChanged), "");
    setAndPost(diopter.DiopterModel, changed(gen::VarDiopterModelChanged), "");
    setAndPost(diopter.DiopterClear, changed(gen::VarDiopterClearChanged), uint8_t(0));
}

void Diopter::loadRequest()
{
    const std::string name = sharedtext::read(diopter.LoadDiopterFileName);
    // The name is emptied after each request, and the event of that write ends here.
    if (name.empty())
        return;
    // Must be read before the load sets DiopterActive to 1, or the two cases could not be told
    // apart below.
    const bool wasActive = persistent.DiopterActive != 0;
    bool loaded = false;
    try {
        // A name from outside the diopter folders never reaches the recent list.
        if (!inDiopterFolders(name))
            throw std::runtime_error("it lies outside the diopter folders");
        browser.addMruEntry(name);
        loadFile(name);
        // Comes after loadFile, so the check that this event triggers sees the lens and shim flags
        // of the new model.
        setAndPost(persistent.DiopterActive, changed(gen::VarDiopterActiveChanged), uint8_t(1));
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Success);
        loaded = true;
    } catch (const std::exception& error) {
        LOG(Warn, "Could not load diopter file %s: %s", name.c_str(), error.what());
        reportInvalidFile();
    }
    // Emptied after success and failure alike, so that asking for the same file again is a change
    // and raises an event.
    setAndPost(diopter.LoadDiopterFileName, changed(gen::VarLoadDiopterFileNameChanged), "");
    // A diopter that was on already hears no change of DiopterActive: the new model is
    // checked here.
    if (loaded && wasActive)
        checkActivation();
}

void Diopter::browserSelection()
{
    // The browser variables are shared between file types, so a selection made for another type is
    // left untouched.
    if (gui.FileBrowserType != gen::FileBrowserType::DiopterFiles)
        return;
    const std::string name = sharedtext::read(gui.FileBrowserSelectionName);
    if (name.empty())
        return;
    // Joining with an absolute name drops the folder in front of it, so the folder check is made
    // on the joined path, not on its parts.
    const std::string path = (fs::path(sharedtext::read(gui.FileBrowserSelectionPath)) / name).string();
    if (inDiopterFolders(path)) {
        // Nothing is loaded here. The event of this write leads to loadRequest, the same way as a
        // request from another program.
        setAndPost(diopter.LoadDiopterFileName, changed(gen::VarLoadDiopterFileNameChanged), host::devicePath(path).c_str());
    } else {
        LOG(Warn, "Refusing diopter file %s: it lies outside the diopter folders", path.c_str());
        reportInvalidFile();
    }
    setAndPost(gui.FileBrowserSelectionName, changed(gen::VarFileBrowserSelectionNameChanged), "");
}

void Diopter::browserGuiFunction()
{
    if (gui.FileBrowserType != gen::FileBrowserType::DiopterFiles)
        return;
    applyGuiFunction(gui.FileBrowserGuiFunction);
    // The event of this reset comes back once. The second write then changes nothing, which ends
    // the exchange.
    setAndPost(gui.FileBrowserGuiFunction, changed(gen::VarFileBrowserGuiFunctionChanged),
               gen::FileBrowserGuiFunction::NoFunction);
}

void Diopter::applyGuiFunction(gen::FileBrowserGuiFunction function)
{
    browser.applyGuiFunction(function);
}

// The text is written before the result, so a program that reacts to the result finds the matching
// text.
void Diopter::reportInvalidFile()
{
    setAndPost(gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged), invalidFile);
    setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
}

// Paths are shared as the device names them and looked at under the root.
bool Diopter::inDiopterFolders(const std::string& path) const
{
    return !path.empty() && browser.inBrowserFolders(host::openPath(path));
}

// ---- The model file --------------------------------------------------------------------------

void Diopter::loadFile(const std::string& path)
{
    LOG(LogLight, "Loading diopter file %s", path.c_str());
    // Opened once in a diopter folder: what is read is what lies there, whatever the path
    // comes to name meanwhile. Checked whole before anything is published: a bad file leaves
    // the loaded model.
    folderat::Opened opened;
    try {
        opened = browser.openInBrowserFolders(host::openPath(path));
    } catch (const std::filesystem::filesystem_error& failure) {
        // This code means that the path leaves the diopter folders. Other failures keep the
        // system's own message.
        if (failure.code() == std::errc::operation_not_permitted)
            throw std::runtime_error(path + " lies outside the diopter folders");
        throw std::runtime_error(path + ": " + failure.code().message());
    }
    // The path is taken from the open file, so opened must stay in scope until the read has
    // finished.
    const DiopterFile file = readDiopterFile(folderat::pathOf(opened.file));

    setAndPost(diopter.DiopterMultiplier, changed(gen::VarDiopterMultiplierChanged), file.multiplier);
    setAndPost(diopter.DiopterModel, changed(gen::VarDiopterModelChanged), file.model.c_str());
    setAndPost(diopter.DiopterShimThicknessTarget, changed(gen::VarDiopterShimThicknessTargetChanged), file.shim);
    setAndPost(diopter.DiopterCurveIrisStart, changed(gen::VarDiopterCurveIrisStartChanged), file.curveIrisStart);
    // The curve is one variable: its event goes out when any of the new values differs.
    bool curveChanged = false;
    // The |= operator calls storeChanged for every value, where a short-circuiting || would stop
    // storing after the first difference. The parser has already refused more than curveCapacity
    // values.
    for (size_t i = 0; i < file.curve.size(); ++i)
        curveChanged |= storeChanged(diopter.DiopterCurve[i].CurveValue, file.curve[i]);
    if (curveChanged)
        post(gen::VarDiopterCurveChanged, 0, 0);
    // Written after the values, so that a reader who sees a larger size finds the added values in
    // place.
    setAndPost(diopter.DiopterCurveSize, changed(gen::VarDiopterCurveSizeChanged), int32_t(file.curve.size()));
    setAndPost(diopter.DiopterName, changed(gen::VarDiopterNameChanged), fs::path(path).stem().c_str());
    // Remembered as the device names it: a settings file holds no root of a host run.
    setAndPost(persistent.DiopterActiveFileName, changed(gen::VarDiopterActiveFileNameChanged),
               host::devicePath(path).c_str());

    // Both read the model name and the shim target back from shared memory, so they must follow
    // the writes above.
    updateLensMatch();
    updateShimValid();
}
