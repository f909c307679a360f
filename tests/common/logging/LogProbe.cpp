// Writes the log lines named on its command line, so tests can look at the records a program
// with a given name produces. Each argument is "level:threshold:file:line:message"; threshold
// "-" means none.

#include "Log.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string parts[4];
        for (std::string& part : parts) {
            const size_t colon = arg.find(':');
            part = arg.substr(0, colon);
            arg = colon == std::string::npos ? "" : arg.substr(colon + 1);
        }
        const auto level = LogLevel(std::atoi(parts[0].c_str()));
        const int32_t threshold = std::atoi(parts[1].c_str());
        logMessage(parts[1] == "-" ? nullptr : &threshold, level, parts[2].c_str(), std::atoi(parts[3].c_str()),
                   "%s", arg.c_str());
    }
    return 0;
}
