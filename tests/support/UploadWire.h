#pragma once
// The requests an upload must put on the wire for a package, in their order, worked out from the
// directory and the headers on their own (as sim/UploadCheck.cpp works out the memory), so that an upload
// that stopped part-way can be held against exactly the requests that went before the stop.
// Header-only: the command line's and the window's tests both use it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/PackageFile.h"
#include "link/FrameLink.h"
#include "platform/File.h"
#include "sim/DorvatSim.h"
#include "tests/support/SampleImages.h"

namespace zv::test {

struct WireRequest {
    std::uint8_t command = EndCommand;
    std::uint32_t address = 0;  // 20 bits; end frames carry whatever the frame before left
    std::array<std::uint8_t, FrameDataSize> data{};
    int slot = -1;       // the slot it belongs to; -1 for the end frames
    int shownSlot = -1;  // the valid slot whose title is shown while it is sent; -1 before the first
};

inline std::vector<WireRequest> ExpectedRequests(const FirmwareImage& image,
                                                 const PackageDirectory& directory) {
    // Where the Dorvat keeps what the address plan numbers from 0.
    constexpr std::uint32_t Base = 0x1C000;
    std::vector<WireRequest> wire(1);
    int slot = -1, shown = -1;
    const auto region = [&](std::uint32_t start, const void* source, int requests) {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        for (int j = 0; j < requests; ++j) {
            WireRequest request{
                WriteCommand, (start + 16u * static_cast<std::uint32_t>(j)) & 0xFFFFFu, {}, slot, shown};
            std::memcpy(request.data.data(), bytes + 16 * j, FrameDataSize);
            wire.push_back(request);
        }
    };
    for (int k = 0; k < SlotCount; ++k) {
        SlotHeader header = image.headerRegion[k];
        slot = k;
        if (header.IsValid()) {
            shown = k;
            const auto code = static_cast<std::uint32_t>(header.codeAddress) + (k >= 16 ? Base : 0);
            const auto data = static_cast<std::uint32_t>(header.dataAddress) + Base;
            // Requests are whole: the last one of a region carries what lies behind its length.
            region(code, image.codeRegion[k].data(), (std::clamp(directory.codeLength[k], 0, 16384) + 7) / 8);
            region(data, image.dataRegion[k].data(), (std::clamp(directory.dataLength[k], 0, 256) + 15) / 16);
            region(static_cast<std::uint32_t>(directory.configAddress[k]) + Base,
                   image.configRegion[k].data(), 4);
            header.codeAddress = static_cast<std::int32_t>(code);
            header.dataAddress = static_cast<std::int32_t>(data);
        }
        region(static_cast<std::uint32_t>(directory.headerAddress[k]) + Base, header.Bytes().data(), 3);
    }
    wire.push_back({EndCommand, 0, {}, -1, shown});
    return wire;
}

// Whether the simulated Dorvat received exactly the first `received` requests of `wire`, in order, and its
// memory holds exactly what the write requests among them carry: every other byte unwritten. A refused
// request (`refusedFrame`, counted from 1; 0 for none) is received but not stored.
inline testing::AssertionResult HoldsExactly(const SimState& state, const std::vector<WireRequest>& wire,
                                             std::size_t received, std::uint32_t refusedFrame = 0) {
    if (state.frames.size() != received || received > wire.size()) {
        return testing::AssertionFailure() << "received " << state.frames.size() << " requests, expected "
                                           << received << " of " << wire.size();
    }
    std::vector<std::uint8_t> memory(SimMemorySize);
    std::vector<bool> written(SimMemorySize);
    for (std::size_t i = 0; i < received; ++i) {
        const SimFrame& got = state.frames[i];
        const WireRequest& want = wire[i];
        if (got.command != want.command || (want.command == WriteCommand && got.address != want.address)) {
            return testing::AssertionFailure()
                   << "request " << i + 1 << ": command " << int{got.command} << " to " << got.address
                   << ", expected " << int{want.command} << " to " << want.address;
        }
        if (want.command != WriteCommand || i + 1 == refusedFrame) continue;
        for (std::uint32_t b = 0; b < FrameDataSize; ++b) {
            const std::uint32_t at = (want.address + b) & (SimMemorySize - 1);
            memory[at] = want.data[b];
            written[at] = true;
        }
    }
    std::string problems;
    int shown = 0;
    for (std::uint32_t at = 0; at < SimMemorySize && shown < 5; ++at) {
        if (written[at] == state.written[at] && (!written[at] || memory[at] == state.memory[at])) continue;
        char line[96];
        std::snprintf(line, sizeof line, "\n  0x%05X: %s 0x%02X, expected %s 0x%02X", at,
                      state.written[at] ? "written" : "unwritten", state.memory[at],
                      written[at] ? "written" : "unwritten", memory[at]);
        problems += line;
        ++shown;
    }
    if (shown > 0) return testing::AssertionFailure() << "the memory differs:" << problems;
    return testing::AssertionSuccess();
}

// What zvtool sends for a package file: the requests of what the file loads into `loaded`, a fresh
// image. Call it under ASSERT_NO_FATAL_FAILURE.
inline void LoadForSending(const std::filesystem::path& file, Package& loaded, std::vector<WireRequest>& wire) {
    InputFile in;
    ASSERT_TRUE(in.Open(file));
    ASSERT_TRUE(LoadPackage(in, *loaded.image, *loaded.directory).Ready());
    wire = ExpectedRequests(*loaded.image, *loaded.directory);
}

}  // namespace zv::test
