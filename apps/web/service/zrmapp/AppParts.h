#pragma once

// What the parts of the app interface share: its answers and the sinks that store request
// bodies while they arrive.

#include "AtomicFile.h"
#include "BodySink.h"
#include "Log.h"
#include "MultipartParser.h"

#include "gen/Blocks.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class Request;

namespace zrmapp {

// Where an update upload is stored until it is moved to its consumer's name: a file of its
// own for each upload, made exclusively from this template (the X's become a unique tail),
// so that uploads that overlap never write, move or remove each other's file.
inline constexpr char uploadTemplate[] = "/update/.file-from-app.part-XXXXXX";
// An earlier version's one place for every upload, still removed at start.
inline constexpr char sharedUploadPath[] = "/update/file-from-app";

// The data folder (the data root joined as text with the type folder) whose route begins
// path, with the rest of the path after the route and the largest file of the folder's type
// (what every program that reads the type takes); false when no route does.
bool dataFolderOf(std::string_view path, std::string& folder, std::string_view& rest, size_t* maxBytes = nullptr,
                  const char** extension = nullptr);

// Whether a file may be stored under the relative name: no piece of it hidden (begun with a
// dot) and the file's name ending in its type's extension, so that the lists show it.
bool storableName(std::string_view relative, std::string_view extension);

// "{" and "\"result\": \"<text>\" }".
void answerResult(Request& request, std::string_view text);
// An upload larger than the service takes: status 413 with the result "Upload too large", as
// nginx answers one it refuses before it reaches the service.
void answerUploadTooLarge(Request& request);
// A route, name or path the app interface does not know (or that would leave its folder):
// status 404 with the result "Unknown request".
void answerUnknown(Request& request);

// The service logs at its lowest level (and so keeps its debug copies).
inline bool debugAllLogged()
{
    return !logThreshold || *logThreshold <= DebugAll;
}

// What uploads leave free of the storage, as everything that comes from outside.
using ::keepsReserve;
using ::storageReserve;

// The name of a StoredFile's temporary: "." NAME ".part-" and six letters or digits.
bool isPartialName(std::string_view name);

// What stores that a power cut ended left behind: the temporaries under the data folders
// and an update upload that was not moved to its consumer. Run at start, before any store.
void removeStalePartials();

// One file stored under its real name only once it is whole: written to a temporary file
// in the same folder, synced and renamed over the target.
class StoredFile {
public:
    enum class Outcome { Success, OpenError, WriteError, TooLarge, NoSpace };

    // Creates the temporary file for target; opened() tells whether that worked. What is
    // written must leave `reserve` bytes of its file system free.
    StoredFile(std::string target, size_t limit, uint64_t reserve = storageReserve);
    ~StoredFile();
    StoredFile(const StoredFile&) = delete;
    StoredFile& operator=(const StoredFile&) = delete;

    bool opened() const { return m_fd >= 0; }
    void write(std::string_view bytes);
    // Syncs and renames; the temporary file is gone afterwards whatever the outcome.
    Outcome commit();

private:
    void discard();

    std::string m_target;
    std::string m_temporary;
    size_t m_limit;
    uint64_t m_reserve;
    size_t m_written { 0 };
    int m_fd { -1 };
    bool m_failed { false };
    bool m_tooLarge { false };
    bool m_noSpace { false };
};

// A PUT's body on its way into its file. The checks and folders of the store are done when
// it is made, so that the outcome is known at dispatch.
class PutSink final : public BodySink {
public:
    // folder and name as the file access gets them; the name has passed the name rules.
    PutSink(const std::string& folder, const std::string& relativeName, size_t limit,
            uint64_t reserve = storageReserve);
    void take(std::string_view piece) override;
    // The result text of the answer, the store committed.
    std::string finish();

private:
    std::string m_error; // the answer when the store cannot even begin
    std::unique_ptr<StoredFile> m_file;
};

// An update upload's body through the multipart reader, the file part going to a file of its
// own made from fileTemplate. A body that never ends (the connection was cut) leaves no
// stored upload behind.
class UploadSink final : public BodySink {
public:
    // limit: the whole body's. Once the form has named a bus device (a device id other than
    // unitId), the body may hold at most busFileLimit bytes of file and the form around it.
    UploadSink(std::string_view boundary, std::string fileTemplate, size_t limit, size_t busFileLimit = SIZE_MAX,
               std::string unitId = {}, uint64_t reserve = storageReserve);
    ~UploadSink() override;
    void take(std::string_view piece) override;
    // The body is whole: the form is read to its end and the debug copy closed.
    void finish();

    FormFields fields;
    const MultipartParser& parser() const { return m_parser; }
    // The upload's own file, once the file part has made it.
    const std::string& filePath() const { return m_parser.filePath(); }
    // Removes the upload's own file, if it made one.
    void discard();
    bool tooLarge() const { return m_tooLarge; }
    // The body would have taken the storage's reserve: the rest of it was not stored.
    bool noSpace() const { return m_noSpace; }

private:
    std::string m_folder;
    MultipartParser m_parser;
    size_t m_limit;
    size_t m_busFileLimit;
    std::string m_unitId;
    uint64_t m_reserve;
    bool m_finished { false };
    size_t m_received { 0 };
    bool m_tooLarge { false };
    bool m_noSpace { false };
    std::FILE* m_debugCopy { nullptr };
};

// The name of a file access relative to its folder, or empty when it is refused: empty,
// absolute, with a ".." piece or a NUL byte, or naming the folder itself.
std::string relativeName(std::string_view name);

// path lies inside folder (or is folder, when allowFolder) once the links of the part of it
// that exists are resolved.
bool staysInside(const std::string& folder, const std::string& path, bool allowFolder);

} // namespace zrmapp
