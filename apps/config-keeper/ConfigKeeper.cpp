#include "ConfigKeeper.h"

#include "Host.h"
#include "KeeperBlocks.h"
#include "Log.h"
#include "SetAndPost.h"
#include "StartupContext.h"
#include "Supervisor.h"
#include "boardinfo.h"
#include "introspection.h"

#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <csignal>
#include <exception>
#include <fstream>

namespace {

constexpr char productInfoFile[] = "/product.info";
constexpr char unknown[] = "Unknown";

// Text values go into the settings files with a backslash before each backslash and quote.
constexpr char settingsEscapePattern[] = R"([\\"])";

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
        initSettingsApp();
    } catch (...) {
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
    Introspection::setEscapePattern(settingsEscapePattern);
    identifyHardware();
    identifySoftware();
    checkSettingsFiles();
    if (reset) {
        setAndPost(keeperBlock<gen::MemGuiLocal>().FactoryResetFinished, { gen::VarFactoryResetFinishedChanged, 0, 0 },
                   uint8_t(1));
    }
    supervisor::tell(SIGUSR1);
    m_lastSave = std::chrono::steady_clock::now();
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
            timeoutMs = -1;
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
    switch (record.id) {
    case gen::VarFactoryResetChanged: requestFactoryReset(); break;
    default: logChange(record.id); break;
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
    gen::MemStatic& statics = keeperBlock<gen::MemStatic>();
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
    setAndPost(keeperBlock<gen::MemStatic>().ProductLastCommit, { gen::VarProductLastCommitChanged, 0, 0 },
               commit.c_str());
    LOG(LogLight, "SW: %s %s", version.c_str(), commit.c_str());
}

// The supervisor carries the reset out and starts the settings manager again with -r.
void ConfigKeeper::requestFactoryReset()
{
    if (!keeperBlock<gen::MemGuiLocal>().FactoryReset)
        return;
    LOG(LogLight, "Factory reset triggered");
    supervisor::tell(SIGUSR2);
}
