#pragma once

// A process of its own that exchanges two names (a folder and a link, say) again and again, as
// a local process that writes the stick could, while the test runs what must not be turned
// aside. It ends with the object, when the test process goes, or after a bound of its own.

#include <filesystem>
#include <sys/types.h>

namespace testsupport {

class NameSwapper {
public:
    // Returns once the names were exchanged the first time.
    NameSwapper(const std::filesystem::path& a, const std::filesystem::path& b);
    // Stops it and leaves the names as they were given.
    ~NameSwapper();
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;

private:
    std::filesystem::path m_a;
    std::filesystem::path m_b;
    pid_t m_pid { -1 };
};

} // namespace testsupport
