// What became of a failed request, in words: zvtool's English and a language's, from the same facts.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/LinkFaultText.h"

namespace zv {
namespace {

using namespace std::chrono_literals;

// A language's words as the window passes them, %7 naming the request.
const FaultWords Slovak{
    "%7: Dorvat ho odmietol so stavom %1.",
    "%7: žiadna odpoveď do %3 ms (stav %1).",
    "%7: linka zlyhala, port alebo jeho adaptér zmizol (stav %1).",
    "%7: odpoveď sa prerušila po %5 z %6 bajtov (stav %1).",
    "%7: odpoveď začala neskôr ako po %4 ms (stav %1).",
    "%7: skomolená odpoveď, súčet jej %6 bajtov nie je 0 (stav %1).",
};

// Each fault has its own words, and the numbers in both languages are the same facts: the status, the
// waits of the link that sent the request, the bytes that came.
TEST(LinkFaultText, SaysWhatHappenedInEitherLanguageFromTheSameFacts) {
    struct Case {
        LinkFault fault;
        std::uint8_t status;
        std::chrono::milliseconds firstByteWait;
        std::string english, slovak;
    };
    const std::vector<Case> cases = {
        {LinkFault::Refused, 0x03, 40ms, "refused with status 0x03",
         "Rámec 9 (slot 2): Dorvat ho odmietol so stavom 0x03."},
        {LinkFault::NoReply, StatusNoReply, 40ms, "no reply within 0.5 s (status 0x80)",
         "Rámec 9 (slot 2): žiadna odpoveď do 520 ms (stav 0x80)."},
        // A link that waits longer for a reply's first byte waits longer on silence too.
        {LinkFault::NoReply, StatusNoReply, 1000ms, "no reply within 2.4 s (status 0x80)",
         "Rámec 9 (slot 2): žiadna odpoveď do 2440 ms (stav 0x80)."},
        {LinkFault::LineFailed, StatusNoReply, 40ms,
         "the line failed: the port hung up or its adapter was pulled out (status 0x80)",
         "Rámec 9 (slot 2): linka zlyhala, port alebo jeho adaptér zmizol (stav 0x80)."},
        {LinkFault::ShortReply, StatusShortReplyBase + 5, 40ms,
         "the reply broke off after 6 of its 24 bytes (status 0x86)",
         "Rámec 9 (slot 2): odpoveď sa prerušila po 6 z 24 bajtov (stav 0x86)."},
        // The sync byte alone leaves the status of silence.
        {LinkFault::ShortReply, StatusNoReply, 40ms,
         "the reply broke off after 1 of its 24 bytes (status 0x80)",
         "Rámec 9 (slot 2): odpoveď sa prerušila po 1 z 24 bajtov (stav 0x80)."},
        {LinkFault::LateReply, StatusBadChecksum, 40ms,
         "the reply began later than the 40 ms within which it must begin (status 0x98)",
         "Rámec 9 (slot 2): odpoveď začala neskôr ako po 40 ms (stav 0x98)."},
        {LinkFault::BadChecksum, StatusBadChecksum, 40ms,
         "a garbled reply: its 24 bytes do not sum to 0 (status 0x98)",
         "Rámec 9 (slot 2): skomolená odpoveď, súčet jej 24 bajtov nie je 0 (stav 0x98)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(FaultName(c.fault)) + " " + std::to_string(c.status));
        EXPECT_EQ(ReplyFaultText(c.fault, c.status, c.firstByteWait), c.english);
        EXPECT_EQ(ReplyFaultText(c.fault, c.status, c.firstByteWait, Slovak, {"Rámec 9 (slot 2)"}), c.slovak);
    }
}

// Where the adapter's latency timer makes every reply begin too late, both say so with the fix for the
// system; nowhere else.
TEST(LinkFaultText, BlamesTheAdaptersLatencyTimerOnlyWhereItHoldsRepliesPastTheWait) {
    const LatencyTimerRules windows{"an administrator", "run it as such", true, false};
    const LatencyTimerRules atOnce{"root", "run it with sudo", false, false};
    const LatencyTimerRules lowLatencyOnOpen{"root", "run it with sudo", false, true};
    const LatencyWords words{"Časovač oneskorenia USB adaptéra %1 je %2 ms, dlhší ako %3 ms.",
                             "Nastavte ho na 1 ms ako root: zvtool port-latency %1 1",
                             "Ako správca: zvtool port-latency %1 1, potom adaptér znova zapojte."};
    struct Case {
        const char* name;
        int timer;
        std::uint8_t status;
        const LatencyTimerRules& rules;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"a reply that began too late, on Windows",
         64,
         StatusBadChecksum,
         windows,
         {"Časovač oneskorenia USB adaptéra COM7 je 64 ms, dlhší ako 40 ms.",
          "Ako správca: zvtool port-latency COM7 1, potom adaptér znova zapojte."}},
        {"a driver that takes a new timer at once",
         64,
         StatusBadChecksum,
         atOnce,
         {"Časovač oneskorenia USB adaptéra COM7 je 64 ms, dlhší ako 40 ms.",
          "Nastavte ho na 1 ms ako root: zvtool port-latency COM7 1"}},
        {"a timer the wait covers", 40, StatusBadChecksum, windows, {}},
        {"no reply at all", 64, StatusNoReply, windows, {}},
        {"a short reply", 64, StatusShortReplyBase + 5, windows, {}},
        {"a system that opens ports in low-latency mode", 64, StatusBadChecksum, lowLatencyOnOpen, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LatencyCauseLines("COM7", c.timer, c.status, c.rules, words), c.lines);
        // zvtool names the cause exactly where the box does.
        EXPECT_EQ(LatencyCauseText("COM7", c.timer, c.status, c.rules).empty(), c.lines.empty());
    }
}

}  // namespace
}  // namespace zv
