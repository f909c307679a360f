// A folder copy of the file browser (a folder of the stick imported) against its anchor, `cp -a`
// of the same tree followed by one `sync -f` of the destination's file system: what a copy
// costs whose every file is on the medium before the folder is placed. Trees of 1,000 files in
// 20 folders and of 10,000 files in 200 folders, 4 KiB each; each copy runs beside its anchor in
// turn, the median of the runs counts. The work folder is where the copies go: on a disk it
// measures the syncs (a tmpfs syncs nothing).
//
//   folder-copy-bench [work folder (default: the current one)] [runs (3)] [files of the larger tree (10000)]
//
// The smaller tree holds a tenth of the larger one's files; each tree holds a folder per 50 files.
// A copy that fails or leaves a file out ends the bench with status 1.

#include "FileCopy.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

void makeTree(const fs::path& root, int files, int folders)
{
    const std::string bytes(4096, 'x');
    for (int f = 0; f < folders; ++f) {
        const fs::path folder = root / ("folder-" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < files / folders; ++i)
            std::ofstream(folder / ("lens-" + std::to_string(i) + ".tab"), std::ios::binary) << bytes;
    }
}

bool run(std::vector<std::string> command)
{
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (std::string& word : command)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int countFiles(const fs::path& root)
{
    int count = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path work = fs::absolute(argc > 1 ? argv[1] : ".") / ("folder-copy-bench." + std::to_string(getpid()));
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int largest = argc > 3 ? std::max(10, std::atoi(argv[3])) : 10000;
    fs::create_directories(work);
    // As the file browser's own rule: what lies inside the work folder may be reached, nothing
    // beyond it, by a link or as a source's real path.
    const fs::path inside = fs::canonical(work);
    filecopy::Rules rules;
    rules.linkPlaces = { inside };
    std::printf("folder copy (file browser) against cp -a and one sync -f, in %s, median of %d runs\n",
                work.c_str(), runs);
    std::printf("%8s %8s %10s %10s %8s\n", "files", "folders", "copy s", "anchor s", "ratio");
    std::string last;
    for (const int files : { largest / 10, largest }) {
        const int folders = std::max(1, files / 50);
        const fs::path source = work / ("source-" + std::to_string(files));
        makeTree(source, files, folders);
        run({ "sync", "-f", source.string() });
        std::vector<double> ours, anchor;
        for (int i = 0; i < runs; ++i) {
            const fs::path copied = work / "copied";
            const fs::path anchored = work / "anchored";
            Clock::time_point start = Clock::now();
            try {
                filecopy::copyReplacingOlder(source, copied, rules);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "folder-copy-bench: the copy failed: %s\n", e.what());
                return 1;
            }
            ours.push_back(seconds(start));
            if (const int got = countFiles(copied); got != files / folders * folders) {
                std::fprintf(stderr, "folder-copy-bench: the copy holds %d of %d files\n", got, files / folders * folders);
                return 1;
            }
            start = Clock::now();
            if (!run({ "cp", "-a", source.string(), anchored.string() }) || !run({ "sync", "-f", anchored.string() })) {
                std::fprintf(stderr, "folder-copy-bench: cp -a or sync failed\n");
                return 1;
            }
            anchor.push_back(seconds(start));
            fs::remove_all(copied);
            fs::remove_all(anchored);
            run({ "sync", "-f", work.string() });
        }
        const double ratio = median(ours) / median(anchor);
        std::printf("%8d %8d %10.3f %10.3f %8.2f\n", files, folders, median(ours), median(anchor), ratio);
        char line[96];
        std::snprintf(line, sizeof line, "%s%d files: %.2f", last.empty() ? "" : "; ", files, ratio);
        last += line;
        fs::remove_all(source);
    }
    fs::remove_all(work);
    std::printf("ratio to cp -a and one sync: %s\n", last.c_str());
    return 0;
}
