#pragma once
// How long tests about what an upload sends (addresses, frames, faults, signals), not about when, let the
// link wait for a reply's first byte. The link's own 40 ms hold on a serial line; here both sides share a
// machine that may be busy (sanitizers, other builds, two pseudo-terminals at once), which now and then
// holds the simulator or the kernel's delivery of its bytes for tens of milliseconds. Tests about timing
// keep the link's 40 ms and say how late a failing reply was.

#include <chrono>
#include <cstdio>
#include <string>

#include "link/FrameLink.h"
#include "link/Upload.h"

namespace zv::test {

inline constexpr std::chrono::milliseconds PatientFirstByteWait{1000};

// How late the tests' late replies begin: past the link's 40 ms by more than a busy machine holds the
// program up (a reply that came while the link waited for a processor is rightly taken as in time), and
// well before the read of 23 bytes after the search gives up, 480 ms later.
inline constexpr std::chrono::milliseconds LateReplyDelay{250};

// The same for `zvtool send`, through its option for tests.
inline const std::string PatientSendOption = "--first-byte-wait=1000";

// What a failed upload met, for the failure message of a test: "frame 926, status 0x98 (late-reply) after
// 46.2 ms".
inline std::string HowItFailed(const UploadResult& result) {
    static constexpr const char* Faults[] = {"none",        "refused",    "no-reply",    "line-failed",
                                             "short-reply", "late-reply", "bad-checksum"};
    char status[8];
    std::snprintf(status, sizeof status, "0x%02X", result.status);
    return "frame " + std::to_string(result.failedFrame) + ", status " + status + " (" +
           Faults[static_cast<int>(result.fault)] + ") after " +
           std::to_string(std::chrono::duration<double, std::milli>(result.replyTime).count()) + " ms";
}

}  // namespace zv::test
