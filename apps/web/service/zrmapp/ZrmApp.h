#pragma once

// The companion-app interface: device information, update upload and status, file access
// and folder listings, chosen by PATH_INFO.
//
// Bodies that are stored (update uploads, stored files) are taken while they arrive, through
// the body sinks that this object registers for its two scripts, so a large upload never
// lies in memory whole; a request that reaches it without a sink is served from its body.

#include "BodySink.h"
#include "MultipartParser.h"
#include "vlinkupdatefile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Request;

namespace gen {
class BlockSet;
}

class ZrmApp {
public:
    struct Settings {
        // Largest update upload (the web server in front takes as much); a longer body is
        // refused once it has arrived.
        size_t maxUploadBytes { 512u * 1024 * 1024 };
        // Largest update file of a bus device: the largest the CAN manager takes.
        size_t maxBusUpdateBytes { size_t(VLinkUpdateFile::MaxFileBytes) };
        // Largest stored data file; a type's own limit holds where it is smaller.
        size_t maxFileBytes { 60u * 1024 * 1024 };
    };

    // The blocks it reads and writes are the program's; null ones are left out.
    explicit ZrmApp(const gen::BlockSet& blocks);
    ZrmApp(const gen::BlockSet& blocks, Settings settings);
    ZrmApp(const ZrmApp&) = delete;
    ZrmApp& operator=(const ZrmApp&) = delete;

    // Answers and ends the request; version is 1 or 2 (the script name's interface).
    void handleRequest(Request& request, int version);

    // The sink that stores the body of an update upload or of a stored file as it arrives;
    // null for every other request, whose body is then gathered in memory.
    std::unique_ptr<BodySink> bodySinkFor(Request& request);

    // Reads the request's multipart form from its body: false when the content type is no
    // multipart/form-data with a boundary. The part named "file" is stored at filePath.
    static bool parseMultipart(Request& request, FormFields& fields, const char* filePath);
    static void splitLine(FormFields& map, const std::string& line) { splitHeaderLine(map, line); }

    const std::string& deviceId() const { return m_deviceId; }
    const std::string& serialNumber() const { return m_serialNumber; }
    bool hostUpdate() const { return m_hostUpdate; }

private:
    void sendDeviceInfo(Request& request);
    void sendUpdateStatus(Request& request);
    // maxBytes: the largest file that a PUT stores in the folder.
    // A PUT stores only a name the lists show (zrmapp::storableName with extension).
    void handleFile(Request& request, const char* folder, const std::string& name, size_t maxBytes,
                    const char* extension);
    void handleUpdateUpload(Request& request);
    // What one listing has walked and may still walk.
    struct ListWalk;
    static void sendList(Request& request, const char* folder, int apiVersion);
    static void listDirectory(Request& request, const std::string& folder, int indent, ListWalk& walk);

    const gen::BlockSet& m_blocks;
    Settings m_settings;
    std::string m_deviceId;
    std::string m_serialNumber;
    bool m_hostUpdate { false };
    BodyRoute m_routeV1;
    BodyRoute m_routeV2;
};
