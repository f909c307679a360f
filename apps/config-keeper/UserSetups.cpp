// User setups: named copies of MemPersistent in the setups folder, saved, overwritten and
// loaded at the GUI's request, listed by a file browser of their own.

#include "ConfigKeeper.h"
#include "FailureText.h"
#include "Host.h"
#include "KeeperBlocks.h"
#include "Log.h"
#include "SetAndPost.h"
#include "Supervisor.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

// "%y%m%d_%H%M": 11 characters, well within the name's 17.
constexpr char setupNameFormat[] = "%y%m%d_%H%M";

template <size_t N>
std::string textOf(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// One file name in the setups folder; anything else would be written somewhere else, and a
// name that begins with a dot would be a hidden file that no list shows.
bool isSetupName(const std::string& name)
{
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos;
}

// Ids of the text table: what the user reads of a user setup, in the user's language.
enum SetupText : unsigned {
    LoadedWithoutSome = 555,
    SavedWithoutName = 556,
    SavedWithoutFileName = 557,
    NotSaved = 558,
    NotRead = 559,
    TooLarge = 560,
    NotOpened = 561,
};

// What the user reads when a setup was loaded without some of its values: as many of their
// names as the result's text holds.
std::string refusedText(const std::string& name, const std::vector<std::string>& refused, gen::Language language)
{
    constexpr size_t room = sizeof(gen::MemGuiLocal::LastCommandResultText) - 1;
    std::string text = failuretext::withArguments(LoadedWithoutSome, language, { name });
    for (size_t i = 0; i < refused.size(); ++i) {
        const std::string more = (i == 0 ? " " : ", ") + refused[i];
        if (text.size() + more.size() + 5 > room) {
            text += ", ...";
            break;
        }
        text += more;
    }
    return text.size() + 1 <= room ? text + "." : text;
}

// What the user reads when a name cannot be saved under.
std::string refusedName(const std::string& name, gen::Language language)
{
    if (name.empty())
        return failuretext::text(SavedWithoutName, language);
    return failuretext::withArguments(SavedWithoutFileName, language, { name });
}

// What the user reads when the setup's file could not be written, with the kind of error.
std::string setupNotSaved(const std::string& name, int error, gen::Language language)
{
    return failuretext::withArguments(NotSaved, language,
                                      { name, failuretext::reason(std::error_code(error, std::generic_category()), language) });
}

} // namespace

std::string ConfigKeeper::setupPath(const std::string& name) const
{
    return m_setupsFolder + name + gen::paths::setupExtension;
}

void ConfigKeeper::configureSetupBrowser()
{
    gen::MemSemiPersistent& semi = m_blocks->get<gen::MemSemiPersistent>();
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    FileBrowserHelper& browser = *m_setupBrowser;
    browser.setMruList(semi.MruUserSetupFileList, gen::VarMruUserSetupFileListChanged, &semi.MruUserSetupFileListSize,
                       gen::VarMruUserSetupFileListSizeChanged);
    browser.setFavourites(&semi.UserSetupFavouriteFolder, gen::VarUserSetupFavouriteFolderChanged,
                          &semi.UserSetupFavouriteActive, gen::VarUserSetupFavouriteActiveChanged,
                          gui.FileBrowserFavouriteList, gen::VarFileBrowserFavouriteListChanged,
                          &gui.FileBrowserFavouriteListSize, gen::VarFileBrowserFavouriteListSizeChanged,
                          &gui.UserSetupFavouriteFolderDisplay, gen::VarUserSetupFavouriteFolderDisplayChanged);
    browser.setFolders(gen::paths::setupFolder, gen::paths::setupExtension);
    // The browser's own events (the USB stick among them) besides the list sent at start.
    ServerConnection& connection = *getServerConnection();
    for (const uint32_t id : browser.eventIds())
        connection.subscribe({ id, 0, 0 });
}

void ConfigKeeper::proposeSetupName()
{
    gen::MemUserSetups& setups = m_blocks->get<gen::MemUserSetups>();
    setAndPost(setups.UserSetupAddNew, { gen::VarUserSetupAddNewChanged, 0, 0 }, uint8_t(0));
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char name[sizeof setups.UserSetupSave] {};
    std::strftime(name, sizeof name, setupNameFormat, &local);
    std::snprintf(setups.UserSetupSave, sizeof setups.UserSetupSave, "%.*s", int(sizeof setups.UserSetupSave - 1),
                  name);
    // Posted also when the name is the one proposed before: the request is answered.
    post(gen::VarUserSetupSaveChanged, 0, 0);
}

// A setup saved is the first of the recent ones, as one loaded is.
void ConfigKeeper::saveSetup(const std::string& name)
{
    const std::string file = setupPath(name);
    if (saveSettingsFile(file, m_persistentIndex))
        m_setupBrowser->addMruEntry(std::filesystem::path(file).lexically_normal().string());
    else
        reportFailure(setupNotSaved(name, errno, language()));
}

void ConfigKeeper::saveNewSetup()
{
    gen::MemUserSetups& setups = m_blocks->get<gen::MemUserSetups>();
    const std::string name = textOf(setups.UserSetupSave);
    if (isSetupName(name)) {
        std::error_code error;
        if (std::filesystem::exists(host::path(setupPath(name)), error)) {
            setAndPost(m_blocks->get<gen::MemDeviceState>().FileAlreadyExists, { gen::VarFileAlreadyExistsChanged, 0, 0 },
                       uint8_t(1));
        } else {
            saveSetup(name);
            setAndPost(setups.UserSetupSave, { gen::VarUserSetupSaveChanged, 0, 0 }, "");
        }
    } else {
        // Told before the answer, so that the GUI never takes the answer for a save.
        reportFailure(refusedName(name, language()));
    }
    setAndPost(setups.UserSetupFileCheckDone, { gen::VarUserSetupFileCheckDoneChanged, 0, 0 }, uint8_t(1));
    setAndPost(setups.UserSetupAcceptSaveFileName, { gen::VarUserSetupAcceptSaveFileNameChanged, 0, 0 }, uint8_t(0));
}

void ConfigKeeper::overwriteSetup()
{
    gen::MemUserSetups& setups = m_blocks->get<gen::MemUserSetups>();
    const std::string name = textOf(setups.UserSetupSave);
    // An empty name would make a file called ".stp".
    if (!isSetupName(name))
        reportFailure(refusedName(name, language()));
    else
        saveSetup(name);
    setAndPost(setups.UserSetupSave, { gen::VarUserSetupSaveChanged, 0, 0 }, "");
    setAndPost(setups.UserSetupOverwriteFile, { gen::VarUserSetupOverwriteFileChanged, 0, 0 }, uint8_t(0));
}

void ConfigKeeper::loadUserSetup()
{
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    // The change back to NoFunction (ours, below, or the GUI's) asks for nothing: loading the
    // last choice again would undo what the user changed since.
    if (gui.FileBrowserGuiFunction == gen::FileBrowserGuiFunction::NoFunction)
        return;
    // The request is answered whatever happens while it is carried out.
    const auto answer = [&gui] {
        if (gui.FileBrowserGuiFunction != gen::FileBrowserGuiFunction::NoFunction) {
            gui.FileBrowserGuiFunction = gen::FileBrowserGuiFunction::NoFunction;
            post(gen::VarFileBrowserGuiFunctionChanged, 0, 0);
        }
    };
    try {
        applySetupChoice();
    } catch (...) {
        answer();
        throw;
    }
    answer();
}

void ConfigKeeper::applySetupChoice()
{
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    if (!m_setupBrowser->applyGuiFunction(gui.FileBrowserGuiFunction))
        return;
    const std::string name = textOf(gui.FileBrowserSelectionName);
    if (!name.empty()) {
        // As the device names it; opened under the root.
        const std::string file = (std::filesystem::path(textOf(gui.FileBrowserSelectionPath)) / name).string();
        switch (loadSettings(host::openPath(file), m_persistentIndex)) {
        case LoadResult::Loaded:
            // The setup is the current settings from now on, without waiting for the pacing.
            if (!saveSettingsFile(settingsPath(m_persistentIndex), m_persistentIndex))
                m_persistentDirty = true;
            m_setupBrowser->addMruEntry(file);
            if (m_refusedValues.empty())
                setAndPost(gui.LastCommandResult, { gen::VarLastCommandResultChanged, 0, 0 }, gen::CommandResult::Success);
            else
                reportFailure(refusedText(name, m_refusedValues, language()));
            break;
        case LoadResult::Damaged:
            reportFailure(failuretext::withArguments(NotRead, language(), { name }));
            break;
        case LoadResult::TooLarge:
            reportFailure(failuretext::withArguments(
                TooLarge, language(), { name, std::to_string(gen::paths::setupExtensionMaxBytes / 1024) }));
            break;
        case LoadResult::NotOpened:
            reportFailure(failuretext::withArguments(NotOpened, language(), { name }));
            break;
        }
    }
}

// The supervisor carries the reset out and starts the settings manager again with -r. The
// request is taken, so that a second one (were the restart not to come) is a change again;
// the setup browser has seen it by now.
void ConfigKeeper::requestFactoryReset()
{
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    if (!gui.FactoryReset)
        return;
    LOG(LogLight, "Factory reset triggered");
    supervisor::tell(SIGUSR2);
    setAndPost(gui.FactoryReset, { gen::VarFactoryResetChanged, 0, 0 }, uint8_t(0));
}
