#include "PeripheralHub.h"

#include "CommandRunner.h"
#include "Log.h"
#include "SetAndPost.h"
#include "boardinfo.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <array>
#include <cstring>
#include <iterator>

using namespace gen;

namespace {

constexpr const char* w1Util = host::oneWireTool;
// Writing a 1-Wire memory takes a few seconds; a script past this has hung.
constexpr std::chrono::seconds w1UtilLimit { 10 };
constexpr const char* internalStartText = "Start writing to internal 1Wire...";

constexpr const char* textKeys[] = {
    paths::hwInfoSerial, paths::hwInfoBoard, paths::hwInfoRevision, paths::hwInfoArticleNumber,
    paths::hwInfoKnobLinearization,
};

// The seven descriptor parameters of each modem type, by ModemType value.
using Descriptor = std::array<const char*, 7>;
struct ModemDescriptor {
    ModemType type;
    Descriptor parameters;
};
constexpr ModemDescriptor modemDescriptors[] = {
    { ModemType::Telx, { "A", "0", "288000", "3.3V", "3.3V", "50", "200" } },
    { ModemType::Dune, { "D", "0", "230400", "3.3V", "3.3V", "50", "300" } },
    { ModemType::Halo, { "B", "0", "230400", "3.3V", "3.3V", "50", "300" } },
};

template <typename T>
void postValue(T& field, uint32_t id, T value)
{
    setAndPost(field, Notify { id, 0, 0 }, value);
}

uint32_t number(BoardInfo& info, const char* name)
{
    uint32_t value = 0;
    return info.getInt(name, value) ? value : 0;
}

} // namespace

void PeripheralHub::checkHardwareInfo()
{
    BoardInfo info;
    info.logThreshold = logThreshold;
    info.load();
    bool missing = false;
    for (const char* key : textKeys) {
        std::string text;
        if (!info.getString(key, text) || text.empty()) {
            LOG(Error, "Missing hardware info string: %s", key);
            missing = true;
        }
    }
    const auto both = [&info](const char* a, const char* b) { return number(info, a) == 0 && number(info, b) == 0; };
    if (both(paths::hwInfoKnobPositionMin, paths::hwInfoKnobPositionMax)) {
        LOG(Error, "Missing hardware info: Knob calibration");
        missing = true;
    }
    if (both(paths::hwInfoSliderPositionMin, paths::hwInfoSliderPositionMax)) {
        LOG(Error, "Missing hardware info: Slider calibration");
        missing = true;
    }
    if (number(info, paths::hwInfoZoomZeroPosX) == 0 || number(info, paths::hwInfoZoomZeroPosY) == 0) {
        LOG(Error, "Missing hardware info: Joystick calibration");
        missing = true;
    }
    if (both(paths::hwInfoBemfGain, paths::hwInfoCalComp) && number(info, paths::hwInfoCalBemf) == 0) {
        LOG(Error, "Missing hardware info: Vibration calibration");
        missing = true;
    }
    if (missing)
        postValue(blocks.get<MemDeviceState>().MissingHardwareInfoWarning, VarMissingHardwareInfoWarningChanged,
                  uint8_t(1));
}

void PeripheralHub::checkProductRevision()
{
    const MemStatic& statics = blocks.get<MemStatic>();
    if (sharedtext::read(statics.PrintRevision) == "1.1" && sharedtext::read(statics.ProductRevision) == "1.0")
        updateProductRevision("1.1");
}

void PeripheralHub::updateProductRevision(const char* text)
{
    LOG(LogLight, "Update product revision");
    BoardInfo info;
    info.logThreshold = logThreshold;
    info.load();
    info.setString(paths::hwInfoRevision, text);
    setAndPost(blocks.get<MemStatic>().ProductRevision, Notify { VarProductRevisionChanged, 0, 0 }, text);
}

void PeripheralHub::onModemOneWire()
{
    MemServiceMode& service = blocks.get<MemServiceMode>();
    if (!service.ServiceModeWritingToModem1Wire)
        return;
    const auto* at = std::find_if(std::begin(modemDescriptors), std::end(modemDescriptors),
                                  [&service](const ModemDescriptor& d) { return d.type == service.ServiceModeConnectedModemType; });
    if (at == std::end(modemDescriptors))
        LOG(Error, "Unknown Modem type");
    else
        writeModemOneWire({ at->parameters.begin(), at->parameters.end() });
    postValue(service.ServiceModeConnectedModemType, VarServiceModeConnectedModemTypeChanged, ModemType::Unknown);
    postValue(service.ServiceModeWritingToModem1Wire, VarServiceModeWritingToModem1WireChanged, uint8_t(0));
}

void PeripheralHub::writeModemOneWire(const std::vector<std::string>& parameters)
{
    std::string text;
    for (const std::string& parameter : parameters)
        text += parameter + "\n";
    text += "\n";
    const host::CommandResult result = runOutside(w1Util, { "-e", "-m", "modem" }, text, w1UtilLimit);
    if (result.status == 0) {
        LOG(LogLight, "Modem encryption successful");
    } else {
        LOG(Error, "Error during calling w1-util.py");
        LOG(Error, "Writing to the modem's 1Wire failed");
    }
    MemServiceMode& service = blocks.get<MemServiceMode>();
    postValue(service.ServiceModeWritingToModem1Wire, VarServiceModeWritingToModem1WireChanged, uint8_t(0));
}

void PeripheralHub::onInternalOneWire()
{
    const MemServiceMode& service = blocks.get<MemServiceMode>();
    if (service.ServiceModeEnabled && service.ServiceMode1WireInitInternal)
        writeInternalOneWire();
}

void PeripheralHub::writeInternalOneWire()
{
    MemServiceMode& service = blocks.get<MemServiceMode>();
    LOG(LogLight, "%s", internalStartText);
    setAndPost(service.ServiceMode1WireInitInternalLabel, Notify { VarServiceMode1WireInitInternalLabelChanged, 0, 0 },
               internalStartText);
    if (runOutside(w1Util, { "-b" }, {}, w1UtilLimit).status == 0)
        LOG(LogLight, "Writing to internal 1Wire successful");
    else
        LOG(Error, "Error during calling w1-util.py");
    postValue(service.ServiceMode1WireInitInternal, VarServiceMode1WireInitInternalChanged, uint8_t(0));
}
