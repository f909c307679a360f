#pragma once

// How one row of the browser's entry list reads: the GUI draws these texts as they are, so
// tree lines, folder marks, check boxes and favourite stars are all composed here.

#include <string>
#include <string_view>

namespace entryrow {

inline constexpr std::string_view bar = "\u2503";         // ┃ one level down
inline constexpr std::string_view branch = "\u2523";      // ┣ the row's own level
inline constexpr std::string_view fullFolder = "\u25B8";  // ▸ a heading or folder with content
inline constexpr std::string_view emptyFolder = "\u25B9"; // ▹ one without
inline constexpr std::string_view checked = "\u2611";     // ☑
inline constexpr std::string_view unchecked = "\u2610";   // ☐
inline constexpr std::string_view star = "\u2605";        // ★ in the favourite folder

// A file name as a row can show it: a control character (a newline would end the row's only
// line) and a byte that stands for nothing as "?", a name that is not UTF-8 as Latin-1.
std::string shown(std::string_view name);

// The row text of name (a heading, a path relative to a tree's root, or a recent item, of
// which only the file name is shown). kind is a FileBrowserBase::EntryInfo kind; empty tells
// whether a heading or folder has nothing to show.
std::string text(std::string_view name, int kind, bool recentItem, bool empty);

} // namespace entryrow
