#pragma once
// What the shared stop handling (Signals.cpp) and each system's handlers (SignalsPosix.cpp,
// SignalsWin32.cpp) ask of each other. Only platform/ includes this.

#include "platform/Signals.h"

namespace zv {

// The system's file: installs the handlers of Ctrl-C and of a request to terminate (once is enough).
void HandleStops();

// For the handlers, safe inside one. Records the request while a StopRequests object lives; false when
// the program is to end instead (no object, or a request is already recorded).
bool RecordStopRequest(StopRequest request) noexcept;
// Calls `remove` on the path of every temporary file that is still remembered.
void RemoveTemporaryFilesNow(void (*remove)(const char* path) noexcept) noexcept;

}  // namespace zv
