#pragma once

// The settings manager: it owns the persistent state of the device. Its constructor creates
// the 23 blocks with their defaults and connects; init publishes the product and hardware
// identification, writes missing settings files, restores both settings files and tells the
// supervisor that the blocks are ready; run keeps the settings files of MemPersistent and
// MemSemiPersistent up to date, at most one write per second, while the other programs
// change their variables, and saves and loads user setups at the GUI's request.

#include "FileBrowserHelper.h"
#include "FileBrowserNavigator.h"
#include "InstanceLock.h"
#include "ServerConnection.h"
#include "flatjsonparser.h"

#include "gen/Enums.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class ConfigKeeper final : public ServerConnection::EventHandler {
public:
    // Refuses to start (raises) while another settings manager is alive.
    ConfigKeeper();
    // Saves what is pending, closes the connection and removes the block names, if shutdown
    // did not get that far.
    ~ConfigKeeper();
    ConfigKeeper(const ConfigKeeper&) = delete;
    ConfigKeeper& operator=(const ConfigKeeper&) = delete;

    // reset: started after a factory reset; the settings files are not read.
    void init(bool reset);
    // Until SIGINT or SIGTERM.
    void run();
    void shutdown();

    void handleEvent(const Notify& record) override;

private:
    void identifyHardware();
    void identifySoftware();
    void requestFactoryReset();
    void closeDown();

    // Settings files (SettingsFiles.cpp). A block is a memory index of the schema; a path is
    // one as the system sees it ("/home/root/.current.stp"), joined with the root on use.
    std::string writeSettings(unsigned block);
    // A retry of a save that failed is not said again: it comes every second until it works.
    bool saveSettingsFile(const std::string& path, unsigned block, bool retry = false);
    void saveIfChanged();
    bool pendingSave() const { return m_persistentDirty || m_semiPersistentDirty; }
    void logChange(uint32_t id);
    void checkSettingsFiles();
    void updateProductNames();
    std::string settingsPath(unsigned block) const;

    // Reading them back (SettingsReader.cpp). Paths here are file-system paths as they stand.
    enum class LoadResult { NotOpened, TooLarge, Damaged, Loaded };
    LoadResult loadSettings(const std::string& file, unsigned block);
    // False when the text is no settings document; nothing is applied then. The variables
    // whose values were not taken go into m_refusedValues.
    bool applySetting(const std::string& text, unsigned block);
    void loadSettingsFile(unsigned block);
    void keepDamagedAside(unsigned block);
    // The language the user reads the results in.
    gen::Language language() const;
    void reportFailure(const std::string& text);

    // User setups and the factory reset (UserSetups.cpp).
    void configureSetupBrowser();
    void proposeSetupName();
    void saveNewSetup();
    void overwriteSetup();
    void saveSetup(const std::string& name);
    void loadUserSetup();
    void applySetupChoice();
    std::string setupPath(const std::string& name) const;

    // Held until the block names are gone, so that no successor creates them in between.
    InstanceLock m_lock;
    // The blocks it created, from its start-up on.
    const gen::BlockSet* m_blocks { nullptr };
    std::chrono::steady_clock::time_point m_lastSave {};
    unsigned m_persistentIndex { 0 };
    // The variables of the last settings text applied whose values were not taken.
    std::vector<std::string> m_refusedValues;
    unsigned m_semiPersistentIndex { 0 };
    std::string m_productName { "Unknown" };
    std::string m_productVersion { "Unknown" };
    std::string m_settingsFolder;
    std::string m_setupsFolder;
    bool m_persistentDirty { false };
    bool m_semiPersistentDirty { false };
    // A save that failed is tried again on every pacing tick; its warning is logged once.
    bool m_persistentSaveFailed { false };
    bool m_semiPersistentSaveFailed { false };
    bool m_closed { false };
    // Nothing else uses it; its root is the setups folder.
    FileBrowserNavigator m_setupNavigator;
    // Built once the blocks it works on exist.
    std::unique_ptr<FileBrowserHelper> m_setupBrowser;
};
