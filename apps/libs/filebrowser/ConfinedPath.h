#pragma once

// Rules for names and paths that come from outside (shared variables set by other programs or
// by a web client, folders on a USB stick): a new name is one plain component, and a path is
// inside a folder only when its real location, symbolic links resolved, lies below it.

#include <filesystem>
#include <string_view>

namespace confined {

// A name that stays in its folder: not empty, not "." or "..", without "/" or NUL.
bool isPlainName(std::string_view name);

// Whether path equals base or lies below it, compared component by component (so that
// "/a/dir2" is not taken to lie below "/a/dir"). Purely lexical.
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& base);

// The lexically normal form without a trailing separator: one spelling of a folder for
// joining and comparing.
std::filesystem::path tidy(std::filesystem::path path);

// The path with every symbolic link of its existing part resolved; throws filesystem_error.
std::filesystem::path resolved(const std::filesystem::path& path);

} // namespace confined
