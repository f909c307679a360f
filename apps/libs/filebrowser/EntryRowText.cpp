#include "EntryRowText.h"

#include "FileBrowserBase.h"

namespace entryrow {

std::string text(std::string_view name, int kind, bool recentItem, bool empty)
{
    using Kind = FileBrowserBase::EntryInfo::Kind;
    std::string row;
    if (kind != Kind::Heading)
        row = bar;
    size_t offset = row.size();
    row += name;
    if (recentItem) {
        const size_t slash = row.rfind('/');
        if (slash != std::string::npos && slash >= offset)
            row.erase(offset, slash + 1 - offset);
    } else {
        // Each folder of the path becomes one bar.
        for (size_t slash; (slash = row.find('/', offset)) != std::string::npos; offset += bar.size())
            row.replace(offset, slash + 1 - offset, bar);
    }
    if (offset > 0)
        row.replace(offset - bar.size(), bar.size(), branch);
    if (kind == Kind::Heading || kind == Kind::Folder)
        row.insert(offset, empty ? emptyFolder : fullFolder);
    return row;
}

} // namespace entryrow
