#pragma once
// What the shared stop handling (Signals.cpp) and each system's handlers (SignalsPosix.cpp,
// SignalsWin32.cpp) ask of each other. Only platform/ includes this.

#include "platform/Signals.h"

namespace zv {

// The system's file: installs the handlers of Ctrl-C, of a request to terminate and of a hang-up (once is
// enough).
void HandleStops();

// The system's file: stop signals wait in this thread until as many releases as holds (a handler that
// runs in the thread would otherwise find the thread's own place half made and wait for ever).
void HoldStops() noexcept;
void ReleaseStops() noexcept;

// The system's file, each safe inside a handler: remove a file, write a line on standard error, let
// another thread run for a moment.
void RemoveFileNow(const char* path) noexcept;
void SayNow(const char* text) noexcept;
void PauseBriefly() noexcept;

// For the handlers, safe inside one. Records the request while a StopRequests object lives; false when
// the program is to end instead (no object, or a request is already recorded).
bool RecordStopRequest(StopRequest request) noexcept;
// For the handlers, safe inside one, just before the program ends: runs every remembered UndoOnStop
// action, removes every remembered temporary file and, while a StopRequests object lives, says its last
// words. Waits for any hold on another thread to end.
void CleanUpNow() noexcept;

}  // namespace zv
