/*
 * Compares and normalises paths as text, except for resolved(), which asks the file system. Since
 * isWithin() sees no links, a caller who cares where a path really leads must pass both sides
 * through resolved() first.
 */
#include "ConfinedPath.h"

namespace fs = std::filesystem;

namespace confined {

bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos
        && name.find('\0') == std::string_view::npos;
}

bool isWithin(const fs::path& path, const fs::path& base)
{
    // An empty base would skip the loop and accept every path.
    if (base.empty())
        return false;
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        // A trailing separator shows up as an empty last component; it adds nothing.
        if (b->empty() && std::next(b) == base.end())
            break;
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

fs::path tidy(fs::path path)
{
    path = path.lexically_normal();
    // Normalising keeps a final separator, so "/a/" becomes "/a" here; "/" has no relative part
    // and stays.
    if (path.has_relative_path() && path.filename().empty())
        path = path.parent_path();
    return path;
}

fs::path resolved(const fs::path& path)
{
    return fs::weakly_canonical(path).lexically_normal();
}

} // namespace confined
