#pragma once

// The temporary root that the device-layer and web-service tests of these folders run
// under: HU_ROOT and HU_LOG point into it before anything reads them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace devicetest {

inline std::string& root()
{
    static std::string folder;
    return folder;
}

// Registered once per test program with the folders the root must hold.
class RootEnvironment final : public ::testing::Environment {
public:
    RootEnvironment(const char* name, std::initializer_list<const char*> folders)
        : m_name(name)
        , m_folders(folders.begin(), folders.end())
    {
    }

    void SetUp() override
    {
        std::string pattern = "/tmp/" + m_name + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        root() = pattern;
        for (const std::string& folder : m_folders)
            std::filesystem::create_directories(root() + "/" + folder);
        setenv("HU_ROOT", root().c_str(), 1);
        setenv("HU_LOG", (root() + "/log").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root()); }

private:
    std::string m_name;
    std::vector<std::string> m_folders;
};

inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::string readLog() { return readFile(root() + "/log"); }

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
