// What every system shares of the stop handling: the names of the requests, the request a handler
// records, and what a stop puts right before the program ends (remembered actions and temporary files).
// The handlers themselves are in SignalsPosix.cpp and SignalsWin32.cpp.
//
// A place a handler may read goes Free -> Busy (the program fills or changes it, stop signals held back in
// its thread) -> Ready (the handler may act on it) -> Busy -> ... -> Free; a handler that ends the program
// takes a Ready place for good (Done). A handler that finds a place Busy waits: the thread that holds it
// cannot be the handler's own, and it lets go soon.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "platform/Signals.h"
#include "platform/SignalsSystem.h"

namespace zv {
namespace {

enum Place : int { Free, Busy, Ready, Done };

struct Temporary {
    std::atomic<int> state{Free};
    char path[4096] = {};
};
// A build's package and signature, a key pair being made, with room to spare.
std::array<Temporary, 8> temporaries;

struct Undo {
    std::atomic<int> state{Free};
    UndoOnStop::Action action = nullptr;
    void* data = nullptr;
};
// Every port open at once (one per Dorvat) with its lock file, and whatever else a stop must put right.
std::array<Undo, 64> undos;

std::atomic<bool> catching{false};
std::atomic<int> pending{static_cast<int>(StopRequest::None)};
char lastWords[512] = {};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers read these");

// Takes a place from Free for the program; -1 when none is free. Stops are held back by the caller.
template <typename Places>
int TakeFreePlace(Places& places) {
    for (std::size_t i = 0; i < places.size(); ++i) {
        int expected = Free;
        if (places[i].state.compare_exchange_strong(expected, Busy)) return static_cast<int>(i);
    }
    return -1;
}

// Takes a Ready place back for the program. A place a handler has taken stays Done, and the handler ends
// the program in a moment: wait for that.
void Claim(std::atomic<int>& state) noexcept {
    for (;;) {
        int expected = Ready;
        if (state.compare_exchange_weak(expected, Busy)) return;
        PauseBriefly();
    }
}

// For a handler: takes a Ready place for good; false when it is Free or Done already.
bool TakeForGood(std::atomic<int>& state) noexcept {
    for (;;) {
        int seen = state.load();
        if (seen == Free || seen == Done) return false;
        if (seen == Ready && state.compare_exchange_weak(seen, Done)) return true;
        PauseBriefly();  // Busy: another thread is changing it
    }
}

}  // namespace

std::string StopRequestName(StopRequest request) {
    switch (request) {
        case StopRequest::Interrupt:
            return "SIGINT";
        case StopRequest::Terminate:
            return "SIGTERM";
        case StopRequest::HangUp:
            return "SIGHUP";
        case StopRequest::None:
            break;
    }
    return "no signal";
}

bool RecordStopRequest(StopRequest request) noexcept {
    // The first request is recorded; a second one ends the program at once.
    int none = static_cast<int>(StopRequest::None);
    return catching.load() && pending.compare_exchange_strong(none, static_cast<int>(request));
}

void CleanUpNow() noexcept {
    for (Undo& u : undos) {
        if (TakeForGood(u.state)) u.action(u.data);
    }
    for (Temporary& t : temporaries) {
        if (TakeForGood(t.state)) RemoveFileNow(t.path);
    }
    if (catching.load() && lastWords[0] != '\0') SayNow(lastWords);
}

void CleanUpBeforeEnding() {
    CleanUpNow();
}

StopRequests::StopRequests(std::string_view words) {
    const std::size_t n = std::min(words.size(), sizeof lastWords - 1);
    if (n > 0) std::memcpy(lastWords, words.data(), n);
    lastWords[n] = '\0';
    pending.store(static_cast<int>(StopRequest::None));
    catching.store(true);
    HandleStops();
}

StopRequests::~StopRequests() {
    catching.store(false);
}

StopRequest StopRequests::Pending() {
    return static_cast<StopRequest>(pending.load());
}

void CleanUpOnStop() {
    HandleStops();
}

StopsHeldBack::StopsHeldBack() {
    HoldStops();
}

StopsHeldBack::~StopsHeldBack() {
    ReleaseStops();
}

UndoOnStop::UndoOnStop(Action action, void* data) {
    StopsHeldBack held;
    ticket_ = TakeFreePlace(undos);
    if (ticket_ < 0) return;
    Undo& u = undos[static_cast<std::size_t>(ticket_)];
    u.action = action;
    u.data = data;
    u.state.store(Ready);
}

UndoOnStop::~UndoOnStop() {
    if (ticket_ < 0) return;
    Hold hold(*this);
    hold.Forget();
}

UndoOnStop::Hold::Hold(UndoOnStop& undo) : undo_(undo) {
    HoldStops();
    if (undo_.ticket_ >= 0) Claim(undos[static_cast<std::size_t>(undo_.ticket_)].state);
}

UndoOnStop::Hold::~Hold() {
    if (undo_.ticket_ >= 0) {
        Undo& u = undos[static_cast<std::size_t>(undo_.ticket_)];
        if (forget_) {
            u.action = nullptr;
            u.data = nullptr;
            undo_.ticket_ = -1;
        }
        u.state.store(forget_ ? Free : Ready);
    }
    ReleaseStops();
}

void UndoOnStop::Hold::Forget() {
    forget_ = true;
}

int RememberTemporaryFile(const std::string& path) {
    if (path.size() >= sizeof Temporary::path) return -1;
    StopsHeldBack held;
    const int ticket = TakeFreePlace(temporaries);
    if (ticket < 0) return -1;
    Temporary& t = temporaries[static_cast<std::size_t>(ticket)];
    std::memcpy(t.path, path.c_str(), path.size() + 1);
    t.state.store(Ready);
    return ticket;
}

void ForgetTemporaryFile(int ticket) {
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= temporaries.size()) return;
    StopsHeldBack held;
    Temporary& t = temporaries[static_cast<std::size_t>(ticket)];
    Claim(t.state);
    t.path[0] = '\0';
    t.state.store(Free);
}

}  // namespace zv
