#pragma once

// The text of the std::runtime_error that a call throws, or "(no error)".

#include <stdexcept>
#include <string>

namespace cantest {

template <typename Call>
std::string errorOf(Call call)
{
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace cantest
