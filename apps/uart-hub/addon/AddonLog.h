#pragma once

// The one log entry of the add-on layer. Its levels are its own four steps (0 failure,
// 1 warning, 2 notice, 3 trace), handed to the installed sink unchanged as a LogLevel value.

#include "Log.h"

#include <functional>
#include <string>

using AddonLogSink = std::function<void(LogLevel, const std::string&)>;

// Replaces the process-wide sink; an empty one switches the layer's logging off.
void addon_lib_set_log_sink(AddonLogSink sink);

// Nothing is formatted while no sink is installed; an empty text reaches no sink.
void addon_lib_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
