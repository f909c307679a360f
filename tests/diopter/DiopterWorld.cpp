#include "DiopterWorld.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dptest {

namespace {

// python3 reads the text and writes it again with its json module.
void runPython(const std::string& jsonText, const std::string& file)
{
    const char* script = "import json, sys\n"
                         "with open(sys.argv[2], 'w') as out:\n"
                         "    json.dump(json.loads(sys.argv[1]), out)\n";
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        execl(PYTHON3, PYTHON3, "-c", script, jsonText.c_str(), file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("python3 could not write " + file + " from " + jsonText);
}

} // namespace

DiopterWorld::DiopterWorld()
{
    fs::remove_all(root().path("/home/root"));
    fs::remove_all(root().path("/usr/share/jq-6"));
    fs::create_directories(internalFolder());
    fs::create_directories(defaultsFolder());
    settings = std::make_unique<testsupport::SettingsManager>();
    // The GUI shows the diopter browser; the round trips of settle() need it.
    gui.FileBrowserType = gen::FileBrowserType::DiopterFiles;
}

DiopterWorld::~DiopterWorld()
{
    if (program && program->running()) {
        program->signal(SIGTERM);
        program->wait();
    }
    program.reset();
    settings.reset();
}

std::string DiopterWorld::writeModel(const std::string& folder, const std::string& name, const std::string& jsonText)
{
    fs::create_directories(folder);
    const std::string file = (fs::path(folder) / name).string();
    runPython(jsonText, file);
    return file;
}

std::string DiopterWorld::writeRaw(const std::string& folder, const std::string& name, const std::string& bytes)
{
    fs::create_directories(folder);
    const std::string file = (fs::path(folder) / name).string();
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

void DiopterWorld::startProgram(const std::vector<std::string>& args)
{
    program = start(DIOPTER_BINARY, "diopter", args);
    // The program subscribes before it reads anything; a request is answered once it listens.
    gui.FileBrowserType = gen::FileBrowserType::DiopterFiles;
    gui.FileBrowserFavouriteHighlightIndex = -1;
    gui.FileBrowserGuiFunction = gen::FileBrowserGuiFunction::UseFavouriteFile;
    const bool answered = eventually([&] {
        if (!program->running())
            return true;
        post(gen::VarFileBrowserGuiFunctionChanged, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return gui.FileBrowserGuiFunction == gen::FileBrowserGuiFunction::NoFunction;
    });
    if (!answered || !program->running())
        throw std::runtime_error("diopter never answered:\n" + program->log());
    settle();
}

std::vector<uint32_t> DiopterWorld::settle()
{
    // Two requests of no other use here that the program resets, in turn: once the reset is
    // recorded, so is everything the program posted before. Taking turns keeps the echo of
    // one reset from answering the next round; a second round covers what the program does
    // on the events it posted itself in the first. Both need the diopter browser shown.
    std::vector<uint32_t> ids;
    for (int round = 0; round < 2; ++round) {
        const bool even = (m_rounds++ % 2) == 0;
        uint32_t probe = 0;
        if (even) {
            probe = gen::VarFileBrowserGuiFunctionChanged;
            gui.FileBrowserFavouriteHighlightIndex = -1;
            gui.FileBrowserGuiFunction = gen::FileBrowserGuiFunction::UseFavouriteFile;
        } else {
            probe = gen::VarFileBrowserFunctionChanged;
            gui.FileBrowserFunction = gen::FileBrowserFunction::Refresh;
        }
        post(int(probe), 0, 0);
        const auto answered = [probe](const std::vector<Notify>& records) {
            return std::count(records.begin(), records.end(), Notify { probe, 0, 0 }) >= 2;
        };
        if (!awaitRecords(answered))
            throw std::runtime_error("diopter did not settle:\n" + program->log());
        for (const Notify& record : published()) {
            if (record.id != gen::VarFileBrowserGuiFunctionChanged && record.id != gen::VarFileBrowserFunctionChanged)
                ids.push_back(record.id);
        }
    }
    return ids;
}

int DiopterWorld::count(const std::vector<uint32_t>& ids, uint32_t id) const
{
    return int(std::count(ids.begin(), ids.end(), id));
}

std::vector<uint32_t> DiopterWorld::load(const std::string& path)
{
    setText(diopter.LoadDiopterFileName, gen::VarLoadDiopterFileNameChanged, path);
    return settle();
}

void DiopterWorld::setLens(const std::string& brand, const std::string& lensText)
{
    sharedtext::write(lens.LensTableDescription.LensBrandName, brand);
    sharedtext::write(lens.LensTableDescription.LensText, lensText);
    lens.LensTableDescription.TableActive = 1;
    post(gen::VarLensTableDescriptionChanged, 0, 0);
}

std::string DiopterWorld::recent(int index) const
{
    return text(semi.MruDiopterFileList[index].FileName);
}

void DiopterWorld::rearWithInputs()
{
    persistent.DiopterType = gen::DiopterType::Rear;
    persistent.DiopterShimThickness = 1.0f;
    camera.CamFocalLength = 50;
    camera.CamTStopRaw = 2.8f;
}

} // namespace dptest
