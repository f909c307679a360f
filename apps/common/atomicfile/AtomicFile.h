#pragma once

#include <string>
#include <string_view>

// Replaces the file at path (a path as the system sees it, already joined with the root) with
// text so that a power cut leaves either the old or the new file: the text goes to a temporary
// file in the same folder, is flushed to the medium and renamed over the old one. False when
// any step fails, with errno telling why; the old file is then untouched.
bool writeFileAtomically(const std::string& path, std::string_view text);

// The fsync of the folder that makes a rename in it last.
void syncFolderOf(const std::string& path);

// The whole file; false when it cannot be opened or read (a folder, for one).
bool readWholeFile(const std::string& path, std::string& text);
