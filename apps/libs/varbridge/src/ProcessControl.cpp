#include "varbridge/ProcessControl.h"

namespace Backend {

void setStdErrorOutput(bool) {}

bool initCommandControl() { return true; }

void initDone() {}

void exitCommandControl() {}

int configProcess(const char*, unsigned int, unsigned int) { return 0; }

int waitForService() { return 0; }

int exitCode() { return 0; }

Command::Command(const BackendLibrary::CommandExecutor* executor, void (*function)())
    : m_executor(executor)
    , m_function(function)
{
}

int Command::executeImpl() { return 0; }

} // namespace Backend
