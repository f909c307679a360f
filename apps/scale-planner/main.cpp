// scale-planner: the ring mapper. Generates the standard ring files, loads and publishes the
// ring in use and programs custom rings, until SIGINT or SIGTERM.

#include "ProgramMain.h"
#include "ScalePlanner.h"
#include "ScalePlannerApp.h"

int main()
{
    return guardedMain([] { serveUntilQuit<ScalePlanner>(initScalePlannerApp()); });
}
