// The real uart-hub against the add-on host peer, with the focus target changing every 16 ms
// for 5 s: the longest time between two turns of the add-on in that time (from the program's
// own figure of each second) and the bytes per second that reached the host, against the
// loop's 20 ms pass. The creation of every view after the connection, which writes whole
// budgets at once, comes before the window and is shown apart (the run's longest pass). The
// last line gives the ratio of the window's longest pass to 20 ms.
//
//   uarthub-bench [seconds]

#include "UartHubWorld.h"

#include "gen/EventIds.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

namespace {

class Bench : public hubtest::UartHubWorld {
public:
    void TestBody() override {}

    int run(double seconds)
    {
        attachHost();
        startProgram();
        connect(1000);
        // The creation burst is written out before the window opens.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const size_t logStart = log().size();
        const int before = std::stoi(host("count bytes"));
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        float target = 0.0f;
        while (std::chrono::steady_clock::now() < end) {
            target = target >= 1.0f ? 0.0f : target + 0.01f;
            set(dynamic.FocusTargetValue, gen::VarFocusTargetValueChanged, target);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int bytes = std::stoi(host("count bytes")) - before;
        const std::string window = log().substr(logStart);
        program->signal(SIGTERM);
        program->wait();
        const std::string text = log();
        double longest = -1;
        const std::regex second("Longest pass in the last second: ([0-9.]+) ms");
        for (std::sregex_iterator at(window.begin(), window.end(), second), end; at != end; ++at)
            longest = std::max(longest, std::stod((*at)[1]));
        std::smatch whole;
        if (longest < 0 || !std::regex_search(text, whole, std::regex("Longest pass between two add-on turns: ([0-9.]+) ms"))) {
            std::fprintf(stderr, "uart-hub gave no figure:\n%s\n", text.c_str());
            return 1;
        }
        std::printf("focus target changes: every 16 ms for %.1f s\n", elapsed);
        std::printf("longest pass of the run, the view creation included: %s ms\n", whole[1].str().c_str());
        std::printf("longest loop pass in the window: %.1f ms\n", longest);
        std::printf("bytes per second on the line: %.0f\n", bytes / elapsed);
        std::printf("longest pass / 20 ms pass: %.2f\n", longest / 20.0);
        return 0;
    }
};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    Bench bench;
    return bench.run(seconds);
}
