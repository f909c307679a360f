/*
 * Creates the marking-ring files and turns a chosen file into the ring that other programs see
 * through shared variables. init fills the factory folder, binds the file browser and loads the
 * remembered ring; from then on handleEvent drives the work, offering a notification to the
 * browser, the SVG export and the ring programming before its own switch. Start-up and browser
 * selections both end in loadRingFile, which opens and validates a ring before publishing it.
 * Paths kept in shared variables are device paths, and the root is joined on just before the disk
 * is used.
 */
#include "ScalePlanner.h"

#include "ConfinedPath.h"
#include "FailureText.h"
#include "FolderAt.h"
#include "Host.h"
#include "Log.h"
#include "RingContent.h"
#include "RingRefusal.h"
#include "SetAndPost.h"
#include "SharedText.h"
#include "UnitConversions.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Builds the notification setAndPost takes beside a variable, with zeros in the two fields after
// the id.
Notify changed(gen::EventId id)
{
    return Notify { id, 0, 0 };
}

// The value has no unit of its own: it is metres or inches depending on the table, and
// createFocusRingFile passes it on unconverted together with the metric flag.
struct FocusRing {
    float value;
    const char* name;
};

// Close-focus distances in metres.
constexpr FocusRing metricRings[] = {
    { 0.2f, "0.2 m" }, { 0.25f, "0.25 m" }, { 0.3f, "0.3 m" }, { 0.35f, "0.35 m" }, { 0.5f, "0.5 m" },
    { 0.75f, "0.75 m" }, { 1.0f, "1 m" }, { 1.5f, "1.5 m" }, { 2.0f, "2 m" }, { 3.0f, "3 m" },
};
// Close-focus distances in inches; the names are the file names, inch sign included.
constexpr FocusRing imperialRings[] = {
    { 8.0f, "  8\"" }, { 9.0f, "  9\"" }, { 12.0f, " 1'" }, { 14.0f, " 1'2" }, { 15.0f, " 1'3" },
    { 20.0f, " 1'8" }, { 24.0f, " 2'" }, { 30.0f, " 2'6" }, { 42.0f, " 3'6" }, { 60.0f, " 5'" },
    { 78.0f, " 6'6" }, { 120.0f, "10'" },
};

// The range is given in f-numbers. The name goes into the ring's content only; the file name is
// built from open and end, so T1 CL is stored as "T1.0 - 32.0CL".
struct IrisRing {
    const char* name;
    float open;
    float end;
    bool hasClose;
};
constexpr IrisRing irisRings[] = {
    { "T1.0", 1.0f, 22.0f, false }, { "T1.4", 1.4f, 22.0f, false }, { "T2.0", 2.0f, 22.0f, false },
    { "T2.8", 2.8f, 22.0f, false }, { "T1 CL", 1.0f, 32.0f, true },
};

// (left-hand, reverse) of the three standard variants, in the order they are made.
constexpr bool focusVariants[][2] = { { false, false }, { true, false }, { false, true } };


// What lies below folder, one separator between them whether or not either brings one.
std::string below(const std::string& folder, const std::string& rest)
{
    // The path operator / drops its left side when the right side is absolute, so the leading
    // separator of rest is stripped first: "/a" and "/b/" give "/a/b/". A trailing separator of
    // rest survives, and callers rely on it when they append a file name.
    return (fs::path(folder) / fs::path(rest).relative_path()).string();
}

} // namespace

std::string defaultRingFolder()
{
    return host::path(below(gen::paths::defaultsFolder, gen::paths::ringFolder));
}

// Members are built in the order the class declares them, not in the order of this list. The lens
// state has to stay declared before the ring helper, and the helper before the programming,
// because each is handed to the next.
ScalePlanner::ScalePlanner(EventPoll& poll, const gen::BlockSet& blocks)
    : m_persistent(blocks.get<gen::MemPersistent>())
    , m_planner(blocks.get<gen::MemScalePlanner>())
    , m_gui(blocks.get<gen::MemGuiLocal>())
    , m_blocks(blocks)
    , m_lensState(blocks)
    , m_ringHelper(blocks, m_lensState)
    , m_programming(blocks, m_ringHelper)
    , m_svgExport(blocks)
    , m_fileBrowser(poll, gen::FileBrowserType::CustomRingFiles, blocks)
{
}

void ScalePlanner::init()
{
    // Every start completes the standard files: a start cut short (power lost) left some out.
    const std::string folder = defaultRingFolder();
    // A filesystem error ends the generation at the file it hits, but start-up goes on: the
    // browser is still bound and the remembered ring still loaded.
    try {
        fs::create_directories(folder);
        generateStandardRings(folder);
    } catch (const fs::filesystem_error& error) {
        LOG(Warn, "Could not create directory %s: %s", folder.c_str(), error.what());
    }
    // Bound before the first load, because loadRingFile adds the loaded path to the browser's
    // recent list.
    bindFileBrowser();
    // The remembered ring is left alone while automatic detection of premarked rings is on.
    const std::string active = sharedtext::read(m_persistent.ActiveRingFileName);
    if (!active.empty() && !m_persistent.PreMarkedRingAutoDet)
        loadRingFile(active);
}

// Writes the file (atomically) unless it is there; logs the first one a start writes.
void ScalePlanner::saveStandardRing(const RingContent& ring, const std::string& path)
{
    // The link itself is examined, not its target, so a dangling link counts as present and is not
    // written over. A failed status query counts as absent, and the save is attempted.
    std::error_code error;
    if (fs::exists(fs::symlink_status(path, error)))
        return;
    // The flag is not cleared again, so the log gets one line for the whole run instead of one for
    // each missing file.
    if (!m_generating) {
        LOG(LogLight, "Generating the standard ring files in %s", defaultRingFolder().c_str());
        m_generating = true;
    }
    (void)ring.save(path);
}

void ScalePlanner::generateStandardRings(const std::string& folder)
{
    // The ring for "none mounted" is a metric focus ring with distance 0. Its path is a plain
    // concatenation, so folder has to end in a separator here, while the other rings go through
    // below().
    RingContent noRing;
    noRing.setFocus(false, false, true, 0.0f);
    saveStandardRing(noRing, folder + "No Ring" + gen::paths::ringExtension);
    // Ten metric and twelve imperial distances in three variants make 66 focus rings; with the
    // empty ring and five iris rings a complete folder holds 72 files.
    for (const FocusRing& ring : metricRings) {
        for (const auto& variant : focusVariants)
            createFocusRingFile(variant[0], variant[1], true, ring.value, folder.c_str(), ring.name);
    }
    for (const FocusRing& ring : imperialRings) {
        for (const auto& variant : focusVariants)
            createFocusRingFile(variant[0], variant[1], false, ring.value, folder.c_str(), ring.name);
    }
    for (const IrisRing& ring : irisRings)
        createIrisRingFile(ring.hasClose, folder, ring.name, ring.open, ring.end, true);
}

void ScalePlanner::bindFileBrowser()
{
    // The browser gets the addresses of these variables along with the event that announces each
    // one. They live in the shared blocks, which therefore have to stay open as long as this
    // object exists.
    gen::MemSemiPersistent& semi = m_blocks.get<gen::MemSemiPersistent>();
    m_fileBrowser.setMruList(semi.MruCustomRingFileList, gen::VarMruCustomRingFileListChanged,
                             &semi.MruCustomRingFileListSize, gen::VarMruCustomRingFileListSizeChanged);
    m_fileBrowser.setFavourites(&m_persistent.CustomRingFavouriteFolder, gen::VarCustomRingFavouriteFolderChanged,
                                &m_persistent.CustomRingFavouriteActive, gen::VarCustomRingFavouriteActiveChanged,
                                m_gui.FileBrowserFavouriteList, gen::VarFileBrowserFavouriteListChanged,
                                &m_gui.FileBrowserFavouriteListSize, gen::VarFileBrowserFavouriteListSizeChanged,
                                &m_gui.CustomRingFavouriteFolderDisplay,
                                gen::VarCustomRingFavouriteFolderDisplayChanged);
    // A device path, without the root that defaultRingFolder adds for this program's own disk
    // access.
    m_fileBrowser.setDefaultFolder(std::string(gen::paths::defaultsFolder) + gen::paths::ringFolder);
    // The in-use callback below reads the variable when it is called, so it follows later ring
    // changes. With no active ring it returns a list holding one empty name.
    m_fileBrowser.setFolders(gen::paths::ringFolder, gen::paths::ringExtension);
    // The active ring is loaded again at the next start.
    m_fileBrowser.setFilesInUse(
        [this] { return std::vector<std::string> { sharedtext::read(m_persistent.ActiveRingFileName) }; });
}

void ScalePlanner::handleEvent(const Notify& record)
{
    // The handler call stands left of each ||, so that all three helpers see the notification even
    // after an earlier one has claimed it. With the operands swapped, a claimed event would not
    // reach the rest.
    bool handled = m_fileBrowser.handleEvent(record);
    handled = m_svgExport.handleEvent(record) || handled;
    handled = m_programming.handleEvent(record) || handled;

    switch (record.id) {
    case gen::VarRingCreateIrisStartChanged:
        // A start variable is a request: it is carried out, then set back to 0 and posted, which
        // tells the requester that the work is over. A notification that finds it at 0 does
        // nothing.
        if (m_planner.RingCreateIrisStart) {
            createIrisFromRequest();
            m_planner.RingCreateIrisStart = 0;
            post(gen::VarRingCreateIrisStartChanged, 0, 0);
        }
        break;
    case gen::VarRingProgrammingActiveChanged:
        // Only the end of programming matters here; its start is left to the programming object,
        // which has already seen the event above.
        if (!m_planner.RingProgrammingActive)
            dropCustomRing();
        break;
    case gen::VarCustomRingActionStartChanged:
        if (m_planner.CustomRingActionStart) {
            // Loading finishes, with its result text and code posted, before the request is
            // cleared.
            loadSelectedRing();
            m_planner.CustomRingActionStart = 0;
            post(gen::VarCustomRingActionStartChanged, 0, 0);
        }
        break;
    case gen::VarSvgExportActiveChanged:
        if (!m_planner.SvgExportActive)
            dropCustomRing();
        break;
    case gen::VarFileBrowserSelectionNameChanged:
        // The browser variables are shared by several browser types, so the type is checked first.
        // An empty name means nothing is selected. loadSelectedRing still ignores the selection
        // unless the requested action needs a ring.
        if (m_gui.FileBrowserType == gen::FileBrowserType::CustomRingFiles
            && !sharedtext::read(m_gui.FileBrowserSelectionName).empty())
            loadSelectedRing();
        break;
    case gen::VarFileBrowserGuiFunctionChanged:
        if (m_gui.FileBrowserType == gen::FileBrowserType::CustomRingFiles) {
            // Applied before it is cleared, since the clearing overwrites the command in the
            // shared variable.
            m_fileBrowser.applyGuiFunction(m_gui.FileBrowserGuiFunction);
            setAndPost(m_gui.FileBrowserGuiFunction, changed(gen::VarFileBrowserGuiFunctionChanged),
                       gen::FileBrowserGuiFunction::NoFunction);
        }
        break;
    default:
        // Ids with a case above are not reported, even if no helper claimed them.
        if (!handled)
            LOG(Warn, "Unhandled event %s", eventName(record));
        break;
    }
}

void ScalePlanner::createIrisFromRequest()
{
    char name[32];
    // The display name, for example "T2.8" or "T2.8CL", is stored inside the ring. snprintf cuts
    // an oversized number to the buffer.
    std::snprintf(name, sizeof name, "T%.1f%s", double(m_planner.RingCreateIrisOpen),
                  m_planner.RingCreateIrisHasClose ? "CL" : "");
    // The standard argument keeps its default of false, so a requested ring is saved even where a
    // file of that name exists.
    createIrisRingFile(m_planner.RingCreateIrisHasClose, internalRingFolder(), name, m_planner.RingCreateIrisOpen,
                       m_planner.RingCreateIrisEnd);
}

void ScalePlanner::createFocusRingFile(bool leftHand, bool reverse, bool metric, float value, const char* folder,
                                       const char* name)
{
    RingContent ring;
    ring.setFocus(leftHand, reverse, metric, value);
    // Left-handed takes precedence over reversed in the choice of folder. A metric, right-handed,
    // unreversed 0.2 ring goes to Focus/Metric/1 Standard/ as "0.2 m" plus the extension.
    const std::string target = below(folder, std::string("Focus/") + (metric ? "Metric" : "Imperial") + "/"
                                                   + (leftHand ? "2 Left-Handed" : reverse ? "3 Reversed" : "1 Standard")
                                                   + "/");
    // An existing folder is no error. A real failure throws and is not caught here, so during
    // start-up it ends the whole generation.
    fs::create_directories(target);
    saveStandardRing(ring, target + name + gen::paths::ringExtension);
}

void ScalePlanner::createIrisRingFile(bool hasClose, const std::string& folder, const char* name, float open,
                                      float end, bool standard)
{
    // Filesystem errors are runtime errors too, so a failure stays with this one ring and the next
    // iris ring is still tried.
    try {
        RingContent ring;
        // The ring stores stop indexes, not f-numbers, and the casts drop any fraction of an
        // index.
        ring.setIris(int(Calculations::fNumberToStopIndex(open)), int(Calculations::fNumberToStopIndex(end)),
                     hasClose ? 1 : 0, name);
        const std::string target = below(folder, "Iris/");
        fs::create_directories(target);
        char fileName[64];
        std::snprintf(fileName, sizeof fileName, "T%.1f - %.1f%s", double(open), double(end), hasClose ? "CL" : "");
        const std::string path = target + fileName + gen::paths::ringExtension;
        if (standard)
            saveStandardRing(ring, path);
        else
            (void)ring.save(path);
    } catch (const std::runtime_error& error) {
        LOG(Error, "Could not create iris ring %s: %s", name, error.what());
    }
}

void ScalePlanner::loadSelectedRing()
{
    const gen::CustomRingAction action = m_planner.CustomRingAction;
    // Any other action leaves the selection without effect: no ring is read and no command result
    // is posted.
    if (action != gen::CustomRingAction::Use && action != gen::CustomRingAction::Edit
        && action != gen::CustomRingAction::Print)
        return;
    const fs::path path = fs::path(sharedtext::read(m_gui.FileBrowserSelectionPath))
                          / sharedtext::read(m_gui.FileBrowserSelectionName);
    loadRingFile(path.string());
}

// The ring file of path, opened once in a ring folder: what is read is what was checked,
// whatever the path comes to name meanwhile. One that cannot be opened (not there, a FIFO)
// gives no descriptor, read as a file that cannot be read.
folderat::Descriptor ScalePlanner::openRingFile(const std::string& path) const
{
    try {
        // The descriptor is moved out of the temporary result, so that ownership passes to the
        // caller and the file stays open for reading.
        return std::move(folderat::openChecked(path, { internalRingFolder(), defaultRingFolder() }).file);
    } catch (const fs::filesystem_error& failure) {
        // This one code becomes a refusal with its own text for the user; other failures are
        // logged and surface when the load reads from the empty descriptor.
        if (failure.code() == std::errc::operation_not_permitted)
            throw RingRefusal(ringtext::OutsideFolders, "File lies outside the ring folders");
        LOG(Warn, "Could not open ring file %s: %s", path.c_str(), failure.code().message().c_str());
        return folderat::Descriptor();
    }
}

// The path as the device names it (shared and remembered so), read under the root.
void ScalePlanner::loadRingFile(const std::string& kept)
{
    gen::MemGuiLocal& gui = m_gui;
    // Normalised first, because this form is what gets remembered and listed; only the open call
    // uses the path under the root.
    const std::string path = host::devicePath(kept);
    try {
        LOG(LogLight, "Loading ring file: %s", path.c_str());
        // The path comes from shared variables: only the ring folders are read.
        const folderat::Descriptor opened = openRingFile(host::openPath(path));
        RingContent ring;
        // Loading and validation come before any shared variable is touched, so a bad file leaves
        // the previous ring and its remembered name in place.
        ring.load(opened.fd(), path);
        RingHelper::dump(ring);
        ring.validate();
        // Editing works on custom rings, so a standard one is converted after it has passed
        // validation and before it is published.
        if (m_planner.RingProgrammingEditingActive && !ring.isCustom())
            ring.toCustom();
        m_ringHelper.publish(ring);
        // This is the name init reads at the next start, stored only once the ring has been
        // published.
        setAndPost(m_persistent.ActiveRingFileName, changed(gen::VarActiveRingFileNameChanged), path.c_str());
        if (m_planner.RingProgrammingEditingActive)
            m_programming.offerFileName();
        m_fileBrowser.addMruEntry(path);
        // While a ring is being edited, success is not reported as a command result; a failure is
        // reported in either case.
        if (!m_planner.RingProgrammingEditingActive)
            setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Success);
        // The export is refreshed last, when the new ring is already published.
        if (m_planner.SvgExportActive)
            m_svgExport.update();
    } catch (const std::runtime_error& error) {
        LOG(Error, "Could not load file: %s", error.what());
        // The text first: a reader waits for the result and then reads the text.
        const gen::Language language = m_persistent.Language;
        const std::string text = failuretext::withDetail(ringtext::CouldNotLoad, language,
                                                         failuretext::text(RingRefusal::textOf(error), language));
        setAndPost(gui.LastCommandResultText, changed(gen::VarLastCommandResultTextChanged), text.c_str());
        setAndPost(gui.LastCommandResult, changed(gen::VarLastCommandResultChanged), gen::CommandResult::Failure);
    }
}

void ScalePlanner::dropCustomRing()
{
    // Runs when programming or SVG export ends. The custom ring is switched off before detection
    // is triggered, so that whoever reacts finds it inactive.
    setAndPost(m_planner.CustomRingActive, changed(gen::VarCustomRingActiveChanged), uint8_t(0));
    // The 1-Wire manager detects the mounted premarked ring again on this event.
    if (m_persistent.PreMarkedRingAutoDet)
        post(gen::VarPreMarkedRingAutoDetChanged, 0, 0);
}
