// config-keeper: the settings manager. The first program after the broker: it creates the 23
// shared-memory blocks with their defaults, tells its supervisor (SIGUSR1) that they are
// ready, and keeps the settings files while the other programs run.
//
//   config-keeper [-r]      -r: started after a factory reset

#include "ConfigKeeper.h"
#include "ProgramMain.h"

int main(int argc, char** argv)
{
    return programMain(argc, argv, [](bool reset) {
        ConfigKeeper keeper;
        keeper.init(reset);
        keeper.run();
        keeper.shutdown();
    });
}
