#pragma once
// The GUI program's command line: -t INDEX asks for the text translation test of a language,
// -r is accepted and ignored, -h and anything unknown ask for the usage text.

#include <optional>

struct Options {
    bool usage { false };
    std::optional<int> textTest;
};

Options parseOptions(int argc, char** argv);
// The usage text on standard error.
void printUsage(const char* program);
// What the program says when asked for the text test it does not carry.
void refuseTextTest(int index);
