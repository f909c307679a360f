#pragma once

// Files that hold user data, and files that come from outside (a USB stick, a web client):
// written so that a power cut leaves the old or the new file and nothing placed beside the file
// beforehand is ever written through; read so that neither a FIFO nor a huge file can hold up
// the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A replacement of the file at path (a path as the system sees it, already joined with the
// root) while it is being written: the bytes go to the hidden temporary ".NAME.part" beside
// it, created exclusively and never through a link. Whatever stood under that name (a partial
// file a power cut left, a link an outsider placed) is removed first, never written through.
// commit flushes it and renames it over path; a writer that is not committed removes its
// temporary.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::string& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Whether the temporary was made; errno tells why not.
    bool opened() const { return m_fd >= 0; }
    const std::string& temporaryPath() const { return m_temporary; }

    // False (errno set) when the bytes could not all be written.
    bool write(std::string_view bytes);
    // Flushes the temporary to the medium and renames it over path, but only while its name
    // still stands for the file written; then flushes the folder. False (errno set) when any
    // step fails; the old file is then untouched.
    bool commit();

private:
    void discard() noexcept;

    std::string m_path;
    std::string m_temporary;
    int m_fd { -1 };
};

// Replaces the file at path with text through an AtomicFileWriter. False when any step fails,
// errno telling why; the old file is then untouched.
bool writeFileAtomically(const std::string& path, std::string_view text);

// Writes all the bytes to fd, going on after a signal; false (errno set) when they cannot all be
// written.
bool writeAll(int fd, std::string_view bytes);

// The fsync of the folder that makes a rename in it last.
void syncFolderOf(const std::string& path);

// Bytes of the unit's storage that what comes from outside (uploads, copies from a stick)
// leaves free, so that the settings and what the unit itself saves still find room.
inline constexpr std::uint64_t storageReserve = 8u * 1024 * 1024;

// The file system that holds path keeps `reserve` bytes free for others (root's own
// reserved blocks not counted) once `bytes` more are written to it.
bool keepsReserve(const std::string& path, std::uint64_t bytes, std::uint64_t reserve);

// What a read does with a file beyond its bound.
enum class Oversize { Refuse, Cut };

// Reads the regular file at path whole when it holds at most maxBytes. Answers 0, or the
// errno value of why not: the open's, EISDIR for a folder, ENOTSUP for a FIFO, device or
// socket (opened without blocking, never read), EFBIG beyond maxBytes (also for a file that
// grows beyond it while it is read). text holds the file only on success, except that with
// Oversize::Cut a longer file leaves its first maxBytes in text (and the answer EFBIG).
int readRegularFile(const std::string& path, std::size_t maxBytes, std::string& text,
                    Oversize oversize = Oversize::Refuse);
// The same for a file the caller opened (without blocking) and still owns.
int readRegularFile(int fd, std::size_t maxBytes, std::string& text, Oversize oversize = Oversize::Refuse);
