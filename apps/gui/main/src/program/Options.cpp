/*
 * Reads the command line with getopt into an Options value and prints the program's messages on
 * standard error.
 */
#include "Options.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

Options parseOptions(int argc, char** argv)
{
    Options options;
    // Our usage text says what is wrong; getopt's own line would say it twice.
    opterr = 0;
    // getopt keeps its position in this global; resetting it lets each call start at the first
    // argument.
    optind = 1;
    int option;
    while ((option = getopt(argc, argv, "rt:")) != -1) {
        switch (option) {
        case 'r':
            break;
        case 't':
            // atoi gives 0 for text that does not start with a number.
            options.textTest = std::atoi(optarg);
            break;
        // Also reached when -t has no argument.
        default:
            options.usage = true;
            return options;
        }
    }
    return options;
}

void printUsage(const char* program)
{
    std::fprintf(stderr, "Usage: %s [OPTION]...\n", program);
    std::fprintf(stderr, "  -t INDEX         run text translation test for language with INDEX\n");
}

void refuseTextTest(int index)
{
    std::fprintf(stderr, "You must compile the GUI with GUI_TEXT_VERIFICATION enabled.\n");
    std::fprintf(stderr, "Can't run text verification with index %i.\n", index);
}
