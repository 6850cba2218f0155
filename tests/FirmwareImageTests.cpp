/*
 * Checks the Crc16 checksum and the FirmwareImage memory layout. A Crc16 is cleared, fed bytes,
 * words or spans, then read with Finish; the tests pin its values to the XMODEM check values and
 * require that words, spans and single bytes agree. The image tests fix where each region starts
 * in one block, show that ProgramSlot k refers to element k of every region, and fix the byte
 * positions of the SlotHeader fields. They also check that the start-up fill randomizes the
 * regions while setting every header mark to 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "image/Crc16.h"
#include "image/FirmwareImage.h"
#include "platform/Random.h"

namespace zv {
namespace {

// The cast to uint8_t maps chars above 0x7F to their byte value, so '\xFF' feeds 0xFF.
std::uint16_t CrcOf(std::string_view bytes) {
    Crc16 crc;
    crc.Clear();
    for (char c : bytes)
        crc.Feed(static_cast<std::uint8_t>(c));
    return crc.Finish();
}

TEST(Crc16, MatchesXmodemCheckValues) {
    EXPECT_EQ(CrcOf("123456789"), 0x31C3);
    EXPECT_EQ(CrcOf(std::string(64, '\xFF')), 0x278E);
    // With no bytes fed, Finish returns the cleared start value, 0.
    EXPECT_EQ(CrcOf(""), 0x0000);
}

TEST(Crc16, FeedsWordsLowByteFirst) {
    Crc16 words;
    words.Clear();
    // The low byte 0x31 ('1') goes in before the high byte 0x32 ('2'), so two words read as
    // "1234".
    words.FeedWord(0x3231);  // "12"
    words.FeedWord(0x3433);  // "34"
    EXPECT_EQ(words.Finish(), CrcOf("1234"));
}

TEST(Crc16, ClearStartsAnew) {
    Crc16 crc;
    // This 0x55 goes into a Crc16 that was never cleared; the expected value proves Clear drops
    // it.
    crc.Feed(0x55);
    crc.Clear();
    for (char c : std::string_view("123456789"))
        crc.Feed(static_cast<std::uint8_t>(c));
    EXPECT_EQ(crc.Finish(), 0x31C3);
}

TEST(FirmwareImage, RegionsFollowEachOtherInOneBlock) {
    auto image = std::make_unique<FirmwareImage>();
    const auto* base = reinterpret_cast<const std::uint8_t*>(image.get());
    // dataRegion comes first, 20 slots of 256 bytes, so code starts at 5120; then 20 × 32768 of
    // code, 20 × 48 of headers and 20 × 64 of config.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&image->codeRegion[0][0]) - base, 20 * 256);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&image->headerRegion[0]) - base, 20 * 256 + 20 * 32768);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&image->configRegion[0][0]) - base,
              20 * 256 + 20 * 32768 + 20 * 48);
    // The size equals the sum of the regions, so there is no padding between or after them.
    EXPECT_EQ(sizeof(FirmwareImage), 20u * (256 + 32768 + 48 + 64));
    // Slot k owns element k of each region.
    ProgramSlot slot(*image, 7);
    EXPECT_EQ(&slot.Data(), &image->dataRegion[7]);
    EXPECT_EQ(&slot.Code(), &image->codeRegion[7]);
    EXPECT_EQ(&slot.Header(), &image->headerRegion[7]);
    EXPECT_EQ(&slot.Config(), &image->configRegion[7]);
}

TEST(FirmwareImage, SlotHeaderFieldsAreLittleEndianAtTheirBytes) {
    SlotHeader h{};
    h.crc = 0x1234;
    h.codeAddress = 0x00ABCDEF;
    h.dataAddress = -2;
    const auto bytes = h.Bytes();
    // crc fills bytes 30–31, low byte first; codeAddress starts at 32 and dataAddress at 36.
    EXPECT_EQ(bytes[30], 0x34);
    EXPECT_EQ(bytes[31], 0x12);
    EXPECT_EQ(bytes[32], 0xEF);
    EXPECT_EQ(bytes[34], 0xAB);
    // -2 is stored as 0xFFFFFFFE, so byte 36 holds 0xFE and byte 39 holds 0xFF.
    EXPECT_EQ(bytes[36], 0xFE);
    EXPECT_EQ(bytes[39], 0xFF);
}

TEST(FirmwareImage, StartUpFillLeavesNoSlotValid) {
    auto image = std::make_unique<FirmwareImage>();
    RandomBytes random(1);
    FillImageAtStartUp(*image, random);
    for (const SlotHeader& h : image->headerRegion)
        EXPECT_EQ(h.mark, 0);
    // The rest is random: a fill from another seed differs, and nothing is left all zero.
    auto other = std::make_unique<FirmwareImage>();
    RandomBytes otherRandom(2);
    FillImageAtStartUp(*other, otherRandom);
    EXPECT_NE(std::memcmp(&image->codeRegion, &other->codeRegion, sizeof image->codeRegion), 0);
    const auto& code = image->codeRegion[3];
    EXPECT_FALSE(std::all_of(code.begin(), code.end(), [](std::uint16_t w) { return w == 0; }));
}

TEST(FirmwareImage, EveryMarkButValidMeansEmpty) {
    // 0xAB is an arbitrary value, not one of the named marks.
    for (std::uint8_t mark : {StartUpMark, LoadedEmptyMark, BuiltEmptyMark, std::uint8_t{0xAB}}) {
        SlotHeader h{};
        h.mark = mark;
        EXPECT_FALSE(h.IsValid()) << int(mark);
    }
    SlotHeader valid{};
    valid.mark = ValidMark;
    EXPECT_TRUE(valid.IsValid());
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// Long spans take a faster path than single bytes; both must agree at every length and start value.
TEST(Crc16, SpansAgreeWithSingleBytes) {
    std::vector<std::uint8_t> bytes(1200);
    std::uint32_t seed = 12345;
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    for (std::size_t length :
         {0u, 1u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 1024u, 1199u}) {
        for (std::uint8_t first : {std::uint8_t{0x00}, std::uint8_t{0x5A}}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " after " << int(first));
            Crc16 single, span;
            // Feeding 0x00 or 0x5A first starts the span from two different running states.
            single.Feed(first);
            span.Feed(first);
            for (std::size_t i = 0; i < length; ++i)
                single.Feed(bytes[i]);
            span.Feed(std::span<const std::uint8_t>(bytes.data(), length));
            EXPECT_EQ(span.Finish(), single.Finish());
        }
    }
}

}  // namespace
}  // namespace zv
