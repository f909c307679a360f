/*
 * Carries the engine's log lines, clock readings and variable writes, and lets scoped objects
 * change how these behave for a while. HeldClock freezes nowMs(), and QuietRepaint silences
 * logMessage() and setVariable(); each saves the earlier state and puts it back, so they nest when
 * destroyed in reverse order of creation. The setVariable() overloads end in setTraced(), which
 * traces the value, guards against re-entrant writes and logs a refusal. The state lies in
 * file-level variables shared by the callers.
 */
#include "widget-engine/Glue.h"

#include "widget-engine/Trace.h"

#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <type_traits>

namespace Engine {
namespace {

constexpr LogLevel processLevels[] = { Error, Warn, LogLight, DebugLight, LogLight };

Clock clockOverride = nullptr;
bool clockHeld = false;
uint32_t heldTime = 0;
bool quiet = false;

// The variables being written right now, outermost first: an observer that writes the
// variable that is notifying it would otherwise recurse without end.
const void* writesInProgress[maxNestedWrites];
int writeDepth = 0;

class WriteGuard {
public:
    explicit WriteGuard(const void* variable)
    {
        if (writeDepth >= maxNestedWrites)
            return;
        // The same variable may stand on the stack up to maxSameVariableWrites times, so an
        // observer can still correct its own variable a limited number of times before it is
        // refused.
        int same = 0;
        for (int i = 0; i < writeDepth; ++i)
            same += writesInProgress[i] == variable;
        if (same >= maxSameVariableWrites)
            return;
        writesInProgress[writeDepth++] = variable;
        m_entered = true;
    }
    ~WriteGuard()
    {
        // A refused guard pushed nothing; taking one off for it would drop the entry of a write
        // still running further out.
        if (m_entered)
            --writeDepth;
    }
    bool entered() const { return m_entered; }

private:
    bool m_entered { false };
};

void logRefusal(const char* name, int value) { ENGINE_LOG(Warning, "Could not set variable %s to %i.", name, value); }
void logRefusal(const char* name, long value) { ENGINE_LOG(Warning, "Could not set variable %s to %li.", name, value); }
void logRefusal(const char* name, long long value)
{
    ENGINE_LOG(Warning, "Could not set variable %s to %lli.", name, value);
}
void logRefusal(const char* name, double value) { ENGINE_LOG(Warning, "Could not set variable %s to %f.", name, value); }
void logRefusal(const char* name, const char* value)
{
    ENGINE_LOG(Warning, "Could not set variable %s to %s.", name, value ? value : "(null)");
}
void logRefusal(const char* name, bool value)
{
    ENGINE_LOG(Warning, "Could not set variable %s to %s.", name, value ? "true" : "false");
}

// float travels as double through the texts, as printf would promote it.
template <typename T>
using TextType = std::conditional_t<std::is_same_v<T, float>, double, T>;

template <typename T>
bool setTraced(VariableBase<T>* variable, T value)
{
    if (!variable) {
        ENGINE_LOG(Error, "Could not set a variable that is not bound.");
        return false;
    }
    // Reports success without writing, so the variable keeps its value and its observers are not
    // notified.
    if (quiet)
        return true;
    const char* name = variable->name();
    if (Trace::instance().isOn(Trace::Variables)) {
        // The trace text is written before the guard is asked, so a write that is then refused
        // still shows up in the trace. Strings longer than 31 characters are cut by snprintf.
        char text[32];
        valueText(text, TextType<T>(value));
        Trace::instance().variable(name, text);
    }
    // Lives until the function returns: notifications that setValue() triggers run while this
    // variable is on the stack, which is how a nested write to it is recognised.
    WriteGuard guard(variable);
    if (!guard.entered()) {
        ENGINE_LOG(Error, "Variable %s is written again inside its own change notification, refused.", name);
        return false;
    }
    const bool accepted = variable->setValue(value);
    if (!accepted)
        logRefusal(name, TextType<T>(value));
    return accepted;
}

} // namespace

void logMessage(LogSeverity level, const char* file, int line, const char* format, ...)
{
    if (quiet)
        return;
    const int index = int(level);
    // A severity outside the table, such as -1 or 5, is logged as DebugLight instead of reading
    // past its ends.
    const LogLevel processLevel = index >= 0 && index < 5 ? processLevels[index] : DebugLight;
    va_list args;
    va_start(args, format);
    logMessageV(logThreshold, processLevel, file, line, format, args);
    va_end(args);
}

uint32_t nowMs()
{
    // A held time wins over a clock set with setClock(), so a frame drawn under HeldClock sees one
    // time throughout.
    if (clockHeld)
        return heldTime;
    if (clockOverride)
        return clockOverride();
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 5 s and 250000000 ns give 5250. The cast keeps the low 32 bits, so the result wraps after
    // about 49.7 days; callers have to compare times by their difference.
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

void setClock(Clock clock) { clockOverride = clock; }

HeldClock::HeldClock(uint32_t at)
    : m_wasHeld(clockHeld)
    , m_previous(heldTime)
{
    // The initialisers above have already copied the outer state, so an inner HeldClock may
    // overwrite it here and hand it back at its end.
    heldTime = at;
    clockHeld = true;
}

HeldClock::~HeldClock()
{
    clockHeld = m_wasHeld;
    heldTime = m_previous;
}

QuietRepaint::QuietRepaint()
    : m_wasActive(quiet)
{
    quiet = true;
}

QuietRepaint::~QuietRepaint() { quiet = m_wasActive; }

bool QuietRepaint::active() { return quiet; }

void valueText(char (&text)[32], int value) { std::snprintf(text, sizeof text, "%i", value); }
void valueText(char (&text)[32], long value) { std::snprintf(text, sizeof text, "%li", value); }
void valueText(char (&text)[32], long long value) { std::snprintf(text, sizeof text, "%lli", value); }
void valueText(char (&text)[32], double value) { std::snprintf(text, sizeof text, "%.3f", value); }
void valueText(char (&text)[32], const char* value) { std::snprintf(text, sizeof text, "%s", value ? value : "(null)"); }
void valueText(char (&text)[32], bool value) { std::snprintf(text, sizeof text, "%s", value ? "true" : "false"); }

bool setVariable(VariableBase<int>* variable, int value) { return setTraced(variable, value); }
bool setVariable(VariableBase<long>* variable, long value) { return setTraced(variable, value); }
bool setVariable(VariableBase<long long>* variable, long long value) { return setTraced(variable, value); }
bool setVariable(VariableBase<float>* variable, float value) { return setTraced(variable, value); }
bool setVariable(VariableBase<double>* variable, double value) { return setTraced(variable, value); }
bool setVariable(VariableBase<const char*>* variable, const char* value) { return setTraced(variable, value); }
bool setVariable(VariableBase<bool>* variable, bool value) { return setTraced(variable, value); }

} // namespace Engine
