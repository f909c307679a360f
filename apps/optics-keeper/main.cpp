// optics-keeper: the lens manager. Keeps the active lens in MemLens, its lens files, markers
// and generic scales, until SIGINT or SIGTERM.
//
//   optics-keeper [-r]      -r: empty the internal lens folder first

#include "OpticsKeeper.h"
#include "OpticsKeeperApp.h"
#include "ProgramMain.h"

int main(int argc, char** argv)
{
    return programMain(argc, argv, [](bool reset) { serveUntilQuit<OpticsKeeper>(initOpticsKeeperApp(), reset); });
}
