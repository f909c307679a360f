#pragma once

// Copies a file or a folder tree so that an interrupted copy (a pulled USB stick, a power cut,
// a full disk) never leaves a half file under the real name: each file is written under a
// hidden temporary name in its destination folder, flushed to disk and renamed into place.

#include <filesystem>
#include <functional>

namespace filecopy {

// Whether a symbolic link of the source, whose target is given with every link resolved, may
// be followed.
using LinkPolicy = std::function<bool(const std::filesystem::path& target)>;

// Copies source to destination, into folders recursively. An existing destination file is
// replaced only when the source is newer (an older or equal source leaves it as it is); an
// existing destination folder is merged. Links are followed only where mayFollow allows;
// links at the destination are never written through; only regular files and folders are
// copied. Throws std::filesystem::filesystem_error on the first failure.
void copyReplacingOlder(const std::filesystem::path& source, const std::filesystem::path& destination,
                        const LinkPolicy& mayFollow);

// Copies the regular file source over destination, replacing an existing file whatever its
// age, through the same hidden temporary name. A destination that is not a regular file is
// refused. Throws std::filesystem::filesystem_error.
void copyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& destination);

// The hidden name under which destination is written until it is complete.
std::filesystem::path temporaryName(const std::filesystem::path& destination);

} // namespace filecopy
