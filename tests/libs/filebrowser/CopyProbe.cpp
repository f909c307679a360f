// Copies one file of a folder through a file browser while the process may write no more
// than a given number of bytes to any file: the limit's signal ends it half-way through, as a
// pulled USB stick or a power cut would.
//   copy_probe <root> <file name> <target folder> <size limit>

#include "FileBrowserTree.h"

#include <cstdlib>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 5)
        return 2;
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    FileBrowserTree tree { nullptr, nullptr };
    tree.setRootPath(argv[1]);
    tree.expand(0);
    tree.tree([](const FileBrowserBase::EntryInfo&) {});
    for (unsigned i = 1; i < tree.entryCount(); ++i) {
        if (tree.entryName(i) == argv[2])
            tree.toggleSelect(i);
    }
    if (tree.selection().empty())
        return 2;

    const rlim_t size = std::strtoull(argv[4], nullptr, 10);
    const rlimit limit { size, size };
    setrlimit(RLIMIT_FSIZE, &limit);
    tree.execute(FileBrowserBase::Copy, argv[3]);
    return 3; // the limit should have ended the copy
}
