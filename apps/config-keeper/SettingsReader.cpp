// Reading a settings file back into its block (the text through SettingsText). A file that
// is no settings document is never quietly replaced: it is kept aside and the block keeps
// its defaults.

#include "AtomicFile.h"
#include "ConfigKeeper.h"
#include "FailureText.h"
#include "Host.h"
#include "KeeperBlocks.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SettingsText.h"
#include "introspection.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>

namespace {

constexpr char damagedSuffix[] = ".damaged";
// Id of the text table: a settings file that was damaged.
constexpr unsigned settingsDamagedText = 562;

} // namespace

ConfigKeeper::LoadResult ConfigKeeper::loadSettings(const std::string& file, unsigned block)
{
    LOG(LogAll, "Load settings from %s", file.c_str());
    std::string text;
    // Neither a FIFO nor a file far beyond any settings text may hold the program up.
    const int error = readRegularFile(file, gen::paths::setupExtensionMaxBytes, text);
    if (error == EFBIG) {
        LOG(Error, "Settings file %s is larger than %zu bytes: no settings file", file.c_str(),
            gen::paths::setupExtensionMaxBytes);
        return LoadResult::TooLarge;
    }
    if (error != 0) {
        setAndPost(m_blocks->get<gen::MemDeviceState>().FileNotFound, { gen::VarFileNotFoundChanged, 0, 0 }, uint8_t(1));
        LOG(Error, "Could not open settings file: %s (%s)", file.c_str(), std::strerror(error));
        return LoadResult::NotOpened;
    }
    return applySetting(text, block) ? LoadResult::Loaded : LoadResult::Damaged;
}

bool ConfigKeeper::applySetting(const std::string& fileText, unsigned block)
{
    FlatJsonParser parser;
    m_refusedValues.clear();
    if (!settingstext::parse(fileText, parser))
        return false;
    // Our own writes must not come back as changes to be saved; the other programs still see
    // them.
    ServerConnection& connection = *getServerConnection();
    connection.send({ Notify::UnsubscribeAll, 0, 0 });
    m_refusedValues = settingstext::apply(parser, block);
    subscribeConfigEvents(connection);
    if (m_setupBrowser) {
        for (const uint32_t id : m_setupBrowser->eventIds())
            connection.subscribe({ id, 0, 0 });
    }
    return true;
}

// Start-up: the block's own file. A damaged one is kept for whoever wants to look at it, and
// a fresh file from the defaults takes its place.
void ConfigKeeper::loadSettingsFile(unsigned block)
{
    const std::string file = host::path(settingsPath(block));
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        // Nothing could ever be saved there: it goes aside like a damaged file.
        LOG(Error, "Settings file %s is a folder", file.c_str());
        keepDamagedAside(block);
        return;
    }
    const LoadResult result = loadSettings(file, block);
    if (result == LoadResult::Damaged || result == LoadResult::TooLarge)
        keepDamagedAside(block);
}

void ConfigKeeper::keepDamagedAside(unsigned block)
{
    const std::string file = host::path(settingsPath(block));
    const std::string name = std::filesystem::path(settingsPath(block)).stem().string();
    const std::string aside = host::path(m_settingsFolder + name + damagedSuffix);
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        LOG(Error, "Could not keep the damaged settings file %s as %s: %s", file.c_str(), aside.c_str(),
            std::strerror(errno));
        return;
    }
    syncFolderOf(aside);
    LOG(Error, "Settings file %s could not be read; kept as %s, the defaults are used", file.c_str(), aside.c_str());
    reportFailure(failuretext::withArguments(settingsDamagedText, language(), { name, name + damagedSuffix }));
    if (!saveSettingsFile(settingsPath(block), block))
        LOG(Warn, "Couldn't save setting to %s", name.c_str());
}

gen::Language ConfigKeeper::language() const
{
    return m_blocks->get<gen::MemPersistent>().Language;
}

void ConfigKeeper::reportFailure(const std::string& text)
{
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    setAndPost(gui.LastCommandResultText, { gen::VarLastCommandResultTextChanged, 0, 0 }, text.c_str());
    setAndPost(gui.LastCommandResult, { gen::VarLastCommandResultChanged, 0, 0 }, gen::CommandResult::Failure);
}
