/*
 * Routes the app's requests by path and writes the JSON answers for device information and update
 * status. A request can pass through twice: bodySinkFor picks a sink for a body that is to be
 * stored, then handleRequest dispatches the request and ends it. Both resolve data folders through
 * dataFolderOf and take the smaller of two size limits, so they have to stay in step. The device
 * id built in the constructor is reported to the app and handed to upload sinks, while
 * m_hostUpdate decides whose progress a status request reports. Asking for the status also starts
 * an update whose file has been found valid.
 */
#include "ZrmApp.h"

#include "AppParts.h"
#include "Host.h"
#include "JsonText.h"
#include "Log.h"
#include "Request.h"
#include "SetAndPost.h"
#include "boardinfo.h"

#include "gen/Blocks.h"
#include "gen/Enums.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <sys/statvfs.h>

namespace zrmapp {

// Matches the route as a plain prefix and hands back what follows: "/setups/file/a" gives the
// setups folder and the rest "/file/a". A path such as "/setupsX" matches too, with the rest "X",
// so callers must check that the rest begins with "/list" or "/file". The rest is a view into path
// and must not outlive its text. On false the outputs are left untouched; maxBytes and extension
// may be null.
bool dataFolderOf(std::string_view path, std::string& folder, std::string_view& rest, size_t* maxBytes,
                  const char** extension)
{
    struct DataFolder {
        std::string_view route;
        const char* typeFolder;
        size_t maxBytes;
        const char* extension;
    };
    static constexpr DataFolder dataFolders[] = {
        { "/lenstables", gen::paths::lensFolder, gen::paths::lensTableExtensionMaxBytes, gen::paths::lensTableExtension },
        { "/focusrings", gen::paths::ringFolder, gen::paths::ringExtensionMaxBytes, gen::paths::ringExtension },
        { "/setups", gen::paths::setupFolder, gen::paths::setupExtensionMaxBytes, gen::paths::setupExtension },
    };
    for (const DataFolder& data : dataFolders) {
        if (path.starts_with(data.route)) {
            folder = host::path(gen::paths::dataRoot) + data.typeFolder;
            rest = path.substr(data.route.size());
            if (maxBytes)
                *maxBytes = data.maxBytes;
            if (extension)
                *extension = data.extension;
            return true;
        }
    }
    return false;
}

// Refuses a name when any of its folders or the file itself begins with a dot, which rules out
// ".." as well as hidden entries. The last component must then end in the extension, in upper or
// lower case, with at least one character before it.
bool storableName(std::string_view relative, std::string_view extension)
{
    for (size_t start = 0; start < relative.size();) {
        // Without a further slash, find gives npos; min turns that into the length, so the last
        // component ends there and the next start leaves the loop.
        const size_t end = std::min(relative.find('/', start), relative.size());
        if (relative[start] == '.')
            return false;
        start = end + 1;
    }
    const size_t slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    // Also keeps the subtraction below from wrapping around, and refuses a path that ends in a
    // slash, whose last component is empty.
    if (name.size() <= extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
        // tolower is undefined for negative values, which bytes above 127 are where char is
        // signed.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

void answerResult(Request& request, std::string_view text)
{
    // A failure's text names the client's path: escaped, it cannot break the answer.
    request.sendJsonHeader() << "{" << "\"result\": \"" << jsonEscape(std::string(text)) << "\" }";
}

void answerUploadTooLarge(Request& request)
{
    // The status has to precede the JSON text, since headers cannot follow the body.
    request.writeHeader("Status: 413 Request Entity Too Large\r\nContent-type: application/json\r\n\r\n");
    answerResult(request, "Upload too large");
}

} // namespace zrmapp

namespace {


// The view ends at the first NUL or at N, so a field filled to its last byte needs no terminator.
// It points into the field itself and copies nothing.
template <size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

const char* updateStateText(gen::UpdateState state)
{
    // As an unsigned number a negative state becomes a huge index, so the single comparison below
    // covers both ends of the table.
    const auto index = static_cast<uint32_t>(state);
    return index < std::size(gen::enumTexts::UpdateState) ? gen::enumTexts::UpdateState[index] : "Unknown";
}

// Sets a start flag unless it already holds true.
void startUpdate(uint8_t& flag, gen::EventId event)
{
    // Status requests can repeat while the flag is still set; testing it first avoids posting the
    // start event again.
    if (!flag)
        setAndPost(flag, Notify { event, 0, 0 }, uint8_t(1));
}

} // namespace

ZrmApp::ZrmApp(const gen::BlockSet& blocks)
    : ZrmApp(blocks, Settings())
{
}

// Both route callbacks capture this, so the object must stay at its address; the block set is held
// by reference and must outlive it.
ZrmApp::ZrmApp(const gen::BlockSet& blocks, Settings settings)
    : m_blocks(blocks)
    , m_settings(settings)
    , m_routeV1("/zrmapp/v1", [this](Request& request) { return bodySinkFor(request); })
    , m_routeV2("/zrmapp/v2", [this](Request& request) { return bodySinkFor(request); })
{
    BoardInfo info;
    info.load();
    std::string board;
    info.getString(gen::paths::hwInfoSerial, m_serialNumber);
    info.getString(gen::paths::hwInfoBoard, board);
    // The same DEVICE-SERIAL form that an upload's 'deviceid' takes: board "AB" and serial "12"
    // give "AB-12". An upload is for this unit when its id equals this text exactly.
    m_deviceId = board + "-" + m_serialNumber;
    zrmapp::removeStalePartials();
}

// The handlers write their answer and return, early or not; the request is ended once, at the
// bottom, so none of those called here should end it.
void ZrmApp::handleRequest(Request& request, int version)
{
    // A copy that lives to the end of the call, because view and the rests cut from it point into
    // it.
    const std::string path = request.params["PATH_INFO"];
    const std::string method = request.params["REQUEST_METHOD"];
    LOG(LogMost, "ZrmApp: %s %s", method.c_str(), path.c_str());
    const std::string_view view = path;
    bool known = false;
    if (view.starts_with("/device")) {
        const std::string_view rest = view.substr(std::strlen("/device"));
        known = true;
        if (rest == "/info")
            sendDeviceInfo(request);
        else if (rest == "/update")
            handleUpdateUpload(request);
        else if (rest.starts_with("/status"))
            sendUpdateStatus(request);
        else
            known = false;
    } else {
        std::string folder;
        std::string_view rest;
        size_t maxBytes = 0;
        const char* extension = "";
        if (zrmapp::dataFolderOf(view, folder, rest, &maxBytes, &extension)) {
            if (rest == "/list") {
                sendList(request, folder.c_str(), version);
                known = true;
            } else if (rest.starts_with("/file")) {
                // For "/setups/file/a/b" the name passed on is "/a/b", with its leading slash. The
                // smaller of the type's limit and the general one holds, as in bodySinkFor.
                handleFile(request, folder.c_str(), std::string(rest.substr(std::strlen("/file"))),
                           std::min(maxBytes, m_settings.maxFileBytes), extension);
                known = true;
            }
        }
    }
    // Reached for an unknown "/device" path as well as for a data folder followed by neither
    // "/list" nor "/file".
    if (!known)
        zrmapp::answerUnknown(request);
    request.end();
}

// Null is no refusal: the request still reaches handleRequest, which gives the answer. No answer
// is written here.
std::unique_ptr<BodySink> ZrmApp::bodySinkFor(Request& request)
{
    const std::string path = request.params["PATH_INFO"];
    if (path == "/device/update") {
        // A request that is no form is refused at dispatch, where the reason is logged.
        const std::string boundary = multipartBoundary(request.params["CONTENT_TYPE"], false);
        if (boundary.empty())
            return nullptr;
        return std::make_unique<zrmapp::UploadSink>(boundary, host::path(zrmapp::uploadTemplate),
                                                    m_settings.maxUploadBytes, m_settings.maxBusUpdateBytes,
                                                    m_deviceId);
    }
    if (request.params["REQUEST_METHOD"] != "PUT")
        return nullptr;
    std::string folder;
    std::string_view rest;
    size_t maxBytes = 0;
    const char* extension = "";
    if (!zrmapp::dataFolderOf(path, folder, rest, &maxBytes, &extension) || !rest.starts_with("/file"))
        return nullptr;
    const std::string relative = zrmapp::relativeName(rest.substr(std::strlen("/file")));
    // A name that may not be stored gets no sink, so nothing of its body is written to the folder
    // while it arrives.
    if (relative.empty() || !zrmapp::storableName(relative, extension))
        return nullptr;
    return std::make_unique<zrmapp::PutSink>(folder, relative, std::min(maxBytes, m_settings.maxFileBytes));
}

void ZrmApp::sendDeviceInfo(Request& request)
{
    // Either block may be absent; the texts are then empty and the device list has no entries, but
    // the answer keeps its members.
    const gen::MemPersistent* persistent = m_blocks.find<gen::MemPersistent>();
    const gen::MemExternalDevices* devices = m_blocks.find<gen::MemExternalDevices>();
    request.sendJsonHeader() << "{\r\n";
    request.sendJsonHeader() << "  \"_id\": \"" << m_deviceId << "\",\r\n";
    request.sendJsonHeader() << "  \"name\": \"" << (persistent ? fieldText(persistent->ProductName) : "") << "\",\r\n";
    request.sendJsonHeader() << "  \"serialnumber\": \"" << m_serialNumber << "\",\r\n";
    request.sendJsonHeader() << "  \"firmwareversion\": \""
                             << (persistent ? fieldText(persistent->ProductVersion) : "") << "\",\r\n";
    // In 64 bits: the data partition of the device and any host disk exceed 4 GiB.
    uint64_t total = 0;
    uint64_t available = 0;
    struct statvfs space {};
    if (::statvfs(host::path("/").c_str(), &space) == 0) {
        total = uint64_t(space.f_bsize) * uint64_t(space.f_blocks);
        available = uint64_t(space.f_bsize) * uint64_t(space.f_bavail);
    }
    request.sendJsonHeader() << "  \"space_total\": " << total << ",\r\n";
    request.sendJsonHeader() << "  \"space_available\": " << available << ",\r\n";
    request.sendJsonHeader() << "  \"devices\": [\r\n";
    // Disconnected entries are skipped, so the list index cannot tell where a comma belongs; this
    // marks whether an entry has been written.
    bool first = true;
    if (devices) {
        for (const gen::VlinkDevice& device : devices->VLinkDeviceList) {
            if (!device.VLinkDeviceConnected)
                continue;
            if (!first)
                request.sendJsonHeader() << ", \r\n";
            first = false;
            // A device names itself on the bus: its texts are escaped to keep the answer JSON.
            const std::string name = jsonEscape(std::string(fieldText(device.VLinkDeviceName)));
            request.sendJsonHeader() << "    {\r\n";
            request.sendJsonHeader() << "      \"_id\": \"" << name << "-" << device.VLinkSerNumber << "\",\r\n";
            request.sendJsonHeader() << "      \"name\": \"" << name << "\",\r\n";
            request.sendJsonHeader() << "      \"serialnumber\": \"" << device.VLinkSerNumber << "\",\r\n";
            request.sendJsonHeader() << "      \"firmwareversion\": \""
                                     << jsonEscape(std::string(fieldText(device.VLinkMainSwVersion))) << "\"\r\n";
            request.sendJsonHeader() << "    }";
        }
    }
    request.sendJsonHeader() << "\r\n  ]\r\n";
    request.sendJsonHeader() << "}\r\n";
}

// m_hostUpdate, set once an upload for this unit has been moved into place, selects the block to
// read. If that block is absent, the answer is NoFileSelected with progress 0.
void ZrmApp::sendUpdateStatus(Request& request)
{
    gen::UpdateState state = gen::UpdateState::NoFileSelected;
    int32_t progress = 0;
    if (m_hostUpdate) {
        if (gen::MemMedia* media = m_blocks.find<gen::MemMedia>()) {
            state = media->HostUpdateFileState;
            if (state == gen::UpdateState::FileValid) {
                startUpdate(media->HostUpdateStart, gen::VarHostUpdateStartChanged);
                // Changes the answer alone; the shared state keeps its value. The bus device
                // branch below reports FileValid as it stands.
                state = gen::UpdateState::Rebooting;
            }
        }
    } else if (gen::MemExternalDevices* devices = m_blocks.find<gen::MemExternalDevices>()) {
        state = devices->VLinkUpdateState;
        // In 64 bits: the values come from another program and must not overflow here.
        const int64_t count = devices->VLinkUpdateCount;
        // Progress over all steps: the finished ones count 100 each, plus the percentage of the
        // current one. Index 1 at 50 with a count of 4 gives (50 + 100) / 4 = 37. A count of zero
        // leaves 0 and avoids the division.
        if (count != 0)
            progress = int32_t((int64_t(devices->VLinkUpdateProgress) + 100 * int64_t(devices->VLinkUpdateIndex)) / count);
        if (state == gen::UpdateState::FileValid)
            startUpdate(devices->VLinkUpdateStart, gen::VarVLinkUpdateStartChanged);
    }
    LOG(LogLight, "Update Status: %s, %i%%", updateStateText(state), progress);
    request.sendJsonHeader() << "{" << "\"status\": \"" << updateStateText(state) << "\", \"progress\": " << progress
                             << " }";
}
