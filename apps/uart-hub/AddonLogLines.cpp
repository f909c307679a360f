/*
 * Grades each line and either logs it at once or passes it to the RepeatedFailure kept for its
 * kind. Each line of the second sort also settles the failures of the other kinds.
 */
#include "AddonLogLines.h"

#include <cctype>

namespace {

LogLevel graded(int level)
{
    switch (level) {
    case 0:
    case 1:
        return Warn;
    case 2:
        return LogLight;
    default:
        return DebugLight;
    }
}

} // namespace

AddonLogLines::AddonLogLines(RepeatedFailure::Clock clock)
    : m_clock(std::move(clock))
{
}

void AddonLogLines::write(int level, const std::string& text)
{
    const LogLevel at = graded(level);
    if (at == DebugLight) {
        LOG(at, "%i %s", level, text.c_str());
        return;
    }
    std::string kind;
    for (char c : text) {
        // The cast matters: isdigit is undefined for negative char values, as in UTF-8 text.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            kind += c;
    }
    auto found = m_kinds.find(kind);
    // Kinds are never removed, so once 32 are stored a new one is logged directly.
    if (found == m_kinds.end() && m_kinds.size() < kinds)
        found = m_kinds.emplace(kind, RepeatedFailure(m_clock)).first;
    // The other kinds end once they have stayed away for a while.
    for (auto& [other, failure] : m_kinds) {
        if (other != kind)
            LOG_REPEATED_SETTLED(failure);
    }
    if (found == m_kinds.end()) {
        LOG(at, "%i %s", level, text.c_str());
        return;
    }
    LOG_REPEATED_ALIKE(found->second, at, "%i %s", level, text.c_str());
}
