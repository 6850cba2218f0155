#pragma once
// What the programs do about a closed output, Ctrl-C, a request to terminate and a terminal that hangs up.
// SignalsPosix.cpp holds the signal handlers, SignalsWin32.cpp the console control handler; Signals.cpp
// what both share.
//
// Whatever ends the program on such a signal first puts right what is remembered here: every open port is
// put back as it was found and its lock file removed (the ports do this themselves), and every temporary
// file is removed. Another temporary file takes part in one of two ways:
// - RememberTemporaryFile(path) while StopsHeldBack lives, then create the file (ForgetTemporaryFile once
//   it is renamed or removed); or
// - an UndoOnStop with an action of its own, for anything else a stop must put right.

#include <string>
#include <string_view>

namespace zv {

enum class StopRequest {
    None,
    Interrupt,  // Ctrl-C (SIGINT)
    Terminate,  // SIGTERM
    HangUp,     // the terminal went away (SIGHUP): treated as a request to terminate
};

// "SIGINT", "SIGTERM", "SIGHUP".
std::string StopRequestName(StopRequest request);

// A write to an output that nobody reads any more (a closed pipe) fails instead of ending the program, so
// that an upload under way is never cut off by its own progress lines.
void IgnoreBrokenPipe();

// From now on Ctrl-C, SIGTERM and SIGHUP still end the program as they always did, but first put back the
// ports that are open, remove their lock files and remove the temporary files, so that an interrupted
// build leaves no fragment behind and a killed program no port raw and locked.
void CleanUpOnStop();

// While an object lives, Ctrl-C, SIGTERM and SIGHUP end nothing: they are recorded for a long operation to
// see (an upload stops after the frame in flight and closes its port properly). A second one ends the
// program at once, after putting right what CleanUpOnStop puts right and writing `lastWords` (a line)
// on standard error. Afterwards they end the program again. One at a time.
class StopRequests {
public:
    explicit StopRequests(std::string_view lastWords = {});
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // The first request since the object was made, or None.
    static StopRequest Pending();
};

// Something a signal that ends the program must put right first. `action` runs inside a signal handler
// (or the system's console handler thread): only async-signal-safe calls, and on nothing but `data`. The
// action runs at most once; the object forgets it when it is destroyed.
class UndoOnStop {
public:
    using Action = void (*)(void* data) noexcept;

    UndoOnStop(Action action, void* data);
    ~UndoOnStop();
    UndoOnStop(const UndoOnStop&) = delete;
    UndoOnStop& operator=(const UndoOnStop&) = delete;

    // False when every place was taken: then a stop does nothing for it.
    bool Remembered() const { return ticket_ >= 0; }

    // While a Hold lives, the data may change or be put right and closed: a stop signal waits in this
    // thread, and a handler on another thread waits until the hold ends. Keep it short.
    class Hold {
    public:
        explicit Hold(UndoOnStop& undo);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        // The thing is put right and gone: a stop leaves it alone from the end of the hold on.
        void Forget();

    private:
        UndoOnStop& undo_;
        bool forget_ = false;
    };

private:
    int ticket_ = -1;
};

// While an object lives, a stop signal waits in this thread: a file created and remembered inside is
// never left behind by a stop that comes in between. Nests.
class StopsHeldBack {
public:
    StopsHeldBack();
    ~StopsHeldBack();
    StopsHeldBack(const StopsHeldBack&) = delete;
    StopsHeldBack& operator=(const StopsHeldBack&) = delete;
};

// A temporary file that a stop removes until it is taken back: the replacement file's, or any other.
// Returns a ticket for Forget, or -1 when all places are taken.
int RememberTemporaryFile(const std::string& path);
void ForgetTemporaryFile(int ticket);

// Puts right now what a stop would, for a program about to end without its destructors (std::_Exit).
// Nothing remembered may be used afterwards.
void CleanUpBeforeEnding();

}  // namespace zv
