/*
 * Turns a failed request into text. FaultName gives each fault's fixed token, and ReplyFaultText
 * picks one pattern per fault from a FaultWords set and fills it with the values ReplyFaultValues
 * derives from the status byte and the first-byte wait, followed by any values the caller adds.
 * The latency functions decide whether the adapter's latency timer is the likely cause and phrase
 * cause and fix. They give either one English clause for zvtool's line or two lines in a
 * language's words. The status and the system's rules are always tested before a timer counts as
 * the cause.
 */
#include "link/LinkFaultText.h"

#include <algorithm>
#include <cstdio>

#include "platform/TextPattern.h"

namespace zv {
namespace {

// Two uppercase hex digits after "0x", so 3 gives "0x03"; eight chars hold "0xFF" and its
// terminator.
std::string StatusText(std::uint8_t status) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", status);
    return text;
}

// Tenths of a second with a point, whatever the process's locale says.
std::string Seconds(std::chrono::milliseconds wait) {
    // Rounds to the nearest tenth with integers only: 520 ms gives (520 + 50) / 100 = 5 tenths,
    // "0.5"; 1250 ms gives 13, "1.3".
    const auto tenths = (wait.count() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// Faults without a pattern of their own (None, Refused, or a value outside the enum) all take the
// refused pattern.
const std::string& PatternOf(LinkFault fault, const FaultWords& words) {
    switch (fault) {
        case LinkFault::NoReply:
            return words.noReply;
        case LinkFault::LineFailed:
            return words.lineFailed;
        case LinkFault::ShortReply:
            return words.shortReply;
        case LinkFault::LateReply:
            return words.lateReply;
        case LinkFault::BadChecksum:
            return words.badChecksum;
        case LinkFault::None:
        case LinkFault::Refused:
            break;
    }
    return words.refused;
}

}  // namespace

// A value outside the enum is named "none".
std::string_view FaultName(LinkFault fault) {
    switch (fault) {
        case LinkFault::None:
            return "none";
        case LinkFault::Refused:
            return "refused";
        case LinkFault::NoReply:
            return "no-reply";
        case LinkFault::LineFailed:
            return "line-failed";
        case LinkFault::ShortReply:
            return "short-reply";
        case LinkFault::LateReply:
            return "late-reply";
        case LinkFault::BadChecksum:
            return "bad-checksum";
    }
    return "none";
}

// Built once on first use; the returned reference stays valid. The order follows FaultWords'
// fields: refused, noReply, lineFailed, shortReply, lateReply, badChecksum.
const FaultWords& EnglishFaultWords() {
    static const FaultWords words{
        "refused with status %1",
        "no reply within %2 s (status %1)",
        "the line failed: the port hung up or its adapter was pulled out (status %1)",
        "the reply broke off after %5 of its %6 bytes (status %1)",
        "the reply began later than the %4 ms within which it must begin (status %1)",
        "a garbled reply: its %6 bytes do not sum to 0 (status %1)",
    };
    return words;
}

std::vector<std::string> ReplyFaultValues(std::uint8_t status, std::chrono::milliseconds firstByteWait) {
    // With the 40 ms default: 2 * 40 + (23 * 20 - 20) = 520 ms.
    const std::chrono::milliseconds silent = SilentLineWait(firstByteWait);
    // The sync byte and the n bytes after it (StatusShortReplyBase + n); the sync byte alone leaves
    // StatusNoReply.
    const int received = std::max(static_cast<int>(status) - StatusNoReply, 1);
    // The position in this list is the placeholder number. For status 0x83 and a 40 ms wait this
    // gives "0x83", "0.5", "520", "40", "3" (0x83 - 0x80: the sync byte and two more), "24".
    return {StatusText(status),
            Seconds(silent),
            std::to_string(silent.count()),
            std::to_string(firstByteWait.count()),
            std::to_string(received),
            std::to_string(FrameSize)};
}

std::string ReplyFaultText(LinkFault fault, std::uint8_t status, std::chrono::milliseconds firstByteWait,
                           const FaultWords& words, const std::vector<std::string>& more) {
    std::vector<std::string> values = ReplyFaultValues(status, firstByteWait);
    // Appended after the six fixed values, the caller's values become %7, %8 and so on.
    values.insert(values.end(), more.begin(), more.end());
    return FillPlaceholders(PatternOf(fault, words), values);
}

// Only StatusBadChecksum can point at the timer. The timer must exceed the fixed 40 ms first-byte
// wait (41 counts, 40 does not), and a system that opens ports in low-latency mode rules it out.
std::optional<int> LatencyTimerToBlame(int timerMs, std::uint8_t status, const LatencyTimerRules& rules) {
    if (status != StatusBadChecksum || timerMs <= ReplyFirstByteWait.count() || rules.lowLatencyOnOpen)
        return std::nullopt;
    return timerMs;
}

std::optional<int> AdapterLatencyToBlame(const PortSpec& port, std::uint8_t status,
                                         const PortListRoots& roots) {
    const LatencyTimerRules rules = SystemLatencyTimerRules();
    // The system is asked only where the status could point at the timer.
    if (!LatencyTimerToBlame(ReplyFirstByteWait.count() + 1, status, rules)) return std::nullopt;
    // A reading without a value blames nothing, and neither does the status or system test above.
    const LatencyTimer timer = ReadLatencyTimer(port.device, roots);
    return timer.milliseconds ? LatencyTimerToBlame(*timer.milliseconds, status, rules) : std::nullopt;
}

std::string LatencyFixAdvice(std::string_view portName, const LatencyTimerRules& rules) {
    // For example "set it to 1 ms with "zvtool port-latency <port> 1" as " followed by the rules'
    // whoMayChange text.
    std::string text = "set it to 1 ms with \"zvtool port-latency " + std::string(portName) + " 1\" as " +
                       std::string(rules.whoMayChange);
    if (rules.takenOnReplug) text += ", then unplug the adapter and plug it in again";
    return text;
}

std::string LatencyCauseText(std::string_view portName, int timerMs, std::uint8_t status,
                             const LatencyTimerRules& rules) {
    // Empty when the timer is not to blame, so a caller can append the result to its line
    // unconditionally.
    if (!LatencyTimerToBlame(timerMs, status, rules)) return {};
    return FillPlaceholders(
               "; likely cause: the USB adapter holds each reply up to its latency timer of %2 ms, longer "
               "than the %3 ms within which a reply must begin; ",
               {std::string(portName), std::to_string(timerMs), std::to_string(ReplyFirstByteWait.count())}) +
           LatencyFixAdvice(portName, rules);
}

std::string AdapterLatencyCause(const PortSpec& port, std::uint8_t status, const PortListRoots& roots) {
    const auto timer = AdapterLatencyToBlame(port, status, roots);
    // The rules are asked for again here so that the text matches the decision just made.
    return timer ? LatencyCauseText(port.name, *timer, status, SystemLatencyTimerRules()) : std::string();
}

std::vector<std::string> LatencyCauseLines(std::string_view portName, int timerMs, std::uint8_t status,
                                           const LatencyTimerRules& rules, const LatencyWords& words) {
    if (!LatencyTimerToBlame(timerMs, status, rules)) return {};
    const std::string port(portName);
    // The first line takes port, timer and wait; the second is the replug variant of the fix where
    // the driver needs the adapter plugged in again.
    return {FillPlaceholders(words.cause,
                             {port, std::to_string(timerMs), std::to_string(ReplyFirstByteWait.count())}),
            FillPlaceholders(rules.takenOnReplug ? words.fixOnReplug : words.fix, {port})};
}

}  // namespace zv
