// gui: the hand unit's screen. Options: -t INDEX (text translation test, not carried by this
// build), -r (ignored); -h or an unknown option prints the usage text.
#include "GuiProgram.h"
#include "Log.h"
#include "Options.h"

#include <exception>

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    if (options.usage) {
        printUsage(argv[0]);
        return 1;
    }
    try {
        GuiProgram program;
        if (options.textTest) {
            refuseTextTest(*options.textTest);
            return 1;
        }
        program.run();
    } catch (const std::exception&) {
        // The reason was logged where it was raised.
        return 1;
    }
    return 0;
}
