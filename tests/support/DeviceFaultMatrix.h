#pragma once
// The device fault matrix: every way the Dorvat, the cable or the port lets an upload down, one row each,
// with what happens on the wire and one column for each face that runs an upload (zvtool send, the
// window). The command line's and the window's tests both go through all of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/DorvatSim.h"
#include "tests/support/PatientWait.h"

namespace zv::test {

enum class UploadEnd {
    Sent,      // every frame went out
    NoDevice,  // the presence end frame got no good answer
    Refused,   // a later request got none
};

// What the window shows at the end: no box, the fixed "Dorvat neodpoveda!!!" box or the language's box
// of a refused request. With a box of a refused request the labels keep the title of the slot being
// sent; otherwise they end empty.
enum class WindowBox { None, NoDevice, Refused };

struct DeviceFaultRow {
    std::string name;
    DorvatSimOptions options;
    // On the wire: the requests the Dorvat received (the failing one included), the one it refused and
    // did not store, the request whose reply ended the upload and the status the link read for it.
    std::uint32_t received;
    std::uint32_t refusedFrame;
    UploadEnd end;
    std::uint32_t failingFrame;
    std::uint8_t status;
    // The faces.
    int zvtoolExit;
    WindowBox window;
    // What zvtool says after naming the request ("Dorvat neodpoveda!!!" or "frame N to ADDRESS (slot k)").
    std::string zvtoolReason;
    // What the window's box says below its text in Slovak after naming the request ("Prvý koncový
    // rámec" or "Rámec N (slot k)") and a colon.
    std::string windowReason;
    // The row is about when replies come, or nothing in it has to come in time: the link keeps its own
    // 40 ms. Otherwise the faces wait PatientFirstByteWait for each reply's first byte.
    bool linksOwnWait = false;
};

// The rows for a package of `frames` frames whose frame 2 belongs to a valid slot and whose frame `middle`
// is the header request of an empty slot behind a valid one.
inline std::vector<DeviceFaultRow> DeviceFaultRows(std::uint32_t frames, std::uint32_t middle) {
    using namespace std::chrono_literals;
    const auto sim = [](const std::function<void(DorvatSimOptions&)>& set) {
        DorvatSimOptions options;
        set(options);
        return options;
    };
    const auto sent = [&](std::string name, DorvatSimOptions options, std::uint32_t refused = 0) {
        return DeviceFaultRow{std::move(name),
                              std::move(options),
                              frames,
                              refused,
                              UploadEnd::Sent,
                              0,
                              0,
                              0,
                              WindowBox::None,
                              {},
                              {}};
    };
    const auto noDevice = [](std::string name, DorvatSimOptions options, std::uint32_t received,
                             std::uint32_t refused, std::uint8_t status, std::string reason,
                             std::string windowReason) {
        return DeviceFaultRow{std::move(name),
                              std::move(options),
                              received,
                              refused,
                              UploadEnd::NoDevice,
                              1,
                              status,
                              4,
                              WindowBox::NoDevice,
                              std::move(reason),
                              std::move(windowReason)};
    };
    const auto refused = [](std::string name, DorvatSimOptions options, std::uint32_t received,
                            std::uint32_t refusedFrame, std::uint32_t failing, std::uint8_t status,
                            std::string reason, std::string windowReason) {
        return DeviceFaultRow{std::move(name),
                              std::move(options),
                              received,
                              refusedFrame,
                              UploadEnd::Refused,
                              failing,
                              status,
                              5,
                              WindowBox::Refused,
                              std::move(reason),
                              std::move(windowReason)};
    };
    // Of a link that waits patiently: its first-byte wait twice and 440 ms besides.
    const std::string NoReply = "no reply within 0.5 s (status 0x80)";
    const std::string NoReplyPatient = "no reply within 2.4 s (status 0x80)";
    const std::string Late =
        ": the reply began later than the 40 ms within which it must begin (status 0x98)";
    // Rows whose link keeps its own 40 ms.
    const auto own = [](DeviceFaultRow row) {
        row.linksOwnWait = true;
        return row;
    };
    static_assert(SilentLineWait(PatientFirstByteWait) == std::chrono::milliseconds(2440));
    const std::string LineFailed =
        "the line failed: the port hung up or its adapter was pulled out (status 0x80)";
    // The same in the window's box, in Slovak.
    const std::string NoReplyBox = "žiadna odpoveď do 520 ms (stav 0x80).";
    const std::string NoReplyPatientBox = "žiadna odpoveď do 2440 ms (stav 0x80).";
    const std::string LateBox = "odpoveď začala neskôr ako po 40 ms (stav 0x98).";
    const std::string LineFailedBox = "linka zlyhala, port alebo jeho adaptér zmizol (stav 0x80).";
    const auto refusedBox = [](const char* status) {
        return std::string("Dorvat ho odmietol so stavom ") + status + ".";
    };
    return {
        own(noDevice("no reply at all", sim([](auto& o) { o.noReplyFrom = 1; }), 1, 0, 0x80, ": " + NoReply,
                     NoReplyBox)),
        refused("no reply from a middle request on", sim([&](auto& o) { o.noReplyFrom = middle; }), middle, 0,
                middle, 0x80, ": " + NoReplyPatient, NoReplyPatientBox),
        // Nobody examines the final end frame's reply.
        sent("no reply to the final end frame", sim([&](auto& o) { o.noReplyFrom = frames; })),
        noDevice("the presence end frame refused", sim([](auto& o) { o.refuseFrame = 1; }), 1, 1, 0x03,
                 ": the end frame was refused with status 0x03", refusedBox("0x03")),
        refused("the first write request refused", sim([](auto& o) { o.refuseFrame = 2; }), 2, 2, 2, 0x03,
                " refused with status 0x03", refusedBox("0x03")),
        refused("a middle request refused", sim([&](auto& o) {
                    o.refuseFrame = middle;
                    o.refuseStatus = 0x07;
                }),
                middle, middle, middle, 0x07, " refused with status 0x07", refusedBox("0x07")),
        refused("the last write request refused", sim([&](auto& o) { o.refuseFrame = frames - 1; }),
                frames - 1, frames - 1, frames - 1, 0x03, " refused with status 0x03", refusedBox("0x03")),
        sent("the final end frame refused", sim([&](auto& o) { o.refuseFrame = frames; }), frames),
        refused("a bad checksum", sim([&](auto& o) { o.badChecksumFrame = middle; }), middle, 0, middle, 0x98,
                ": a garbled reply: its 24 bytes do not sum to 0 (status 0x98)",
                "skomolená odpoveď, súčet jej 24 bajtov nie je 0 (stav 0x98)."),
        refused("a short reply", sim([&](auto& o) { o.shortReplyFrame = middle; }), middle, 0, middle, 0x86,
                ": the reply broke off after 6 of its 24 bytes (status 0x86)",
                "odpoveď sa prerušila po 6 z 24 bajtov (stav 0x86)."),
        refused("the sync byte alone", sim([&](auto& o) {
                    o.shortReplyFrame = middle;
                    o.shortReplyCount = 1;
                }),
                middle, 0, middle, 0x80, ": the reply broke off after 1 of its 24 bytes (status 0x80)",
                "odpoveď sa prerušila po 1 z 24 bajtov (stav 0x80)."),
        sent("garbage before the first reply", sim([](auto& o) { o.garbageFrame = 1; })),
        sent("garbage before the first write's reply", sim([](auto& o) { o.garbageFrame = 2; })),
        sent("much garbage before a middle reply", sim([&](auto& o) {
                 o.garbageFrame = middle;
                 o.garbageCount = SimMaxGarbage;
             })),
        sent("garbage before the last write's reply", sim([&](auto& o) { o.garbageFrame = frames - 1; })),
        sent("garbage before the final end frame's reply", sim([&](auto& o) { o.garbageFrame = frames; })),
        // A reply's first byte must come within 40 ms of the request; a delay nearer that limit would fail
        // whenever a loaded machine is slow to schedule the simulator.
        own(sent("a slow device, replies 10 ms late", sim([](auto& o) { o.delay = 10ms; }))),
        // The search for the first byte gives up after 40 ms; what comes after it is a late reply.
        own(noDevice("replies 400 ms late", sim([](auto& o) { o.delay = 400ms; }), 1, 0, 0x98, Late,
                     LateBox)),
        // Read one byte late, a reply whose checksum byte is 0 sums to 0 and carries the device address
        // where the status belongs: late all the same, never a refusal with status 0x01.
        own(noDevice("the presence end frame's reply 250 ms late, checksum byte 0", sim([](auto& o) {
                         o.lateFrame = 1;
                         o.lateBy = LateReplyDelay;
                         o.replyChecksum = 0;
                     }),
                     1, 0, 0x98, Late, LateBox)),
        own(noDevice("the presence end frame's reply 250 ms late, its own checksum byte", sim([](auto& o) {
                         o.lateFrame = 1;
                         o.lateBy = LateReplyDelay;
                     }),
                     1, 0, 0x98, Late, LateBox)),
        own(refused("a write request's reply 250 ms late, checksum byte 0", sim([](auto& o) {
                        o.lateFrame = 2;
                        o.lateBy = LateReplyDelay;
                        o.replyChecksum = 0;
                    }),
                    2, 0, 2, 0x98, Late, LateBox)),
        own(refused("a write request's reply 250 ms late, its own checksum byte", sim([](auto& o) {
                        o.lateFrame = 2;
                        o.lateBy = LateReplyDelay;
                    }),
                    2, 0, 2, 0x98, Late, LateBox)),
        refused("the Dorvat hangs up after the presence end frame", sim([](auto& o) { o.hangUpAfter = 1; }),
                1, 0, 2, 0x80, ": " + LineFailed, LineFailedBox),
        refused("the Dorvat hangs up in the middle", sim([&](auto& o) { o.hangUpAfter = middle; }), middle, 0,
                middle + 1, 0x80, ": " + LineFailed, LineFailedBox),
        // The requests carry the program's device address; a Dorvat set to another hears none of them.
        own(noDevice("a Dorvat at another address", sim([](auto& o) { o.deviceAddress = 2; }), 0, 0, 0x80,
                     ": " + NoReply, NoReplyBox)),
    };
}

}  // namespace zv::test
