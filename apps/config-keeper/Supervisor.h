#pragma once

// The outside process that started the settings manager and waits for its word: SIGUSR1 once
// the blocks hold their defaults and the settings, SIGUSR2 when a factory reset is asked for.
// It is the parent; when the parent is a debugger, the process that started the debugger, and
// only if that is the supervisor. Nothing is ever looked up by name across the system.
namespace supervisor {

// Sends the signal to the supervisor and logs where it went, or why it went nowhere.
void tell(int signal);

} // namespace supervisor
