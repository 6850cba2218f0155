/*
 * Sends a package to the Dorvat as 16-byte write requests. An end frame first tests that the
 * Dorvat answers. Each slot whose header is valid then gets its code, data and configuration,
 * every slot gets its header, and a closing end frame follows. Sender shares the UploadResult and
 * observer with RunUpload: before each request it checks for a stop, and on a nonzero status it
 * records where the upload failed. UploadFrameCount predicts the total shown as progress, so its
 * per-slot counts must match the requests actually written.
 */
#include "link/Upload.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zv {
namespace {

// A negative length sends nothing, and one past the region is cut to the region's size.
int ClampLength(std::int32_t length, int limit) {
    return std::clamp<std::int32_t>(length, 0, limit);
}

// Code goes 8 words per request, data 16 bytes. For example code length 20 gives (20 + 7) / 8 = 3,
// data 33 gives 3, so a valid slot costs 3 + 3 + 3 + 4 = 13 frames; an empty slot costs 3.
int SlotFrames(const FirmwareImage& image, const PackageDirectory& directory, int slot) {
    int frames = 3;  // the header goes for every slot
    if (image.headerRegion[slot].IsValid()) {
        frames += (ClampLength(directory.codeLength[slot], CodeWordsPerSlot) + 7) / 8;
        frames += (ClampLength(directory.dataLength[slot], DataBytesPerSlot) + 15) / 16;
        frames += 4;
    }
    return frames;
}

// The title from header byte 12 up to its terminator, kept inside the header.
std::string_view TitleOf(const SlotHeader& header) {
    // strnlen stays inside the header: without a terminator the title is all bytes from 12 on.
    const auto bytes = header.Bytes().subspan(12);
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    return std::string_view(text, strnlen(text, bytes.size()));
}

class Sender {
public:
    Sender(FrameLink& link, UploadResult& result, UploadObserver& observer)
        : link_(link), result_(result), observer_(observer) {}

    // One write request; false when its reply refused it.
    bool Write(int slot, std::uint32_t address, const std::uint8_t* data) {
        // Only the low 20 bits travel, and the cut value is what a refusal reports as
        // failedAddress.
        const std::uint32_t target = address & 0xFFFFF;
        // Checked before each request, so a stop takes effect between frames.
        if (Stopped(slot)) return false;
        link_.SendWrite(target, std::span<const std::uint8_t, FrameDataSize>(data, FrameDataSize));
        ++result_.framesSent;
        // Any nonzero status counts as Refused, including the link's own 0x80, 0x81 + n and 0x98;
        // the saved fault tells those apart.
        if (link_.Status() != 0) {
            result_.outcome = UploadOutcome::Refused;
            result_.failedFrame = result_.framesSent;
            result_.failedSlot = slot;
            result_.failedAddress = target;
            result_.status = link_.Status();
            result_.fault = link_.Fault();
            result_.replyTime = link_.ReplyTime();
            return false;
        }
        // Progress is reported only for accepted requests.
        observer_.FrameDone(result_.framesSent, result_.totalFrames);
        return true;
    }

    // `count` requests of 16 bytes from `source`, to `start` + 16 j.
    bool WriteRegion(int slot, std::uint32_t start, const std::uint8_t* source, int count) {
        for (int j = 0; j < count; ++j) {
            // Addresses advance by 16 per request in unsigned 32-bit arithmetic before the 20-bit
            // cut, and the source by 16 bytes.
            if (!Write(slot, start + RequestBytes * static_cast<std::uint32_t>(j), source + 16 * j))
                return false;
        }
        return true;
    }

    // Whether the observer asked for a stop before the next frame; the result then says where it stopped.
    bool Stopped(int slot) {
        if (!observer_.StopRequested()) return false;
        result_.outcome = UploadOutcome::Stopped;
        // The frame that would have been sent next, counted from 1; the slot is -1 when the stop
        // comes after the last slot.
        result_.failedFrame = result_.framesSent + 1;
        result_.failedSlot = slot;
        return true;
    }

private:
    FrameLink& link_;
    UploadResult& result_;
    UploadObserver& observer_;
};

bool SendValidSlot(Sender& sender, int slot, const FirmwareImage& image, const PackageDirectory& directory,
                   FirmwareImage& copy) {
    // The header travels with the addresses as sent; the sums are unsigned 32-bit, as in the address plan.
    SlotHeader& header = copy.headerRegion[slot];
    const std::uint32_t codeTarget = CodeTarget(slot, header.codeAddress);
    // Written into the copy's header before the slot's header is sent, so the Dorvat gets the
    // address actually used.
    header.codeAddress = static_cast<std::int32_t>(codeTarget);
    const int codeRequests = (ClampLength(directory.codeLength[slot], CodeWordsPerSlot) + 7) / 8;
    const auto* code = reinterpret_cast<const std::uint8_t*>(image.codeRegion[slot].data());
    if (!sender.WriteRegion(slot, codeTarget, code, codeRequests)) return false;
    const std::uint32_t dataTarget = DataTarget(header.dataAddress);
    header.dataAddress = static_cast<std::int32_t>(dataTarget);
    const int dataRequests = (ClampLength(directory.dataLength[slot], DataBytesPerSlot) + 15) / 16;
    if (!sender.WriteRegion(slot, dataTarget, copy.dataRegion[slot].data(), dataRequests)) return false;
    const auto* config = reinterpret_cast<const std::uint8_t*>(copy.configRegion[slot].data());
    // The configuration is always 4 requests, 64 bytes, whatever the slot holds.
    return sender.WriteRegion(slot, ConfigTarget(directory.configAddress[slot]), config, 4);
}

}  // namespace

int UploadFrameCount(const FirmwareImage& image, const PackageDirectory& directory) {
    // The opening and the closing end frame.
    int frames = 2;
    for (int slot = 0; slot < SlotCount; ++slot)
        frames += SlotFrames(image, directory, slot);
    return frames;
}

UploadResult RunUpload(FrameLink& link, const FirmwareImage& image, const PackageDirectory& directory,
                       FirmwareImage& imageCopy, const UploadTexts& texts, UploadObserver& observer) {
    UploadResult result;
    result.totalFrames = UploadFrameCount(image, directory);
    // The opening end frame probes the Dorvat. If it fails, the result gets the fixed no-device
    // texts and imageCopy is left untouched.
    link.SendEndFrame();
    ++result.framesSent;
    if (link.Status() != 0) {
        result.outcome = UploadOutcome::NoDevice;
        result.failedFrame = 1;
        result.status = link.Status();
        result.fault = link.Fault();
        result.replyTime = link.ReplyTime();
        result.boxText = NoDeviceText;
        result.boxCaption = NoDeviceCaption;
        observer.Finished(result);
        return result;
    }
    observer.FrameDone(result.framesSent, result.totalFrames);
    // From here the copy carries the rewritten header addresses; the original image stays as
    // loaded.
    imageCopy = image;
    Sender sender(link, result, observer);
    for (int slot = 0; slot < SlotCount; ++slot) {
        const SlotHeader& header = imageCopy.headerRegion[slot];
        bool ok = true;
        // The header of every slot is sent, valid or not, after the slot's own regions.
        if (header.IsValid()) {
            observer.SlotStarted(slot, TitleOf(header), texts.sending);
            ok = SendValidSlot(sender, slot, image, directory, imageCopy);
        }
        ok = ok && sender.WriteRegion(slot, HeaderTarget(directory.headerAddress[slot]),
                                      imageCopy.headerRegion[slot].Bytes().data(), 3);
        if (!ok) {
            // Only a refusal gets box texts; a stop leaves them as the result had them.
            if (result.outcome == UploadOutcome::Refused) {
                result.boxText = texts.refusedText;
                result.boxCaption = texts.refusedCaption;
            }
            observer.Finished(result);
            return result;
        }
    }
    // A stop requested during the last slot is honoured before the closing frame.
    if (sender.Stopped(-1)) {
        observer.Finished(result);
        return result;
    }
    // The closing frame's status is not checked; the outcome stays as UploadResult starts it.
    link.SendEndFrame();
    ++result.framesSent;
    observer.FrameDone(result.framesSent, result.totalFrames);
    observer.Finished(result);
    return result;
}

}  // namespace zv
