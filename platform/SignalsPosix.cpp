#include <signal.h>
#include <unistd.h>

#include "platform/SignalsSystem.h"

namespace zv {
namespace {

void Unlink(const char* path) noexcept {
    ::unlink(path);  // async-signal-safe
}

extern "C" void OnStop(int signal) {
    if (RecordStopRequest(signal == SIGTERM ? StopRequest::Terminate : StopRequest::Interrupt)) return;
    RemoveTemporaryFilesNow(Unlink);
    // End as the signal says, so that the shell sees what ended the program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

}  // namespace

void HandleStops() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        action.sa_handler = OnStop;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes of the terminal and the files go on; the upload looks at the
        // request between two frames.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace zv
