#pragma once

// The device-layer and web-service tests of these folders run under the process's test root
// (TestRoot.h), with the device folders they need made in it.

#include "TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace devicetest {

inline const std::string& root()
{
    return testsupport::TestRoot::process().folder();
}

// Registered once per test program with the folders the root must hold.
class RootEnvironment final : public ::testing::Environment {
public:
    explicit RootEnvironment(std::initializer_list<const char*> folders)
        : m_folders(folders.begin(), folders.end())
    {
    }

    void SetUp() override
    {
        for (const std::string& folder : m_folders)
            std::filesystem::create_directories(root() + "/" + folder);
    }

private:
    std::vector<std::string> m_folders;
};

using testsupport::readFile;

inline std::string readLog() { return readFile(testsupport::TestRoot::process().logFile()); }

// The error text of a step without the source position that a raised error starts with,
// or "no failure".
inline std::string failureOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& error) {
        static const std::regex position(R"(^ *\S+: *\d+ )");
        return std::regex_replace(error.what(), position, "", std::regex_constants::format_first_only);
    }
    return "no failure";
}

} // namespace devicetest
