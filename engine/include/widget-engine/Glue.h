#pragma once

// What binds the engine to its process: the log with the engine's own levels, the millisecond
// clock and the one way engine code writes a GUI variable.

#include <cstdint>

#include "widget-engine/Variables.h"

namespace Engine {

// The engine's log severities (a name apart from the Level widget's); the process log receives
// them as Error, Warn, LogLight, DebugLight, LogLight.
enum class LogSeverity : int { Error = 0, Warning = 1, Info = 2, Debug = 3, Trace = 4 };

void logMessage(LogSeverity level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Milliseconds of the monotonic clock; differences are taken modulo 2^32.
uint32_t nowMs();

// Replaces the clock behind nowMs (tests drive swipes and timers with it); null restores the
// steady clock.
using Clock = uint32_t (*)();
void setClock(Clock clock);

// nowMs stands at one instant for the scope: every widget of a frame (and the repaint that
// checks the frame) draws at the same time.
class HeldClock {
public:
    explicit HeldClock(uint32_t at);
    ~HeldClock();
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

private:
    bool m_wasHeld;
    uint32_t m_previous;
};

// For the scope of a repaint that checks a frame, which must leave no trace outside its own
// painter: variable writes are accepted without writing, and the engine's posted events, log
// lines and trace lines are dropped.
class QuietRepaint {
public:
    QuietRepaint();
    ~QuietRepaint();
    QuietRepaint(const QuietRepaint&) = delete;
    QuietRepaint& operator=(const QuietRepaint&) = delete;
    static bool active();

private:
    bool m_wasActive;
};

// Traces the write, sets the variable and logs a refusal; false when the variable refused the
// value, is null, or is already being written too deep inside its own change notification.
bool setVariable(VariableBase<int>* variable, int value);
bool setVariable(VariableBase<long>* variable, long value);
bool setVariable(VariableBase<long long>* variable, long long value);
bool setVariable(VariableBase<float>* variable, float value);
bool setVariable(VariableBase<double>* variable, double value);
bool setVariable(VariableBase<const char*>* variable, const char* value);
bool setVariable(VariableBase<bool>* variable, bool value);

// The texts of values in trace lines: "%i", "%.3f", the text itself, "true" or "false".
void valueText(char (&text)[32], int value);
void valueText(char (&text)[32], long value);
void valueText(char (&text)[32], long long value);
void valueText(char (&text)[32], double value);
void valueText(char (&text)[32], const char* value);
void valueText(char (&text)[32], bool value);

// How often one variable may be written again from inside its own notification before the
// write is refused, and how deep nested writes of any variables may go.
inline constexpr int maxSameVariableWrites = 4;
inline constexpr int maxNestedWrites = 64;

} // namespace Engine

#define ENGINE_LOG(level, ...) ::Engine::logMessage(::Engine::LogSeverity::level, __FILE__, __LINE__, __VA_ARGS__)
