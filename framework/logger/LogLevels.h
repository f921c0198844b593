#pragma once
// The trace levels the components write their lines at (a line is written when
// its level is at least the logger's).

namespace basalt::logger::levels {

inline constexpr int LOG_TRACE = 2;
inline constexpr int LOG_DEBUG = 3;
inline constexpr int LOG_INFO = 4;
inline constexpr int LOG_WARN = 5;
inline constexpr int LOG_ERROR = 6;
inline constexpr int LOG_FATAL = 7;

} // namespace basalt::logger::levels
