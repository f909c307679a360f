// diopter: the diopter service. Loads diopter model files, checks the diopter against the lens
// and keeps the diopter texts, until SIGINT or SIGTERM.
//
//   diopter [-r]      -r: empty the internal diopter folder first

#include "Diopter.h"
#include "DiopterApp.h"
#include "ProgramMain.h"

int main(int argc, char** argv)
{
    return programMain(argc, argv, [](bool reset) { serveUntilQuit<Diopter>(initDiopterApp(), reset); });
}
