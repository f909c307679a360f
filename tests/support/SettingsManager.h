#pragma once

// The settings manager as the system starts it (library hu_test_settings): the real
// config-keeper under the supervisor stand-in, in the process's test root, ready once built.
// Its blocks are those of a World made before it.

#include "ChildProgram.h"

#include <memory>

namespace testsupport {

class SettingsManager {
public:
    SettingsManager();
    // SIGTERM through the supervisor, and waits for the end.
    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

private:
    std::unique_ptr<ChildProgram> m_supervisor;
};

} // namespace testsupport
