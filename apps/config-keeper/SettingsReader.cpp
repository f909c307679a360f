// Reading a settings file back into its block: the flat JSON text through the schema, entry
// by entry, each checked against the variable's limits. A file that is no settings document
// is never quietly replaced: it is kept aside and the block keeps its defaults.

#include "AtomicFile.h"
#include "ConfigKeeper.h"
#include "Host.h"
#include "JsonText.h"
#include "KeeperBlocks.h"
#include "Log.h"
#include "SetAndPost.h"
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

constexpr std::string_view productPrefix = "Product";
constexpr char damagedSuffix[] = ".damaged";

int findVariable(unsigned block, const std::string& name)
{
    const unsigned count = Introspection::getVariableCount(block);
    for (unsigned variable = 0; variable < count; ++variable) {
        if (name == Introspection::getVariableName(block, variable))
            return int(variable);
    }
    return -1;
}

bool isRecordArray(unsigned block, unsigned variable)
{
    return Introspection::getVariableType(block, variable) == CompositeType && Introspection::isArray(block, variable);
}

} // namespace

ConfigKeeper::LoadResult ConfigKeeper::loadSettings(const std::string& file, unsigned block)
{
    LOG(LogAll, "Load settings from %s", file.c_str());
    std::string text;
    if (!readWholeFile(file, text)) {
        setAndPost(m_blocks->get<gen::MemDeviceState>().FileNotFound, { gen::VarFileNotFoundChanged, 0, 0 }, uint8_t(1));
        LOG(Error, "Could not open settings file: %s", file.c_str());
        return LoadResult::NotOpened;
    }
    return applySetting(text, block) ? LoadResult::Loaded : LoadResult::Damaged;
}

bool ConfigKeeper::applySetting(const std::string& fileText, unsigned block)
{
    // The parser keeps only the character after a backslash; the JSON escapes of control
    // characters and \u sequences are resolved first, so that every text comes back as it was.
    const jsontext::Decoded decoded = jsontext::decodeEscapes(fileText);
    FlatJsonParser parser;
    if (!parser.parse(decoded.text)) {
        reportParseError(int(decoded.originalPosition(size_t(parser.errorPosition))), fileText);
        return false;
    }
    // Blanks alone are no settings; a file of ours always holds the braces.
    if (fileText.find_first_not_of(" \t\r\n") == std::string::npos) {
        LOG(Error, "Settings text is empty");
        return false;
    }

    // Our own writes must not come back as changes to be saved; the other programs still see
    // them.
    ServerConnection& connection = *getServerConnection();
    connection.send({ Notify::UnsubscribeAll, 0, 0 });
    for (const FlatJsonParser::Entry& entry : parser.entries)
        applyEntry(entry, block);
    subscribeConfigEvents(connection);
    if (m_setupBrowser) {
        for (const uint32_t id : m_setupBrowser->eventIds())
            connection.subscribe({ id, 0, 0 });
    }
    return true;
}

void ConfigKeeper::applyEntry(const FlatJsonParser::Entry& entry, unsigned block)
{
    if (std::string_view(entry.key).starts_with(productPrefix))
        return;
    const int found = findVariable(block, entry.key);
    if (found < 0)
        return;
    const unsigned variable = unsigned(found);
    std::string errors;
    try {
        std::string conversion;
        if (!Introspection::isInRange(block, variable, entry.value.c_str(), &conversion)) {
            LOG(Error, "The value of variable: %s is out of range!", entry.key.c_str());
            if (!conversion.empty())
                LOG(Error, "%s", conversion.c_str());
            else
                LOG(Error, "Value must be between min: %s and max: %s, but is: %s",
                    Introspection::getMinAsText(block, variable).c_str(),
                    Introspection::getMaxAsText(block, variable).c_str(), entry.value.c_str());
            return;
        }
        if (isRecordArray(block, variable))
            applyRecordArray(entry, block, variable, errors);
        else
            errors = Introspection::setValueRaw(block, variable, entry.value.c_str());
    } catch (const std::exception& error) {
        // Raised (and logged) by the schema for a value it cannot take, such as an element
        // beyond the array; the other entries still apply.
        errors += error.what();
    }
    if (!errors.empty())
        LOG(Warn, "Could not set %s to %s : %s", entry.key.c_str(), entry.value.c_str(), errors.c_str());
}

// [{"Field": {"value": ...}, ...}, ...]: one object per element, numbered from 0, each field
// set from the "value" of its description.
void ConfigKeeper::applyRecordArray(const FlatJsonParser::Entry& entry, unsigned block, unsigned variable,
                                    std::string& errors)
{
    FlatJsonParser elements;
    if (!elements.parse(entry.value)) {
        reportParseError(elements.errorPosition, entry.value);
        return;
    }
    const unsigned count = unsigned(std::strtoul(Introspection::getVariableArraySize(block, variable), nullptr, 10));
    for (unsigned element = 0; element < elements.entries.size(); ++element) {
        const std::string& elementText = elements.entries[element].value;
        if (element >= count) {
            errors += "Index exceeds limit";
            return;
        }
        FlatJsonParser members;
        if (!members.parse(elementText)) {
            reportParseError(members.errorPosition, elementText);
            continue;
        }
        for (const FlatJsonParser::Entry& member : members.entries) {
            FlatJsonParser description;
            if (!description.parse(member.value)) {
                reportParseError(description.errorPosition, member.value);
                continue;
            }
            const FlatJsonParser::Entry* value = nullptr;
            for (const FlatJsonParser::Entry& part : description.entries) {
                if (part.key == "value")
                    value = &part;
            }
            if (!value) {
                LOG(Error, "Parse error: %s: %s", member.value.c_str(), "Not found");
                continue;
            }
            // The schema sets the field named by the last entry of a parser.
            FlatJsonParser field;
            field.entries.push_back(FlatJsonParser::Entry { member.key, value->value, false });
            errors += Introspection::setValueFromText(block, variable, field, element);
        }
    }
}

void ConfigKeeper::reportParseError(int position, const std::string& text)
{
    LOG(Error, "JSON parse error at %d", position);
    LOG(Error, "%s", text.c_str());
    LOG(Error, "%s^ here", std::string(size_t(std::max(position, 0)), ' ').c_str());
}

// Start-up: the block's own file. A damaged one is kept for whoever wants to look at it, and
// a fresh file from the defaults takes its place.
void ConfigKeeper::loadSettingsFile(unsigned block)
{
    if (loadSettings(host::path(settingsPath(block)), block) == LoadResult::Damaged)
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
    reportFailure("Settings file " + name + " was damaged; the defaults are used. It was kept as " + name
                  + damagedSuffix + ".");
    if (!saveSettingsFile(settingsPath(block), block))
        LOG(Warn, "Couldn't save setting to %s", name.c_str());
}

void ConfigKeeper::reportFailure(const std::string& text)
{
    gen::MemGuiLocal& gui = m_blocks->get<gen::MemGuiLocal>();
    setAndPost(gui.LastCommandResultText, { gen::VarLastCommandResultTextChanged, 0, 0 }, text.c_str());
    setAndPost(gui.LastCommandResult, { gen::VarLastCommandResultChanged, 0, 0 }, gen::CommandResult::Failure);
}
