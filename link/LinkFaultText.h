#pragma once
// What became of a failed request, in words: one place for zvtool send's English line and the desktop
// program's box in the chosen language. The facts (which fault, the status, the waits, the bytes that
// came, whether the adapter's latency timer is to blame) are taken here; the words are English for the
// command line, or the language's texts that the caller passes in.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/FrameLink.h"
#include "platform/PortList.h"
#include "platform/SerialPort.h"

namespace zv {

// The fault as --json names it: "no-reply", "line-failed", "short-reply", "late-reply", "bad-checksum",
// "refused".
std::string_view FaultName(LinkFault fault);

// One pattern for each fault (platform/TextPattern.h), taking the values of ReplyFaultValues: %1 the
// status ("0x80"), %2 how long a silent line is waited for in seconds ("0.5"), %3 the same in ms ("520"),
// %4 the wait for a reply's first byte in ms ("40"), %5 how many bytes of a reply that broke off came,
// %6 the bytes of a whole reply (24), and from %7 on what the caller adds (where the request was).
struct FaultWords {
    std::string refused;  // a well-formed reply with a nonzero status: the Dorvat's own refusal
    std::string noReply;
    std::string lineFailed;
    std::string shortReply;
    std::string lateReply;
    std::string badChecksum;
};

// zvtool's words: "refused with status 0x03", "no reply within 0.5 s (status 0x80)".
const FaultWords& EnglishFaultWords();

// The values the patterns take (%1 to %6), for a link that waits `firstByteWait` for a reply's first byte.
std::vector<std::string> ReplyFaultValues(std::uint8_t status, std::chrono::milliseconds firstByteWait);

// What became of a request, in `words`, with `more` as %7 on.
std::string ReplyFaultText(LinkFault fault, std::uint8_t status,
                           std::chrono::milliseconds firstByteWait = ReplyFirstByteWait,
                           const FaultWords& words = EnglishFaultWords(),
                           const std::vector<std::string>& more = {});

// The adapter's latency timer as the likely cause of a failed reply: a timer longer than the wait for a
// reply's first byte makes every reply miss it (StatusBadChecksum: a late or a garbled reply). Its
// length in ms, or nothing where the status, the timer or the system (one that opens ports in
// low-latency mode) do not point at it.
std::optional<int> LatencyTimerToBlame(int timerMs, std::uint8_t status, const LatencyTimerRules& rules);
// The same for the port's timer as the system tells it now.
std::optional<int> AdapterLatencyToBlame(const PortSpec& port, std::uint8_t status,
                                         const PortListRoots& roots = {});

// The sentence that tells how to set the port's timer to 1 ms on this system.
std::string LatencyFixAdvice(std::string_view portName, const LatencyTimerRules& rules);

// The cause beside zvtool's line of a failed reply, starting "; likely cause: ", with the fix; empty when
// the timer is not to blame.
std::string LatencyCauseText(std::string_view portName, int timerMs, std::uint8_t status,
                             const LatencyTimerRules& rules);
// LatencyCauseText for the port's timer as the system tells it now.
std::string AdapterLatencyCause(const PortSpec& port, std::uint8_t status, const PortListRoots& roots = {});

// The cause and the fix in a language's words, two lines (none when the timer is not to blame): `cause`
// takes %1 the port, %2 its timer and %3 the wait for a reply's first byte in ms; `fix`, or `fixOnReplug`
// on a system whose driver takes a new value only once the adapter is plugged in again, takes %1 the port.
struct LatencyWords {
    std::string cause;
    std::string fix;
    std::string fixOnReplug;
};
std::vector<std::string> LatencyCauseLines(std::string_view portName, int timerMs, std::uint8_t status,
                                           const LatencyTimerRules& rules, const LatencyWords& words);

}  // namespace zv
