#pragma once
// zvtool, the command line front end. Exit codes: 0 success, 1 a failed operation, 2 a usage error,
// 3 a package file that was rejected, 7 the output was lost (send has its own besides, cli/Send.h).

#include <cstdint>
#include <ostream>

namespace zv {

inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;
inline constexpr int ExitUsage = 2;
inline constexpr int ExitRejected = 3;
inline constexpr int ExitOutputLost = 7;  // standard output closed or full before everything was written

int RunZvtool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zv
