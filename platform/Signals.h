#pragma once
// What the command line does about a closed output, Ctrl-C and a request to terminate. SignalsPosix.cpp
// holds the signal handlers; another system gets a file of its own beside it (console control events).

#include <string>

namespace zv {

enum class StopRequest {
    None,
    Interrupt,  // Ctrl-C (SIGINT)
    Terminate,  // SIGTERM
};

// "SIGINT", "SIGTERM".
std::string StopRequestName(StopRequest request);

// A write to an output that nobody reads any more (a closed pipe) fails instead of ending the program, so
// that an upload under way is never cut off by its own progress lines.
void IgnoreBrokenPipe();

// From now on Ctrl-C and SIGTERM still end the program as they always did, but first remove the temporary
// files of the replacement files that are open, so that an interrupted build leaves no fragment behind.
void RemoveTemporaryFilesOnStop();

// While an object lives, Ctrl-C and SIGTERM end nothing: they are recorded for a long operation to see
// (an upload stops after the frame in flight and closes its port properly). Afterwards they end the
// program again. One at a time.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The first request since the object was made, or None.
    static StopRequest Pending();
};

// The registry behind RemoveTemporaryFilesOnStop, for the replacement file: a path that a stop removes
// until it is taken back. Returns a ticket for Forget, or -1 when all places are taken.
int RememberTemporaryFile(const std::string& path);
void ForgetTemporaryFile(int ticket);

}  // namespace zv
