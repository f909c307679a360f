#pragma once

// The log sink of the update engine and its file reader: printf-style, with a LogLevel number
// (0 DebugAll .. 7 Error); the owner installs it, without one both stay silent.

using VLinkUpdateLog = int (*)(unsigned level, const char* file, int line, const char* format, ...);

namespace vlinkupdatelog {
constexpr unsigned DebugLight = 2;
constexpr unsigned LogLight = 5;
constexpr unsigned Warn = 6;
constexpr unsigned Error = 7;
} // namespace vlinkupdatelog

#define VLINK_UPDATE_LOG(level, ...) (m_log ? m_log(vlinkupdatelog::level, __FILE__, __LINE__, __VA_ARGS__) : 0)
