// The names in a data folder as JSON: a flat list of its files (version 1) or the tree of
// the folder with every subfolder (later versions). Each piece goes straight to the answer,
// which leaves once it holds more than the request's buffer.

#include "AppParts.h"
#include "JsonText.h"
#include "Log.h"
#include "Request.h"
#include "ZrmApp.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

enum class Kind { Folder, File, Other };

// Deep enough for any real data folder; a deeper branch is listed no further.
constexpr size_t maxDepth = 32;
// A listing runs inside the service's loop: past these it ends early, still whole JSON.
constexpr size_t maxEntries = 10000;
constexpr auto maxListingTime = std::chrono::milliseconds(500);

// A name as a JSON string: quotes and backslashes get a backslash, control characters are
// written as \u00XX and bytes that are no UTF-8 as U+FFFD, so that any name parses.
std::string quoted(std::string_view name)
{
    std::string text = "\"";
    for (const char c : validUtf8(std::string(name))) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[7];
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(c));
            text += code;
        } else {
            text += c;
        }
    }
    return text + "\"";
}

std::string_view lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// root: a link is followed only where it stays inside this folder, as the file routes
// refuse any other.
Kind kindOf(const std::string& path, const dirent& entry, const std::string& root)
{
    if (entry.d_type == DT_DIR)
        return Kind::Folder;
    if (entry.d_type == DT_REG)
        return Kind::File;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
        return Kind::Other;
    if (!zrmapp::staysInside(root, path, false))
        return Kind::Other;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return Kind::Other;
    return S_ISDIR(status.st_mode) ? Kind::Folder : S_ISREG(status.st_mode) ? Kind::File : Kind::Other;
}

std::string tabs(int count)
{
    return std::string(size_t(count), '\t');
}

// An open folder, closed with the object.
class FolderReader {
public:
    explicit FolderReader(const std::string& path)
        : m_dir(::opendir(path.c_str()))
    {
        if (!m_dir)
            LOG(Warn, "Cannot list %s: %s", path.c_str(), std::strerror(errno));
    }
    ~FolderReader()
    {
        if (m_dir)
            ::closedir(m_dir);
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    // The next entry but "." and ".."; null at the end or on an error (which ends the list).
    const dirent* next()
    {
        while (m_dir) {
            errno = 0;
            const dirent* entry = ::readdir(m_dir);
            if (!entry) {
                if (errno != 0)
                    LOG(Warn, "Listing ended early: %s", std::strerror(errno));
                return nullptr;
            }
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                return entry;
        }
        return nullptr;
    }

private:
    DIR* m_dir;
};

} // namespace

struct ZrmApp::ListWalk {
    std::string root;
    // The folders on the way down, so a link back up ends the branch.
    std::vector<std::pair<uint64_t, uint64_t>> visited;
    size_t entries { 0 };
    std::chrono::steady_clock::time_point deadline { std::chrono::steady_clock::now() + maxListingTime };
    bool cut { false };

    // Counts one more entry; false once the listing has cost what it may.
    bool take()
    {
        if (!cut && (++entries > maxEntries || std::chrono::steady_clock::now() > deadline)) {
            cut = true;
            LOG(Warn, "Listing of %s ended after %zu entries", root.c_str(), entries - 1);
        }
        return !cut;
    }
};

void ZrmApp::sendList(Request& request, const char* folder, int apiVersion)
{
    struct stat status {};
    if (::stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        request.sendJsonHeader() << (apiVersion == 1 ? "[]" : "{}");
        return;
    }
    ListWalk walk;
    walk.root = folder;
    if (apiVersion != 1) {
        listDirectory(request, folder, 0, walk);
        return;
    }
    request.sendJsonHeader() << "[";
    FolderReader reader(folder);
    bool written = false;
    while (const dirent* entry = reader.next()) {
        if (!walk.take())
            break;
        if (kindOf(std::string(folder) + "/" + entry->d_name, *entry, walk.root) != Kind::File)
            continue;
        request.sendJsonHeader() << (written ? ",\r\n" : "\r\n") << quoted(entry->d_name);
        written = true;
    }
    request.sendJsonHeader() << "\r\n]";
}

void ZrmApp::listDirectory(Request& request, const std::string& folder, int indent, ListWalk& walk)
{
    auto& visited = walk.visited;
    request.sendJsonHeader() << tabs(indent) << "{\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "\"name\": " << quoted(lastComponent(folder)) << ",\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "\"content\": [\r\n";
    struct stat self {};
    const bool known = ::stat(folder.c_str(), &self) == 0;
    visited.emplace_back(uint64_t(self.st_dev), uint64_t(self.st_ino));
    FolderReader reader(folder);
    bool first = true;
    while (const dirent* entry = reader.next()) {
        if (!walk.take())
            break;
        if (!first)
            request.sendJsonHeader() << ",\r\n";
        first = false;
        const std::string path = folder + "/" + entry->d_name;
        bool descend = kindOf(path, *entry, walk.root) == Kind::Folder && known && visited.size() < maxDepth;
        if (descend) {
            // A link back to a folder on the way down would never end: it is listed as an entry.
            struct stat status {};
            descend = ::stat(path.c_str(), &status) == 0;
            for (const auto& [device, inode] : visited)
                descend = descend && !(device == uint64_t(status.st_dev) && inode == uint64_t(status.st_ino));
        }
        if (descend)
            listDirectory(request, path, indent + 2, walk);
        else
            request.sendJsonHeader() << tabs(indent + 2) << "{ \"name\": " << quoted(entry->d_name) << " }";
    }
    visited.pop_back();
    request.sendJsonHeader() << "\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "]\r\n";
    request.sendJsonHeader() << tabs(indent) << "}";
}
