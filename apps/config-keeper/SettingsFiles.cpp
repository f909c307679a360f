// The settings files of MemPersistent and MemSemiPersistent: one flat JSON text per block,
// written whole through the schema, at most once per second per block.

#include "AtomicFile.h"
#include "ConfigKeeper.h"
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
#include <filesystem>

namespace {

std::string settingsName(bool persistent)
{
    return persistent ? gen::paths::persistentSettingsName : gen::paths::semiPersistentSettingsName;
}

} // namespace

void ConfigKeeper::updateProductNames()
{
    gen::MemPersistent& persistent = m_blocks->get<gen::MemPersistent>();
    setAndPost(persistent.ProductName, { gen::VarProductNameChanged, 0, 0 }, m_productName.c_str());
    setAndPost(persistent.ProductVersion, { gen::VarProductVersionChanged, 0, 0 }, m_productVersion.c_str());
}

std::string ConfigKeeper::writeSettings(unsigned block)
{
    if (block == m_persistentIndex)
        updateProductNames();
    return settingstext::write(block);
}

bool ConfigKeeper::saveSettingsFile(const std::string& path, unsigned block, bool retry)
{
    if (!retry)
        LOG(LogAll, "Save settings to %s", path.c_str());
    return writeFileAtomically(host::path(path), writeSettings(block));
}

std::string ConfigKeeper::settingsPath(unsigned block) const
{
    return m_settingsFolder + settingsName(block == m_persistentIndex) + gen::paths::setupExtension;
}

void ConfigKeeper::saveIfChanged()
{
    for (const bool persistent : { true, false }) {
        bool& dirty = persistent ? m_persistentDirty : m_semiPersistentDirty;
        bool& failed = persistent ? m_persistentSaveFailed : m_semiPersistentSaveFailed;
        if (!dirty)
            continue;
        const unsigned block = persistent ? m_persistentIndex : m_semiPersistentIndex;
        const std::string name = settingsName(persistent);
        if (saveSettingsFile(settingsPath(block), block, failed)) {
            if (failed)
                LOG(LogLight, "Saved setting to %s again", name.c_str());
            dirty = failed = false;
            continue;
        }
        // The block stays dirty: the next pacing tick tries again, so that the changes are not
        // lost until the block happens to change once more. The user learns of it as of any
        // other save that failed, once per run of failures.
        if (!failed) {
            const int error = errno;
            LOG(Warn, "Couldn't save setting to %s", name.c_str());
            reportFailure("Could not save the settings (" + name + "): " + std::strerror(error) + ".");
        }
        failed = true;
    }
}

void ConfigKeeper::logChange(uint32_t id)
{
    int memory = 0;
    int variable = 0;
    if (id >= Notify::idCount || !Introspection::findVariableById(int(id), memory, variable))
        return;
    if (unsigned(memory) == m_persistentIndex)
        m_persistentDirty = true;
    else if (unsigned(memory) == m_semiPersistentIndex)
        m_semiPersistentDirty = true;
    else
        return;
    LOG(LogLight, "%s changed to %s", Introspection::getVariableName(unsigned(memory), unsigned(variable)),
        Introspection::getValueAsText(unsigned(memory), unsigned(variable), 0).c_str());
}

void ConfigKeeper::checkSettingsFiles()
{
    // Serialising is what puts the product names into the fresh block, at every start.
    writeSettings(m_persistentIndex);
    writeSettings(m_semiPersistentIndex);
    for (const unsigned block : { m_persistentIndex, m_semiPersistentIndex }) {
        std::error_code error;
        if (!std::filesystem::exists(host::path(settingsPath(block)), error))
            saveSettingsFile(settingsPath(block), block);
    }
}
