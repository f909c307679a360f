#pragma once

// The levels the update engine and its file reader log at, through the library's one sink
// (VLinkLogFunction, installed by the owner; without one both stay silent).

#include "vlinklog.h"

using VLinkUpdateLog = VLinkLogFunction;

namespace vlinkupdatelog {
constexpr unsigned DebugLight = 2;
constexpr unsigned LogLight = 5;
constexpr unsigned Warn = 6;
constexpr unsigned Error = 7;
} // namespace vlinkupdatelog

#define VLINK_UPDATE_LOG(level, ...) VLINK_LOG(m_log, vlinkupdatelog::level, __VA_ARGS__)
