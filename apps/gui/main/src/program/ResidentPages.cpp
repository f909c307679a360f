#include "ResidentPages.h"

#include "Log.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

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
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        // Writable segments hold relocated and written data: dropping those would lose it.
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) || segment.p_memsz == 0)
            continue;
        const uintptr_t begin = (info->dlpi_addr + segment.p_vaddr) & ~(page - 1);
        const uintptr_t end = (info->dlpi_addr + segment.p_vaddr + segment.p_memsz + page - 1) & ~(page - 1);
        if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0)
            released.bytes += end - begin;
        else
            LOG(LogLight, "Read-only pages kept: madvise: %s", std::strerror(errno));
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
