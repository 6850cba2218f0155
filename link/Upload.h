#pragma once
// The upload: every valid slot's program words, data bytes and configuration words and every slot's
// header, as 16-byte write requests between two end frames. It runs on whatever thread calls it and
// reports through an observer; the front end turns the reports into labels, boxes or lines.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/FirmwareImage.h"
#include "image/UploadPlan.h"
#include "link/FrameLink.h"

namespace zv {

// The box shown when the Dorvat does not answer the first end frame; not a language text.
inline constexpr std::string_view NoDeviceText = "Dorvat neodpoveda!!!";
inline constexpr std::string_view NoDeviceCaption = "Info";

// Language texts the upload shows, taken from the message table when it starts.
struct UploadTexts {
    std::string sending;         // the state label while a slot is sent
    std::string refusedText;     // the box of a refused or unanswered request
    std::string refusedCaption;  // and its caption
};

enum class UploadOutcome {
    Done,      // every frame answered with status 0 (the final end frame's answer is not examined)
    NoDevice,  // the first end frame got no good answer; nothing else was sent
    Refused,   // a write request got a nonzero status; nothing was sent after it, not even an end frame
    Stopped,   // the observer asked for a stop: the frame in flight was answered, nothing was sent after it
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Done;
    int framesSent = 0;   // frames written, the failing one and both end frames included
    int totalFrames = 0;  // what a complete upload sends
    int failedFrame = 0;  // 1-based number of the failing frame
    int failedSlot = -1;
    std::uint32_t failedAddress = 0;         // its 20-bit target address
    std::uint8_t status = 0;                 // the failing reply's status byte
    LinkFault fault = LinkFault::None;       // and what it stands for
    std::chrono::microseconds replyTime{0};  // how long the failing request waited for its reply
    std::string boxText;                     // what the user is shown
    std::string boxCaption;
};

class UploadObserver {
public:
    virtual ~UploadObserver() = default;
    // A valid slot begins: its title for the name label, and the state text.
    virtual void SlotStarted(int /*slot*/, std::string_view /*title*/, std::string_view /*stateText*/) {}
    // After every answered frame.
    virtual void FrameDone(int /*framesSent*/, int /*totalFrames*/) {}
    // The upload ends; on a failure the box text and caption are in the result.
    virtual void Finished(const UploadResult& /*result*/) {}
    // Asked before every frame but the first: true stops the upload there (Ctrl-C on the command line).
    virtual bool StopRequested() { return false; }
};

// Frames a complete upload of this package sends, both end frames included.
int UploadFrameCount(const FirmwareImage& image, const PackageDirectory& directory);

// Sends the package through an open link. `imageCopy` receives a copy of the image whose headers carry
// the addresses as sent; the program words go from `image` itself. Every request takes bits 16-19 of
// its own target address, so a region that crosses a 64 KiB boundary lands where it belongs.
UploadResult RunUpload(FrameLink& link, const FirmwareImage& image, const PackageDirectory& directory,
                       FirmwareImage& imageCopy, const UploadTexts& texts, UploadObserver& observer);

}  // namespace zv
