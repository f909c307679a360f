#pragma once

// Listings as plain rows, so that a test compares a whole listing at once.

#include "FileBrowserBase.h"

#include <ostream>
#include <string>
#include <vector>

struct Row {
    std::string name;
    int index;
    int kind;
    bool last;

    bool operator==(const Row&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Row& row)
{
    static const char* const kinds[] = { "heading", "file", "folder", "item" };
    return out << "{" << row.name << " " << row.index << " " << kinds[row.kind & 3] << (row.last ? " last" : "") << "}";
}

constexpr int Heading = FileBrowserBase::EntryInfo::Heading;
constexpr int File = FileBrowserBase::EntryInfo::File;
constexpr int Folder = FileBrowserBase::EntryInfo::Folder;
constexpr int Item = FileBrowserBase::EntryInfo::ListItem;

// The rows that browser.tree() hands out.
template <typename Browser>
std::vector<Row> rowsOf(Browser& browser)
{
    std::vector<Row> rows;
    browser.tree([&rows](const FileBrowserBase::EntryInfo& info) {
        rows.push_back(Row { *info.name, info.index, info.kind, info.last });
    });
    return rows;
}
