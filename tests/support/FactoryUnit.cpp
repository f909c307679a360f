/*
 * Fills a test root with the factory data of the host unit by running the real boardinfo against
 * it. provisionFactoryUnit() ties the steps together: it reads the expected values, makes the
 * device files, runs the tool on the same hardware-info file, then copies product.info. The unit
 * it returns comes from the host files, not from what the tool wrote, so a test can compare the
 * two.
 */
#include "FactoryUnit.h"

#include "TestProgram.h"

#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The device files the record lives in, large enough for the flag word and the record.
struct DeviceFile {
    const char* path;
    off_t size;
};
constexpr DeviceFile deviceFiles[] = { { "/dev/mem", 0x020CD000 }, { "/dev/mmcblk1", 0x110000 } };

std::string hostUnitFile(const char* name) { return std::string(HOST_UNIT_DIR) + "/" + name; }

void makeDeviceFiles(const TestRoot& root)
{
    for (const DeviceFile& file : deviceFiles) {
        const std::string path = root.path(file.path);
        struct stat info {};
        // An existing file is left as it is, so provisioning the same root again keeps its
        // contents.
        if (::stat(path.c_str(), &info) == 0)
            continue;
        writeFile(path, "");
        // Growing an empty file this way makes it read as zeros up to the given size.
        if (::truncate(path.c_str(), file.size) != 0)
            throw std::runtime_error("cannot size " + path);
    }
}

} // namespace

FactoryUnit hostFactoryUnit()
{
    FactoryUnit unit;
    std::ifstream hardware(hostUnitFile("hardware-info"));
    for (std::string line; std::getline(hardware, line);) {
        // The split is at the first equals sign: "a=b=c" gives field "a" with value "b=c". Nothing
        // is trimmed, and a repeated key keeps its last value.
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos)
            continue;
        unit.fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::ifstream product(hostUnitFile("product.info"));
    std::getline(product, unit.version);
    if (unit.fields.empty() || unit.version.empty())
        throw std::runtime_error("no host unit in " HOST_UNIT_DIR);
    return unit;
}

ToolRun runBoardInfo(const std::vector<std::string>& args, const TestRoot& root)
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::runtime_error("pipe failed");
    ProgramCommand command = programCommand(BOARDINFO_BINARY, args);
    std::vector<char*> argv = command.execArgv();
    const std::string errors = root.path("/boardinfo.err");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(ends[1], STDOUT_FILENO);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            ::dup2(err, STDERR_FILENO);
        ::close(ends[0]);
        ::setenv("HU_ROOT", root.folder().c_str(), 1);
        ::setenv("HU_IPC_PREFIX", root.ipcPrefix().c_str(), 1);
        ::setenv("HU_LOG", "-", 1);
        ::execv(command.file.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    ToolRun run;
    char buffer[512];
    // Read to the end before waitpid: a child that fills the pipe would otherwise block while the
    // parent waits for it. The end is seen only because the parent has closed its own write end.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, size_t(n));
    ::close(ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 127 can also mean that execv failed; an end by SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

FactoryUnit provisionFactoryUnit(const TestRoot& root)
{
    FactoryUnit unit = hostFactoryUnit();
    makeDeviceFiles(root);
    // Needs the device files made just above, and leaves its standard error in the file quoted on
    // failure.
    const ToolRun run = runBoardInfo({ "-f", hostUnitFile("hardware-info") }, root);
    if (run.status != 0)
        throw std::runtime_error("boardinfo failed (" + std::to_string(run.status) + "):\n"
                                 + readFile(root.path("/boardinfo.err")));
    writeFile(root.path("/product.info"), readFile(hostUnitFile("product.info")));
    return unit;
}

} // namespace testsupport
