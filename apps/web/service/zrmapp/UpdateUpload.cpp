// Update files from the app: the multipart form names the target device and carries the
// file, which is moved to where its consumer looks for it and announced through shared
// variables.

#include "AppParts.h"
#include "Host.h"
#include "JsonText.h"
#include "Log.h"
#include "Request.h"
#include "SetAndPost.h"
#include "ZrmApp.h"

#include "gen/Blocks.h"
#include "gen/EventIds.h"
#include "gen/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace zrmapp {
namespace {

constexpr const char debugCopyPath[] = "/tmp/post-data";

constexpr const char mandatoryText[] = "'deviceid' and 'file' are mandatory, but at least one is missing.";
constexpr const char deviceSerialText[] = "'deviceid' has to be in the form DEVICE-SERIAL.";

// SERIAL as strtol reads it in base 10, held to 32 bits; false when it holds no number.
bool parseSerial(const std::string& text, int32_t& serial)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    serial = int32_t(value);
    return true;
}

// The upload's own file, whole, renamed over its consumer's name.
bool moveUpload(Request& request, UploadSink& sink, const char* to)
{
    const std::string& from = sink.filePath();
    const std::string target = host::path(to);
    if (::rename(from.c_str(), target.c_str()) == 0) {
        syncFolderOf(target);
        return true;
    }
    const int error = errno;
    sink.discard();
    errno = error;
    answerResult(request, std::string("rename: ") + std::strerror(errno) + ": " + from + " -> " + target);
    return false;
}

} // namespace

UploadSink::UploadSink(std::string_view boundary, std::string fileTemplate, size_t limit, size_t busFileLimit,
                       std::string unitId, uint64_t reserve)
    : m_folder(fileTemplate.substr(0, fileTemplate.rfind('/') + 1))
    , m_parser(boundary, fields, std::move(fileTemplate))
    , m_limit(limit)
    , m_busFileLimit(busFileLimit)
    , m_unitId(std::move(unitId))
    , m_reserve(reserve)
{
    if (debugAllLogged())
        m_debugCopy = std::fopen(host::path(debugCopyPath).c_str(), "wbe");
}

UploadSink::~UploadSink()
{
    if (m_debugCopy)
        std::fclose(m_debugCopy);
    if (!m_finished && m_parser.fileOpened()) {
        m_parser.finish();
        discard();
    }
}

void UploadSink::discard()
{
    if (m_parser.fileCreated())
        ::unlink(m_parser.filePath().c_str());
}

void UploadSink::finish()
{
    m_parser.finish();
    m_finished = true;
    // The connection keeps its sink until its next request; the copy is whole now.
    if (m_debugCopy) {
        std::fclose(m_debugCopy);
        m_debugCopy = nullptr;
    }
}

void UploadSink::take(std::string_view piece)
{
    if (m_debugCopy && std::fwrite(piece.data(), 1, piece.size(), m_debugCopy) != piece.size()) {
        std::fclose(m_debugCopy);
        m_debugCopy = nullptr;
    }
    if (m_tooLarge || m_noSpace)
        return;
    // A bus device's file is held to its own limit as soon as the form names the device (the
    // size of the stored file is checked again once the form is whole).
    constexpr size_t formRoom = 64 * 1024;
    const auto device = fields.find("deviceid");
    if (device != fields.end() && device->second != m_unitId && m_busFileLimit < m_limit - formRoom)
        m_limit = m_busFileLimit + formRoom;
    if (piece.size() > m_limit - m_received) {
        LOG(Warn, "Upload over %zu bytes refused", m_limit);
        m_tooLarge = true;
        return;
    }
    if (!keepsReserve(m_folder, piece.size(), m_reserve)) {
        LOG(Warn, "Upload refused: the storage keeps %llu bytes free", static_cast<unsigned long long>(m_reserve));
        m_noSpace = true;
        return;
    }
    m_received += piece.size();
    m_parser.feed(piece);
}

} // namespace zrmapp

bool ZrmApp::parseMultipart(Request& request, FormFields& fields, const char* filePath)
{
    const std::string boundary = multipartBoundary(request.params["CONTENT_TYPE"]);
    if (boundary.empty())
        return false;
    MultipartParser parser(boundary, fields, filePath);
    parser.feed(request.body);
    parser.finish();
    return true;
}

void ZrmApp::handleUpdateUpload(Request& request)
{
    using namespace zrmapp;
    auto* sink = dynamic_cast<UploadSink*>(request.bodySink.get());
    std::unique_ptr<UploadSink> fromBody;
    if (!sink) {
        // The body arrived whole (no sink took it): read it the same way.
        const std::string boundary = multipartBoundary(request.params["CONTENT_TYPE"]);
        if (boundary.empty()) {
            if (debugAllLogged()) {
                if (std::FILE* copy = std::fopen(host::path(debugCopyPath).c_str(), "wbe")) {
                    std::fwrite(request.body.data(), 1, request.body.size(), copy);
                    std::fclose(copy);
                }
            }
            answerResult(request, "Invalid content type");
            return;
        }
        fromBody = std::make_unique<UploadSink>(boundary, host::path(uploadTemplate), m_settings.maxUploadBytes,
                                                m_settings.maxBusUpdateBytes, m_deviceId);
        fromBody->take(request.body);
        sink = fromBody.get();
    }
    sink->finish();
    // Only this upload's own file is moved or removed: another one may be arriving beside it.
    const std::string& filePath = sink->filePath();
    const FormFields& fields = sink->fields;
    if (debugAllLogged()) {
        LOG(DebugAll, "Request content:");
        for (const auto& [name, value] : fields)
            LOG(DebugAll, "  \"%s\": \"%s\"", name.c_str(), value.c_str());
    }
    // A body that was not taken whole, or a file that was not stored whole, is no update: it
    // is answered as failed and its remains are dropped.
    if (sink->tooLarge() || sink->parser().fieldCut()) {
        sink->discard();
        answerUploadTooLarge(request);
        return;
    }
    if (sink->noSpace()) {
        sink->discard();
        answerResult(request, "Not enough space");
        return;
    }
    const auto deviceField = fields.find("deviceid");
    if (deviceField == fields.end() || !fields.count("file")) {
        LOG(Warn, "%s", mandatoryText);
        sink->discard();
        answerResult(request, mandatoryText);
        return;
    }
    if (sink->parser().fileFailed()) {
        sink->discard();
        answerResult(request, "Write error");
        return;
    }
    const std::string& deviceId = deviceField->second;
    const size_t hyphen = deviceId.rfind('-');
    if (hyphen == std::string::npos) {
        LOG(Warn, "'deviceid' has to be in the form DEVICE-SERIAL, but it is %s.", deviceId.c_str());
        sink->discard();
        answerResult(request, deviceSerialText);
        return;
    }
    LOG(LogLight, "Received update file for device ID %s, our device ID is %s.", deviceId.c_str(), m_deviceId.c_str());
    if (deviceId == m_deviceId) {
        if (!moveUpload(request, *sink, gen::paths::hostImage))
            return;
        if (gen::MemMedia* media = m_blocks.find<gen::MemMedia>())
            setAndPost(media->HostUpdateFileName, Notify { gen::VarHostUpdateFileNameChanged, 0, 0 }, gen::paths::hostImage);
        m_hostUpdate = true;
    } else {
        int32_t serial = 0;
        if (!parseSerial(deviceId.substr(hyphen + 1), serial)) {
            LOG(Warn, "'deviceid' has to be in the form DEVICE-SERIAL, but it is %s.", deviceId.c_str());
            sink->discard();
            answerResult(request, deviceSerialText);
            return;
        }
        // No bus-device update file is larger: the CAN manager would refuse it anyway.
        std::error_code error;
        if (std::filesystem::file_size(filePath, error) > m_settings.maxBusUpdateBytes && !error) {
            LOG(Warn, "Update file for %s over %zu bytes refused", deviceId.c_str(), m_settings.maxBusUpdateBytes);
            sink->discard();
            answerUploadTooLarge(request);
            return;
        }
        if (!moveUpload(request, *sink, gen::paths::clientUpdateFile))
            return;
        if (gen::MemExternalDevices* devices = m_blocks.find<gen::MemExternalDevices>()) {
            // The CAN manager reads name and serial when the file name's event reaches it,
            // so both are in place before that event goes out.
            setAndPost(devices->VLinkUpdateState, Notify { gen::VarVLinkUpdateStateChanged, 0, 0 },
                       gen::UpdateState::NoFileSelected);
            setAndPost(devices->VLinkUpdateProgress, Notify { gen::VarVLinkUpdateProgressChanged, 0, 0 }, int32_t(0));
            setAndPost(devices->VLinkUpdateDeviceSerial, Notify { gen::VarVLinkUpdateDeviceSerialChanged, 0, 0 }, serial);
            setAndPost(devices->VLinkUpdateDeviceName, Notify { gen::VarVLinkUpdateDeviceNameChanged, 0, 0 },
                       deviceId.substr(0, hyphen).c_str());
            setAndPost(devices->VLinkUpdateFileName, Notify { gen::VarVLinkUpdateFileNameChanged, 0, 0 }, "");
            setAndPost(devices->VLinkUpdateFileName, Notify { gen::VarVLinkUpdateFileNameChanged, 0, 0 },
                       gen::paths::clientUpdateFile);
        }
    }
    // The id is the client's text: escaped, it cannot add members to the answer.
    request.sendJsonHeader() << "{" << "\"taskid\": \"" << jsonEscape(deviceId) << "\" }";
}
