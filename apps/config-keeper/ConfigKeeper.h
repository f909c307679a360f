#pragma once

// The settings manager: it owns the persistent state of the device. Its constructor creates
// the 23 blocks with their defaults and connects; init publishes the product and hardware
// identification, writes missing settings files and tells the supervisor that the blocks are
// ready; run keeps the settings files of MemPersistent and MemSemiPersistent up to date, at
// most one write per second, while the other programs change their variables.

#include "InstanceLock.h"
#include "ServerConnection.h"

#include <chrono>
#include <string>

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

    // Settings files (SettingsFiles.cpp). A block is a memory index of the schema.
    std::string writeSettings(unsigned block);
    bool saveSettingsFile(const std::string& path, unsigned block);
    void saveIfChanged();
    void logChange(uint32_t id);
    void checkSettingsFiles();
    void updateProductNames();

    // Held until the block names are gone, so that no successor creates them in between.
    InstanceLock m_lock;
    std::chrono::steady_clock::time_point m_lastSave {};
    unsigned m_persistentIndex { 0 };
    unsigned m_semiPersistentIndex { 0 };
    std::string m_productName { "Unknown" };
    std::string m_productVersion { "Unknown" };
    std::string m_settingsFolder;
    std::string m_setupsFolder;
    bool m_persistentDirty { false };
    bool m_semiPersistentDirty { false };
    bool m_closed { false };
};
