#include "ResidentPages.h"

#include "Log.h"

#include "widget-engine/Fonts.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Whole pages of [begin, end) given back; false, logged, when the kernel refused.
bool release(uintptr_t begin, uintptr_t end)
{
    if (end <= begin)
        return true;
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
        return true;
    LOG(LogLight, "Read-only pages kept: madvise: %s", std::strerror(errno));
    return false;
}

uintptr_t pageSize() { return uintptr_t(sysconf(_SC_PAGESIZE)); }

struct Released {
    size_t bytes { 0 };
    bool done { false };
};

// The main program comes first and has no name; libraries are left to themselves.
int releaseMain(dl_phdr_info* info, size_t, void* data)
{
    auto& released = *static_cast<Released*>(data);
    if (released.done)
        return 1;
    released.done = true;
    const uintptr_t page = pageSize();
    auto pages = [&](const ElfW(Phdr)& segment) {
        return std::pair { (info->dlpi_addr + segment.p_vaddr) & ~(page - 1),
                           (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1) };
    };
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Writable segments hold relocated and written data: dropping those would lose it.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0)
            continue;
        auto [begin, end] = pages(segment);
        // Nor a page that a writable segment shares with this one.
        for (int j = 0; j < info->dlpi_phnum; ++j) {
            const ElfW(Phdr)& other = info->dlpi_phdr[j];
            if (other.p_type != PT_LOAD || !(other.p_flags & PF_W))
                continue;
            const auto [otherBegin, otherEnd] = pages(other);
            if (otherBegin <= begin && begin < otherEnd)
                begin = otherEnd;
            if (otherBegin < end && end <= otherEnd)
                end = otherBegin;
        }
        if (end > begin && release(begin, end))
            released.bytes += end - begin;
    }
    return 1;
}

} // namespace

size_t releaseReadOnlyPages()
{
    Released released;
    dl_iterate_phdr(releaseMain, &released);
    return released.bytes;
}

size_t releaseGlyphPages()
{
    const uintptr_t page = pageSize();
    size_t bytes = 0;
    for (const Engine::NamedFont& named : Engine::allFonts) {
        const Engine::Image& atlas = named.font->data->atlas;
        // Only the pages that hold nothing but the atlas.
        const uintptr_t begin = (uintptr_t(atlas.pixels) + page - 1) & ~(page - 1);
        const uintptr_t end = (uintptr_t(atlas.pixels) + atlas.byteSize) & ~(page - 1);
        if (end > begin && release(begin, end))
            bytes += end - begin;
    }
    return bytes;
}

