// Reading, storing and deleting single files of the app's data folders. Every name stays
// inside its folder: refused names never reach the file system, and neither do names whose
// existing part leads out of the folder through a symbolic link.

#include "AppParts.h"
#include "Host.h"
#include "Log.h"
#include "Request.h"
#include "ZrmApp.h"

#include "gen/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zrmapp {
namespace {

constexpr mode_t folderMode = 0755;
constexpr std::string_view unknownRequest = "Unknown request";
// A temporary is "." NAME partialMark and the six characters mkostemp fills in.
constexpr std::string_view partialMark = ".part-";
constexpr size_t partialTail = 6;

std::string describe(const char* operation, int error, const std::string& path)
{
    return std::string(operation) + ": " + std::strerror(error) + ": " + path;
}

// mkdir -p of every folder on the way to path (itself included); the description of the
// first failure, or empty.
std::string createFolders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/')
            continue;
        const std::string step = path.substr(0, at);
        if (step.empty() || step.back() == '/')
            continue;
        if (::mkdir(step.c_str(), folderMode) == 0 || errno != EEXIST)
            continue;
        struct stat status {};
        if (::stat(step.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return describe("mkdir", ENOTDIR, step);
    }
    // A folder that still does not exist names the reason of its first missing step.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return describe("mkdir", errno, path);
    if (!S_ISDIR(status.st_mode))
        return describe("mkdir", ENOTDIR, path);
    return {};
}

mode_t fileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void sendFile(Request& request, const std::string& target)
{
    // Opened without waiting: a FIFO would hold the service, and every client, for good.
    const int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))) {
        LOG(Warn, "Not sending %s: no regular file", target.c_str());
        ::close(fd);
        answerResult(request, "No such file");
        return;
    }
    if (fd < 0) {
        answerResult(request, "No such file");
        return;
    }
    request.sendJsonHeader();
    // A folder gives the header and no bytes.
    if (S_ISDIR(status.st_mode)) {
        ::close(fd);
        return;
    }
    // Read while it leaves, as the socket takes it: a slow reader holds a read-ahead, not the file.
    request.sendStream(std::make_unique<fastcgi::FileContent>(fd, uint64_t(status.st_size)));
}

} // namespace

void answerUnknown(Request& request)
{
    request.writeHeader("Status: 404 Not Found\r\nContent-type: application/json\r\n\r\n");
    request.sendJsonHeader() << "{\"result\": \"" << unknownRequest << "\" }";
}

std::string relativeName(std::string_view name)
{
    // The rest of the path after "/file" begins with the slash that separates the name.
    if (name.starts_with('/'))
        name.remove_prefix(1);
    if (name.empty() || name.starts_with('/') || name.find('\0') != std::string_view::npos)
        return {};
    bool onlyCurrent = true;
    for (size_t start = 0; start <= name.size();) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string_view piece = name.substr(start, end - start);
        if (piece == "..")
            return {};
        if (!piece.empty() && piece != ".")
            onlyCurrent = false;
        start = end + 1;
    }
    // "." and "./" would be the folder itself, which DELETE would remove whole.
    if (onlyCurrent)
        return {};
    // Without "." pieces and doubled slashes; a trailing slash stays.
    return fs::path(name).lexically_normal().string();
}

bool staysInside(const std::string& folder, const std::string& path, bool allowFolder)
{
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error)
        return false;
    auto b = base.begin();
    auto r = resolved.begin();
    for (; b != base.end() && !b->empty(); ++b, ++r) {
        if (r == resolved.end() || *r != *b)
            return false;
    }
    const bool inside = r != resolved.end() && !r->empty();
    return inside || allowFolder;
}

bool isPartialName(std::string_view name)
{
    const size_t mark = name.rfind(partialMark);
    if (!name.starts_with('.') || mark == std::string_view::npos || mark < 2
        || name.size() != mark + partialMark.size() + partialTail)
        return false;
    const std::string_view tail = name.substr(mark + partialMark.size());
    return std::all_of(tail.begin(), tail.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

void removeStalePartials()
{
    for (const char* type : { gen::paths::lensFolder, gen::paths::ringFolder, gen::paths::setupFolder }) {
        const std::string folder = host::path(gen::paths::dataRoot) + type;
        std::error_code error;
        // Links are not followed: only what lies in the folders themselves is looked at.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (!it->is_regular_file(ignored) || it->is_symlink(ignored) || !isPartialName(it->path().filename().string()))
                continue;
            if (fs::remove(it->path(), ignored))
                LOG(LogLight, "Removed the partial upload %s", it->path().c_str());
        }
    }
    // Complete, an upload has been moved to its consumer's name already.
    const std::string uploads = host::path(uploadTemplate);
    const std::string folder = uploads.substr(0, uploads.rfind('/'));
    const std::string lead = uploads.substr(folder.size() + 1, uploads.size() - folder.size() - 1 - partialTail);
    std::error_code error;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code ignored;
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored) || !name.starts_with(lead) || !isPartialName(name))
            continue;
        if (fs::remove(it->path(), ignored))
            LOG(LogLight, "Removed the partial upload %s", it->path().c_str());
    }
    const std::string shared = host::path(sharedUploadPath);
    if (::unlink(shared.c_str()) == 0)
        LOG(LogLight, "Removed the partial upload %s", shared.c_str());
}

StoredFile::StoredFile(std::string target, size_t limit, uint64_t reserve)
    : m_target(std::move(target))
    , m_limit(limit)
    , m_reserve(reserve)
{
    const size_t slash = m_target.rfind('/');
    const std::string base = m_target.substr(slash + 1);
    if (base.empty())
        return;
    // A long name is cut in the temporary, which must fit the file system as the name does.
    const size_t kept = std::min(base.size(), size_t(NAME_MAX) - 1 - partialMark.size() - partialTail);
    m_temporary = m_target.substr(0, slash + 1) + "." + base.substr(0, kept) + std::string(partialMark)
        + std::string(partialTail, 'X');
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_temporary.clear();
        return;
    }
    ::fchmod(m_fd, fileMode());
}

StoredFile::~StoredFile()
{
    discard();
}

void StoredFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

void StoredFile::write(std::string_view bytes)
{
    if (m_fd < 0 || m_failed || m_tooLarge || m_noSpace)
        return;
    if (bytes.size() > m_limit - m_written) {
        m_tooLarge = true;
        discard();
        return;
    }
    if (!keepsReserve(m_temporary, bytes.size(), m_reserve)) {
        LOG(Warn, "Store of %s refused: the storage keeps %llu bytes free", m_target.c_str(),
            static_cast<unsigned long long>(m_reserve));
        m_noSpace = true;
        discard();
        return;
    }
    m_written += bytes.size();
    while (!bytes.empty()) {
        const ssize_t count = ::write(m_fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            LOG(Warn, "Could not write %s: %s", m_temporary.c_str(), std::strerror(errno));
            (errno == ENOSPC || errno == EDQUOT ? m_noSpace : m_failed) = true;
            discard();
            return;
        }
        bytes.remove_prefix(size_t(count));
    }
}

StoredFile::Outcome StoredFile::commit()
{
    if (m_tooLarge)
        return Outcome::TooLarge;
    if (m_noSpace)
        return Outcome::NoSpace;
    if (m_failed)
        return Outcome::WriteError;
    if (m_fd < 0)
        return Outcome::OpenError;
    const bool synced = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!synced || !closed) {
        const int error = errno;
        discard();
        return error == ENOSPC || error == EDQUOT ? Outcome::NoSpace : Outcome::WriteError;
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        discard();
        // Renaming over a folder is what opening a folder for writing was: an open error.
        return error == EISDIR || error == ENOTEMPTY || error == EEXIST ? Outcome::OpenError : Outcome::WriteError;
    }
    m_temporary.clear();
    return Outcome::Success;
}

PutSink::PutSink(const std::string& folder, const std::string& relativeName, size_t limit, uint64_t reserve)
{
    // Refused before anything is created: a piece longer than the file system takes could
    // never be stored under its name.
    for (size_t start = 0; start < relativeName.size();) {
        const size_t end = std::min(relativeName.find('/', start), relativeName.size());
        if (end - start > NAME_MAX) {
            m_error = "Name too long";
            return;
        }
        start = end + 1;
    }
    // The folder first, one level: a data root that is missing is only worth a warning here.
    if (::mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST)
        LOG(Warn, "Could not create directory %s", folder.c_str());
    const std::string target = folder + relativeName;
    const std::string parent = target.substr(0, target.rfind('/'));
    // Checked before anything is created: a link on the way must not lead the folders out.
    if (!staysInside(folder, parent, true)) {
        m_error = unknownRequest;
        return;
    }
    m_error = createFolders(parent);
    if (!m_error.empty())
        return;
    m_file = std::make_unique<StoredFile>(target, limit, reserve);
}

void PutSink::take(std::string_view piece)
{
    if (m_file)
        m_file->write(piece);
}

std::string PutSink::finish()
{
    if (!m_error.empty())
        return m_error;
    switch (m_file->commit()) {
    case StoredFile::Outcome::Success:
        return "Success";
    case StoredFile::Outcome::WriteError:
        return "Write error";
    case StoredFile::Outcome::TooLarge:
        return "File too large";
    case StoredFile::Outcome::NoSpace:
        return "Not enough space";
    case StoredFile::Outcome::OpenError:
        break;
    }
    return {};
}

} // namespace zrmapp

void ZrmApp::handleFile(Request& request, const char* folder, const std::string& name, size_t maxBytes,
                        const char* extension)
{
    using namespace zrmapp;
    const std::string method = request.params["REQUEST_METHOD"];
    const std::string relative = relativeName(name);
    // A hidden name, or one without its type's extension, would be stored where no list
    // shows it; what is there already may still be read and removed.
    if ((method != "GET" && method != "PUT" && method != "DELETE") || relative.empty()
        || (method == "PUT" && !storableName(relative, extension))) {
        answerUnknown(request);
        return;
    }
    const std::string target = std::string(folder) + relative;
    if (method == "GET") {
        if (!staysInside(folder, target, false))
            answerUnknown(request);
        else
            sendFile(request, target);
        return;
    }
    if (method == "PUT") {
        auto* sink = dynamic_cast<PutSink*>(request.bodySink.get());
        std::unique_ptr<PutSink> fromBody;
        if (!sink) {
            fromBody = std::make_unique<PutSink>(folder, relative, maxBytes);
            fromBody->take(request.body);
            sink = fromBody.get();
        }
        const std::string result = sink->finish();
        if (result.empty())
            request.sendJsonHeader() << "{" << "\"result\": \"Open error\" }\r\n";
        else if (result == unknownRequest)
            answerUnknown(request);
        else
            answerResult(request, result);
        return;
    }
    // DELETE: a link goes itself, never what it leads to, so only the folder that holds the
    // last piece must lie inside. A trailing slash would make the removal follow a link.
    const std::string removed = target.substr(0, target.find_last_not_of('/') + 1);
    if (!staysInside(folder, removed.substr(0, removed.rfind('/')), true)) {
        answerUnknown(request);
        return;
    }
    std::error_code error;
    fs::remove_all(removed, error);
    if (error && error != std::errc::no_such_file_or_directory)
        answerResult(request, describe("remove", error.value(), removed));
    else
        answerResult(request, "Success");
}
