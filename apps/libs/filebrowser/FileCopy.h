#pragma once

// Copies a file or a folder tree so that an interrupted copy (a pulled USB stick, a power cut,
// a full disk) never leaves a half file under the real name, and so that nothing placed at the
// destination beforehand (a link under the temporary's name, say) is written through: each
// file is written under a fresh hidden temporary name in its destination folder, created
// exclusively, flushed to disk and renamed into place (AtomicFileWriter). A folder tree is
// written into a hidden folder of its own beside the destination and moved into place once
// all of it is there, so that a copy that fails leaves nothing of it.

#include "FolderAt.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <system_error>
#include <vector>

namespace filecopy {

struct Rules {
    // Where a link of the source may lead, and where the source itself must lie; none: no
    // link is followed.
    folderat::Places linkPlaces;
    // Larger files are refused (EFBIG) before a byte is copied.
    std::uintmax_t maxFileBytes { std::numeric_limits<std::uintmax_t>::max() };
    // Bytes that the destination's file system keeps free: a copy that would take them fails
    // (ENOSPC).
    std::uint64_t reserve { 0 };
};

// What a copy left where.
struct Outcome {
    // The source entries whose content is now at the destination: files, links (standing
    // for all they lead to) and folders after the entries below them.
    std::vector<std::filesystem::path> arrived;
    // Destination files left as they were: as new as or newer than their source, whose
    // content differs.
    std::vector<std::filesystem::path> kept;
};

// Copies source to destination, into folders recursively. An existing destination file is
// replaced only when the source is newer; an older or equal source whose content differs
// leaves it as it is and is told in kept. An existing destination folder is merged. Links
// are followed only into linkPlaces; links at the destination are never written
// through; only regular files and folders are copied, a FIFO is never opened for waiting. A
// folder that reaches deeper than a copy walks, or holds more entries than it takes, is refused
// before anything is written (folderTooDeepCode, tooManyEntriesCode).
// Throws std::filesystem::filesystem_error on the first failure; the destination is then as it
// was.
Outcome copyReplacingOlder(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const Rules& rules);

// Copies the regular file source over destination, replacing an existing file whatever its
// age, the same way; source is opened once, held to places (folderat::openChecked). A
// destination that is not a regular file is refused. Throws std::filesystem::filesystem_error.
void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination,
                       std::uintmax_t maxFileBytes, const folderat::Places& places);

// Removes what folder copies cut off by a power cut left below folder: their hidden staging
// folders (".NAME.part-XXXXXX", beside the destination), in folder and the folders below it
// as deep as a copy goes, never through a link. Logs what it removed and what it could not.
void removeStagingLeftovers(const std::filesystem::path& folder);

// The code of a file that was kept because the destination holds a differing file as new or
// newer: its message tells the user why nothing was copied.
std::error_code keptNewerCode();

// The codes of a folder copy refused before it began: the folder reaches deeper, or holds
// more entries, than a copy takes.
std::error_code folderTooDeepCode();
std::error_code tooManyEntriesCode();

} // namespace filecopy
