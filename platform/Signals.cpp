// What every system shares of the stop handling: the names of the requests, the request a handler
// records, and the temporary files a stop removes. The handlers themselves are in SignalsPosix.cpp and
// SignalsWin32.cpp.

#include <array>
#include <atomic>
#include <cstring>

#include "platform/Signals.h"
#include "platform/SignalsSystem.h"

namespace zv {
namespace {

// Paths a handler may read at any moment: a place is Free, Busy while the program fills or clears it,
// or Ready for the handler.
enum Place : int { Free, Busy, Ready };
constexpr std::size_t TemporaryPlaces = 4;
constexpr std::size_t LongestPath = 4096;
struct Temporary {
    std::atomic<int> state{Free};
    char path[LongestPath] = {};
};
std::array<Temporary, TemporaryPlaces> temporaries;

std::atomic<bool> catching{false};
std::atomic<int> pending{static_cast<int>(StopRequest::None)};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "signal handlers read these");

}  // namespace

std::string StopRequestName(StopRequest request) {
    switch (request) {
        case StopRequest::Interrupt:
            return "SIGINT";
        case StopRequest::Terminate:
            return "SIGTERM";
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

void RemoveTemporaryFilesNow(void (*remove)(const char* path) noexcept) noexcept {
    for (Temporary& t : temporaries) {
        if (t.state.load() == Ready) remove(t.path);
    }
}

StopRequests::StopRequests() {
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

void RemoveTemporaryFilesOnStop() {
    HandleStops();
}

int RememberTemporaryFile(const std::string& path) {
    if (path.size() >= LongestPath) return -1;
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        int expected = Free;
        if (!temporaries[i].state.compare_exchange_strong(expected, Busy)) continue;
        std::memcpy(temporaries[i].path, path.c_str(), path.size() + 1);
        temporaries[i].state.store(Ready);
        return static_cast<int>(i);
    }
    return -1;
}

void ForgetTemporaryFile(int ticket) {
    if (ticket < 0 || static_cast<std::size_t>(ticket) >= temporaries.size()) return;
    Temporary& t = temporaries[static_cast<std::size_t>(ticket)];
    t.state.store(Busy);
    t.path[0] = '\0';
    t.state.store(Free);
}

}  // namespace zv
