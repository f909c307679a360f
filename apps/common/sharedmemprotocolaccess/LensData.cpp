// The lens tables and the raw lens data that a camera or a motor controller sends: tables
// taken out of service and back, the raw tables as received, and the lens data emptied.

#include "AccessShared.h"
#include "SharedMemProtocolAccess.h"

#include "Log.h"
#include "SetAndPost.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

using namespace protocolaccess;

namespace {

struct TableInService {
    uint8_t& active;
    uint32_t event;
    // The table holds a lens's data: entries, or a description's words.
    bool holdsData;
};

bool holdsDescription(const gen::LensDescTable& description)
{
    return description.LensText[0] != 0 || description.LensBrandName[0] != 0 || description.SerialNumber[0] != 0
        || description.FocalLength != 0;
}

template <size_t N>
bool anyInService(const std::array<TableInService, N>& tables)
{
    return std::any_of(tables.begin(), tables.end(), [](const TableInService& t) { return t.active != 0; });
}

// In the order of the flag bits 0..4.
std::array<TableInService, 5> tablesInService(SharedMemProtocolAccess& access)
{
    gen::MemLens& tables = access.lens();
    const auto table = [](gen::LensTable& t, uint32_t event) {
        return TableInService { t.TableActive, event, t.LensTableValueListSize > 0 };
    };
    return { { table(tables.LensTableFocusMeter, gen::VarLensTableFocusMeterChanged),
               table(tables.LensTableFocusImperial, gen::VarLensTableFocusImperialChanged),
               table(tables.LensTableIris, gen::VarLensTableIrisChanged),
               table(tables.LensTableZoom, gen::VarLensTableZoomChanged),
               { tables.LensTableDescription.TableActive, gen::VarLensTableDescriptionChanged,
                 holdsDescription(tables.LensTableDescription) } } };
}

struct RawTable {
    std::span<uint8_t> data;
    int32_t& size;
    uint32_t dataEvent;
    uint32_t sizeEvent;
};

std::optional<RawTable> rawTable(SharedMemProtocolAccess& access, int kind)
{
    gen::MemLens& tables = access.lens();
    switch (kind) {
    case SharedMemProtocolAccess::FocusMeterRaw:
        return RawTable { tables.LensTableFocusMeterRaw, tables.LensTableFocusMeterRawSize,
                          gen::VarLensTableFocusMeterRawChanged, gen::VarLensTableFocusMeterRawSizeChanged };
    case SharedMemProtocolAccess::FocusImperialRaw:
        return RawTable { tables.LensTableFocusImperialRaw, tables.LensTableFocusImperialRawSize,
                          gen::VarLensTableFocusImperialRawChanged, gen::VarLensTableFocusImperialRawSizeChanged };
    case SharedMemProtocolAccess::IrisRaw:
        return RawTable { tables.LensTableIrisRaw, tables.LensTableIrisRawSize, gen::VarLensTableIrisRawChanged,
                          gen::VarLensTableIrisRawSizeChanged };
    case SharedMemProtocolAccess::ZoomRaw:
        return RawTable { tables.LensTableZoomRaw, tables.LensTableZoomRawSize, gen::VarLensTableZoomRawChanged,
                          gen::VarLensTableZoomRawSizeChanged };
    case SharedMemProtocolAccess::DescriptionRaw:
        return RawTable { tables.LensTableDescriptionRaw, tables.LensTableDescriptionRawSize,
                          gen::VarLensTableDescriptionRawChanged, gen::VarLensTableDescriptionRawSizeChanged };
    default:
        return std::nullopt;
    }
}

template <size_t N>
std::string textOf(const char (&field)[N])
{
    return std::string(fieldText(field));
}

} // namespace

void SharedMemProtocolAccess::setLensTablesActive(int flags)
{
    const auto tables = tablesInService(*this);
    // Only the lens manager puts a table in service while they are taken: it changed the lens,
    // and the new lens is in service as it is. A table it emptied holds nothing to give back.
    if (anyInService(tables))
        return;
    for (size_t bit = 0; bit < tables.size(); ++bit) {
        if (((flags >> bit) & 1) && tables[bit].holdsData) {
            tables[bit].active = 1;
            post(int(tables[bit].event), 0, 0);
        }
    }
}

void SharedMemProtocolAccess::takeActiveLensTables(int& flags, bool& done)
{
    if (done)
        return;
    clearLoadLensFile();
    const gen::MemLensProgramming& programming = lensProgramming();
    // The flags name what was taken: none of an earlier take, which another could put back.
    flags = 0;
    // A lens being edited or programmed keeps its tables.
    if (!programming.LensEditingActive && !programming.LensProgrammingActive) {
        const auto tables = tablesInService(*this);
        for (size_t bit = 0; bit < tables.size(); ++bit) {
            if (tables[bit].active)
                flags |= 1 << bit;
            tables[bit].active = 0;
            post(int(tables[bit].event), 0, 0);
        }
    }
    done = true;
}

void SharedMemProtocolAccess::returnLensTables(int& flags, bool& done)
{
    if (!done)
        return;
    // A lens the user chose while the tables were taken is in service: nothing goes back onto
    // it, and the take stays done, so that the camera coming back after a drop leaves it as the
    // unit showed it. A camera with lens data starts over (its table state clears done).
    if (anyInService(tablesInService(*this))) {
        flags = 0;
        return;
    }
    setLensTablesActive(flags);
    flags = 0;
    done = false;
}

void SharedMemProtocolAccess::clearLoadLensFile()
{
    gen::MemLens& tables = lens();
    setAndPost(tables.LoadLensFileSize, event(gen::VarLoadLensFileSizeChanged), int32_t(0));
    setAndPost(tables.LoadLensFileName, event(gen::VarLoadLensFileNameChanged), "");
}

void SharedMemProtocolAccess::clearLensData()
{
    gen::MemLens& tables = lens();
    setAndPost(tables.ActivateLensFileName, event(gen::VarActivateLensFileNameChanged), "");
    clearLoadLensFile();
    setAndPost(tables.LensFileSave, event(gen::VarLensFileSaveChanged), "");
    std::memset(tables.LoadLensFile, 0, sizeof tables.LoadLensFile);
    post(gen::VarLoadLensFileChanged, 0, 0);

    const gen::LensTable empty {};
    setAndPost(tables.LensTableFocusMeter, event(gen::VarLensTableFocusMeterChanged), empty);
    setAndPost(tables.LensTableFocusImperial, event(gen::VarLensTableFocusImperialChanged), empty);
    setAndPost(tables.LensTableIris, event(gen::VarLensTableIrisChanged), empty);
    setAndPost(tables.LensTableZoom, event(gen::VarLensTableZoomChanged), empty);
    setAndPost(tables.LensTableDescription, event(gen::VarLensTableDescriptionChanged), gen::LensDescTable {});

    setAndPost(dynamic().FocalLength, event(gen::VarFocalLengthChanged), int32_t(0));
    setAndPost(tables.LensZoomMaxValue, event(gen::VarLensZoomMaxValueChanged), 0.0f);
    setAndPost(tables.LensZoomMinValue, event(gen::VarLensZoomMinValueChanged), 0.0f);
    gen::MemCamera& cam = camera();
    cam.CamFocalLengthRaw = 0.0f;
    setAndPost(cam.CamFocalLength, event(gen::VarCamFocalLengthChanged), 0.0f);

    for (int kind : { FocusMeterRaw, FocusImperialRaw, IrisRaw, ZoomRaw, DescriptionRaw }) {
        const RawTable raw = *rawTable(*this, kind);
        std::memset(raw.data.data(), 0, raw.data.size());
        setAndPost(raw.size, event(raw.sizeEvent), int32_t(0));
        post(int(raw.dataEvent), 0, 0);
    }
}

bool SharedMemProtocolAccess::setLensTableRaw(std::span<const uint8_t> data, int kind, uint32_t eventId,
                                              const char* message)
{
    const std::optional<RawTable> raw = rawTable(*this, kind);
    // The buffers keep their last byte free, as the lens manager reads them.
    if (!raw || data.size() >= raw->data.size())
        return false;
    std::memcpy(raw->data.data(), data.data(), data.size());
    setAndPost(raw->size, event(raw->sizeEvent), int32_t(data.size()));
    post(int(eventId), 0, 0);
    LOG(LogAll, "%s", message);
    return true;
}

bool SharedMemProtocolAccess::copyFocusTable(gen::LensTable& destination)
{
    const gen::MemLens& tables = lens();
    const bool feet = showsFeetFocusScale();
    destination = feet ? tables.LensTableFocusImperial : tables.LensTableFocusMeter;
    if (!destination.TableActive)
        destination = feet ? tables.LensTableFocusMeter : tables.LensTableFocusImperial;
    return destination.TableActive != 0;
}

void SharedMemProtocolAccess::copyLoadLensFile(uint8_t (&destination)[4096])
{
    static_assert(sizeof destination == sizeof gen::MemLens::LoadLensFile);
    std::memcpy(destination, lens().LoadLensFile, sizeof destination);
}

SharedMemProtocolAccess::TextField SharedMemProtocolAccess::lensDescriptionText()
{
    auto& text = lens().LensTableDescription.LensText;
    return { text, sizeof text };
}

std::string SharedMemProtocolAccess::userButtonStatus(int button)
{
    if (button < 1 || button > int(std::size(camera().CamUserButtons)))
        return {};
    return textOf(camera().CamUserButtons[button - 1].UbStatus);
}

std::string SharedMemProtocolAccess::frontFilterName()
{
    return textOf(camera().CamFrontFilterName);
}

std::string SharedMemProtocolAccess::rearFilterName()
{
    return textOf(camera().CamRearFilterName);
}
