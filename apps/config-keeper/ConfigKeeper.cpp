#include "ConfigKeeper.h"

#include "Host.h"
#include "KeeperBlocks.h"
#include "Log.h"
#include "SetAndPost.h"
#include "SettingsText.h"
#include "StartupContext.h"
#include "Supervisor.h"
#include "boardinfo.h"
#include "introspection.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>

namespace {

constexpr char productInfoFile[] = "/product.info";
constexpr char unknown[] = "Unknown";

constexpr auto savePause = std::chrono::nanoseconds(999'999'999);
constexpr int savePauseMs = 1000;

// The names go before the instance lock does, so a successor never meets them half removed.
void closeConnectionAndBlocks()
{
    closeServerConnection();
    closeSettingsBlocks();
}

} // namespace

ConfigKeeper::ConfigKeeper()
    : m_persistentIndex(Introspection::getMemoryIndex(gen::BlockTraits<gen::MemPersistent>::name))
    , m_semiPersistentIndex(Introspection::getMemoryIndex(gen::BlockTraits<gen::MemSemiPersistent>::name))
    , m_settingsFolder(gen::paths::dataRoot)
    // "/home/root/" + "/SETUPS/": the doubled slash is harmless.
    , m_setupsFolder(m_settingsFolder + gen::paths::setupFolder)
{
    try {
        m_blocks = &initSettingsApp();
        m_setupBrowser = std::make_unique<FileBrowserHelper>(*getEventPoll(), gen::FileBrowserType::UserSetupFiles,
                                                             *m_blocks);
    } catch (...) {
        m_setupBrowser.reset();
        closeConnectionAndBlocks();
        throw;
    }
    getServerConnection()->handler = this;
}

ConfigKeeper::~ConfigKeeper()
{
    try {
        closeDown();
    } catch (const std::exception&) {
        // Logged where it was raised; the connection and the blocks are closed all the same.
    }
}

void ConfigKeeper::init(bool reset)
{
    Introspection::setEscapePattern(settingstext::escapePattern);
    identifyHardware();
    identifySoftware();
    checkSettingsFiles();
    if (reset) {
        setAndPost(m_blocks->get<gen::MemGuiLocal>().FactoryResetFinished, { gen::VarFactoryResetFinishedChanged, 0, 0 },
                   uint8_t(1));
        // The files hold the settings from before the reset; were they left until the blocks
        // next change, a restart in between would bring them back.
        m_persistentDirty = m_semiPersistentDirty = true;
        saveIfChanged();
    } else {
        loadSettingsFile(m_persistentIndex);
        loadSettingsFile(m_semiPersistentIndex);
    }
    supervisor::tell(SIGUSR1);
    try {
        m_setupNavigator.setRootPath(host::path(m_setupsFolder));
    } catch (const std::filesystem::filesystem_error& error) {
        LOG(LogLight, "Could not set settings path: %s", error.what());
    }
    m_lastSave = std::chrono::steady_clock::now();
    configureSetupBrowser();
    if (reset)
        m_setupBrowser->removeContent();
}

void ConfigKeeper::run()
{
    EventPoll& poll = *getEventPoll();
    int timeoutMs = -1;
    // A change within a second of the last save waits for the wake-up a second after it, so
    // two saves are always more than a second apart, however fast the changes come. The
    // second counts from the end of a save: a slow write must not bring the next one closer.
    while (poll.wait(timeoutMs) != EventPoll::Quit) {
        if (std::chrono::steady_clock::now() - m_lastSave > savePause) {
            saveIfChanged();
            m_lastSave = std::chrono::steady_clock::now();
            // A save that failed is tried again a second later.
            timeoutMs = pendingSave() ? savePauseMs : -1;
        } else {
            timeoutMs = savePauseMs;
        }
    }
}

void ConfigKeeper::shutdown()
{
    closeDown();
}

void ConfigKeeper::closeDown()
{
    if (m_closed)
        return;
    m_closed = true;
    try {
        saveIfChanged();
    } catch (...) {
        closeConnectionAndBlocks();
        throw;
    }
    closeConnectionAndBlocks();
}

void ConfigKeeper::handleEvent(const Notify& record)
{
    // A request that cannot be carried out is refused; the settings manager goes on.
    try {
        m_setupBrowser->handleEvent(record);
        const gen::MemUserSetups& setups = m_blocks->get<gen::MemUserSetups>();
        switch (record.id) {
        case gen::VarFactoryResetChanged: requestFactoryReset(); break;
        case gen::VarUserSetupAcceptSaveFileNameChanged:
            if (setups.UserSetupAcceptSaveFileName)
                saveNewSetup();
            break;
        case gen::VarUserSetupAddNewChanged:
            if (setups.UserSetupAddNew)
                proposeSetupName();
            break;
        case gen::VarUserSetupOverwriteFileChanged:
            if (setups.UserSetupOverwriteFile)
                overwriteSetup();
            break;
        case gen::VarFileBrowserGuiFunctionChanged:
            if (m_blocks->get<gen::MemGuiLocal>().FileBrowserType == gen::FileBrowserType::UserSetupFiles)
                loadUserSetup();
            break;
        default: logChange(record.id); break;
        }
    } catch (const std::exception& error) {
        LOG(Error, "Could not handle %s: %s", eventName(record), error.what());
    }
}

void ConfigKeeper::identifyHardware()
{
    std::string board;
    std::string serial;
    std::string revision;
    bool haveBoard = false;
    bool haveSerial = false;
    bool haveRevision = false;
    try {
        BoardInfo info;
        info.logThreshold = logThreshold;
        info.load();
        haveBoard = info.getString(gen::paths::hwInfoBoard, board);
        haveSerial = info.getString(gen::paths::hwInfoSerial, serial);
        haveRevision = info.getString(gen::paths::hwInfoRevision, revision);
    } catch (const std::exception&) {
        // No readable hardware information: every field is unknown (the reason is logged).
    }
    if (!haveBoard) {
        LOG(Error, "Could not read product name.");
        board = unknown;
    }
    if (!haveSerial) {
        LOG(Error, "Could not read product serial.");
        serial = unknown;
    }
    if (!haveRevision) {
        LOG(Error, "Could not read product revision.");
        revision = unknown;
    }
    m_productName = board;
    gen::MemStatic& statics = m_blocks->get<gen::MemStatic>();
    setAndPost(statics.ProductSerial, { gen::VarProductSerialChanged, 0, 0 }, serial.c_str());
    setAndPost(statics.ProductRevision, { gen::VarProductRevisionChanged, 0, 0 }, revision.c_str());
    LOG(LogLight, "HW: %s %s %s", board.c_str(), serial.c_str(), revision.c_str());
}

void ConfigKeeper::identifySoftware()
{
    std::ifstream info(host::path(productInfoFile));
    if (!info) {
        LOG(Error, "Could not read product info.");
        m_productVersion = unknown;
        return;
    }
    std::string version;
    std::string commit;
    std::getline(info, version);
    std::getline(info, commit);
    m_productVersion = version;
    setAndPost(m_blocks->get<gen::MemStatic>().ProductLastCommit, { gen::VarProductLastCommitChanged, 0, 0 },
               commit.c_str());
    LOG(LogLight, "SW: %s %s", version.c_str(), commit.c_str());
}
