#pragma once

// Process-control entry points that the GUI programs' link interface names. They have no
// function in this system.

#include "varbridge/Access.h"

namespace BackendLibrary {
class CommandExecutor;
}

namespace Backend {

VARBRIDGE_API void setStdErrorOutput(bool on);
VARBRIDGE_API bool initCommandControl();
VARBRIDGE_API void initDone();
VARBRIDGE_API void exitCommandControl();
VARBRIDGE_API int configProcess(const char* name, unsigned int first, unsigned int second);
VARBRIDGE_API int waitForService();
VARBRIDGE_API int exitCode();

// Keeps its two pointers; nothing calls them.
class VARBRIDGE_API Command {
public:
    Command(const BackendLibrary::CommandExecutor* executor, void (*function)());
    int executeImpl();

private:
    const BackendLibrary::CommandExecutor* m_executor;
    void (*m_function)();
};

} // namespace Backend
