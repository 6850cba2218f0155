#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/SignalsSystem.h"

namespace zv {
namespace {

constexpr std::initializer_list<int> StopSignals = {SIGINT, SIGTERM, SIGHUP};

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : StopSignals)
        sigaddset(&set, signal);
    return set;
}

StopRequest RequestOf(int signal) {
    switch (signal) {
        case SIGTERM:
            return StopRequest::Terminate;
        case SIGHUP:
            return StopRequest::HangUp;
        default:
            return StopRequest::Interrupt;
    }
}

extern "C" void OnStop(int signal) {
    const int error = errno;
    if (RecordStopRequest(RequestOf(signal))) {
        errno = error;
        return;
    }
    CleanUpNow();
    // End as the signal says, so that the shell sees what ended the program. The signal waits until this
    // handler returns, and the others of the set stay held back meanwhile.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

thread_local int holds = 0;
thread_local sigset_t beforeHold;

}  // namespace

void HandleStops() {
    for (int signal : StopSignals) {
        struct sigaction action {};
        action.sa_handler = OnStop;
        // One handler at a time in a thread: a second signal inside the first handler would wait for the
        // places the first one has taken.
        action.sa_mask = StopSet();
        // Interrupted reads and writes of the terminal and the files go on; the upload looks at the
        // request between two frames.
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
}

void HoldStops() noexcept {
    if (holds++ > 0) return;
    const sigset_t stops = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &stops, &beforeHold);
}

void ReleaseStops() noexcept {
    if (--holds > 0) return;
    ::pthread_sigmask(SIG_SETMASK, &beforeHold, nullptr);
}

void RemoveFileNow(const char* path) noexcept {
    ::unlink(path);
}

void SayNow(const char* text) noexcept {
    for (std::size_t left = std::strlen(text); left > 0;) {
        const ssize_t n = ::write(STDERR_FILENO, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void PauseBriefly() noexcept {
    const timespec moment{0, 1'000'000};
    ::nanosleep(&moment, nullptr);
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace zv
