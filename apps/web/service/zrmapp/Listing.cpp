// The names in a data folder as JSON: a flat list of its files (version 1) or the tree of
// the folder with every subfolder (later versions). Each piece goes straight to the answer,
// which leaves once it holds more than the request's buffer.

#include "Log.h"
#include "Request.h"
#include "ZrmApp.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>

namespace {

enum class Kind { Folder, File, Other };

// Deep enough for any real data folder; a deeper branch is listed no further.
constexpr size_t maxDepth = 32;

std::string quoted(std::string_view name)
{
    std::string text = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string_view lastComponent(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Kind kindOf(const std::string& path, const dirent& entry)
{
    if (entry.d_type == DT_DIR)
        return Kind::Folder;
    if (entry.d_type == DT_REG)
        return Kind::File;
    if (entry.d_type != DT_UNKNOWN && entry.d_type != DT_LNK)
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

void ZrmApp::sendList(Request& request, const char* folder, int apiVersion)
{
    struct stat status {};
    if (::stat(folder, &status) != 0 || !S_ISDIR(status.st_mode)) {
        request.sendJsonHeader() << (apiVersion == 1 ? "[]" : "{}");
        return;
    }
    if (apiVersion != 1) {
        std::vector<std::pair<uint64_t, uint64_t>> visited;
        listDirectory(request, folder, 0, visited);
        return;
    }
    request.sendJsonHeader() << "[";
    FolderReader reader(folder);
    bool written = false;
    while (const dirent* entry = reader.next()) {
        if (kindOf(std::string(folder) + "/" + entry->d_name, *entry) != Kind::File)
            continue;
        request.sendJsonHeader() << (written ? ",\r\n" : "\r\n") << quoted(entry->d_name);
        written = true;
    }
    request.sendJsonHeader() << "\r\n]";
}

void ZrmApp::listDirectory(Request& request, const std::string& folder, int indent,
                           std::vector<std::pair<uint64_t, uint64_t>>& visited)
{
    request.sendJsonHeader() << tabs(indent) << "{\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "\"name\": " << quoted(lastComponent(folder)) << ",\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "\"content\": [\r\n";
    struct stat self {};
    const bool known = ::stat(folder.c_str(), &self) == 0;
    visited.emplace_back(uint64_t(self.st_dev), uint64_t(self.st_ino));
    FolderReader reader(folder);
    bool first = true;
    while (const dirent* entry = reader.next()) {
        if (!first)
            request.sendJsonHeader() << ",\r\n";
        first = false;
        const std::string path = folder + "/" + entry->d_name;
        bool descend = kindOf(path, *entry) == Kind::Folder && known && visited.size() < maxDepth;
        if (descend) {
            // A link back to a folder on the way down would never end: it is listed as an entry.
            struct stat status {};
            descend = ::stat(path.c_str(), &status) == 0;
            for (const auto& [device, inode] : visited)
                descend = descend && !(device == uint64_t(status.st_dev) && inode == uint64_t(status.st_ino));
        }
        if (descend)
            listDirectory(request, path, indent + 2, visited);
        else
            request.sendJsonHeader() << tabs(indent + 2) << "{ \"name\": " << quoted(entry->d_name) << " }";
    }
    visited.pop_back();
    request.sendJsonHeader() << "\r\n";
    request.sendJsonHeader() << tabs(indent + 1) << "]\r\n";
    request.sendJsonHeader() << tabs(indent) << "}";
}
