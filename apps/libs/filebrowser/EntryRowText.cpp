#include "EntryRowText.h"

#include "FileBrowserBase.h"

namespace entryrow {
namespace {

constexpr char unshown = '?';

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at text's start; 0 when there is none.
size_t sequenceLength(std::string_view text)
{
    const unsigned char lead = static_cast<unsigned char>(text.front());
    size_t length = 0;
    if (lead < 0x80)
        length = 1;
    else if ((lead & 0xE0) == 0xC0)
        length = 2;
    else if ((lead & 0xF0) == 0xE0)
        length = 3;
    else if ((lead & 0xF8) == 0xF0)
        length = 4;
    if (length == 0 || length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[i])))
            return 0;
    }
    return length;
}

} // namespace

std::string shown(std::string_view name)
{
    std::string text;
    while (!name.empty()) {
        const unsigned char lead = static_cast<unsigned char>(name.front());
        const size_t length = sequenceLength(name);
        if (length == 1) {
            text += lead < 0x20 || lead == 0x7F ? unshown : char(lead);
        } else if (length > 1 && !(lead == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0)) {
            text.append(name.substr(0, length));
        } else if (length == 0 && lead >= 0xA0) {
            // Not UTF-8: most likely a Latin-1 name, shown as the letter it stands for.
            text += char(0xC0 | lead >> 6);
            text += char(0x80 | (lead & 0x3F));
        } else {
            text += unshown; // a C1 control or a byte that stands for nothing
        }
        name.remove_prefix(length > 0 ? length : 1);
    }
    return text;
}

std::string text(std::string_view name, int kind, bool recentItem, bool empty)
{
    using Kind = FileBrowserBase::EntryInfo::Kind;
    std::string row;
    if (kind != Kind::Heading)
        row = bar;
    size_t offset = row.size();
    row += shown(name);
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
