/*
 * Writes a package as a chain of scrambled records: for each slot, either one empty-slot record or
 * the slot's data bytes and code words split into literal and run records, followed by its
 * configuration words and its header. A trailer with the initial running key and a CRC closes the
 * package. One Writer carries the running key, the CRC and the success flag across every record.
 * Begin must run before each payload is scrambled, because it captures the running key that the
 * scramble functions then advance. The CRC is fed plain values before scrambling, and literals,
 * configuration words and headers are scrambled in place, so after a write the image holds their
 * scrambled form.
 */
#include <array>
#include <span>

#include "image/Crc16.h"
#include "image/PackageFile.h"
#include "image/PackageScramble.h"

// Writing a package: the records of the twenty slots, literals and runs by the run-length rule, and the
// trailer.

namespace zv {
namespace {

using namespace package_scramble;

// One instance serves one write, since the key, the CRC and the flag below run on across all
// records.
class Writer {
public:
    Writer(ByteSink& out, FirmwareImage& image, RandomBytes& random)
        : out_(out), image_(image), random_(random) {}

    PackageWrite Run(const PackageDirectory& directory);

private:
    using RecordHeader = std::array<std::uint8_t, RecordHeaderSize>;

    // Draws the record key and composes the header with the running key as the record begins.
    RecordHeader Begin(RecordKind kind, unsigned length);
    void Put(const RecordHeader& header, std::span<const std::byte> payload);
    void WriteDataLiteral(int slot, unsigned from, unsigned to);
    void WriteCodeLiteral(int slot, unsigned from, unsigned to);
    void WriteDataRun(std::uint8_t value, unsigned count);
    void WriteCodeRun(std::uint16_t value, unsigned count);
    void WriteConfig(int slot);
    void WriteHeader(int slot);

    ByteSink& out_;
    FirmwareImage& image_;
    RandomBytes& random_;
    Crc16 crc_;
    // Drawn at random in Run, read by Begin for each header, and advanced by KeyStep per payload
    // item by the scramble calls.
    std::uint8_t runningKey_ = 0;
    // Sticky: once false, the short-circuit in Put and Run skips every later write.
    bool ok_ = true;
};

// The run-length rule: the eighth equal value in a row starts a run (no look-ahead), the run is extended
// to the end of its equal stretch, and everything between two runs goes into one literal.
template <typename T, typename Literal, typename Run>
void EncodeRuns(std::span<const T> values, Literal literal, Run run) {
    const std::size_t n = values.size();
    if (n == 0) return;
    std::size_t start = 0;
    std::size_t p = 0;
    int count = 0;
    T current = values[0];
    while (p < n) {
        if (values[p] == current) {
            ++count;
        } else {
            count = 1;
            current = values[p];
        }
        // Example: for A A B B B B B B B B C, the eighth B is at p=9, so literal(0,2) and run(B,8)
        // are emitted, then literal(10,11) is emitted after the loop.
        if (count < 8) {
            ++p;
            continue;
        }
        // A count of 8 means positions p-7 through p hold the same value.
        const std::size_t runStart = p - 7;
        if (runStart > start) literal(start, runStart);
        std::size_t e = p;
        while (e < n && values[e] == current)
            ++e;
        run(current, e - runStart);
        start = e;
        p = e;
        count = 0;
        // With count reset to 0, the next pass compares values[e] with itself and counts it as 1.
        if (e < n) current = values[e];
    }
    if (start < n) literal(start, n);
}

PackageWrite Writer::Run(const PackageDirectory& directory) {
    // Every length is checked before the key is drawn, so an out-of-range length stops the write
    // before any record, reporting the slot.
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!image_.headerRegion[slot].IsValid()) continue;
        const std::int32_t code = directory.codeLength[slot];
        const std::int32_t data = directory.dataLength[slot];
        if (code < 0 || code > CodeWordsPerSlot || data < 0 || data > DataBytesPerSlot) {
            return {WriteError::LengthOutOfRange, slot, 0};
        }
    }
    const std::uint8_t initialKey = random_.Next();
    runningKey_ = initialKey;
    crc_.Clear();
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!image_.headerRegion[slot].IsValid()) {
            // An invalid slot still gets a zero-length record, so every slot has at least one
            // record.
            Put(Begin(RecordKind::EmptySlotRecord, 0), {});
            continue;
        }
        const auto data =
            std::span<const std::uint8_t>(image_.dataRegion[slot]).first(directory.dataLength[slot]);
        EncodeRuns(
            data,
            [&](std::size_t from, std::size_t to) { WriteDataLiteral(slot, unsigned(from), unsigned(to)); },
            [&](std::uint8_t value, std::size_t count) { WriteDataRun(value, unsigned(count)); });
        const auto code =
            std::span<const std::uint16_t>(image_.codeRegion[slot]).first(directory.codeLength[slot]);
        EncodeRuns(
            code,
            [&](std::size_t from, std::size_t to) { WriteCodeLiteral(slot, unsigned(from), unsigned(to)); },
            [&](std::uint16_t value, std::size_t count) { WriteCodeRun(value, unsigned(count)); });
        WriteConfig(slot);
        WriteHeader(slot);
    }
    const std::uint16_t crc = crc_.Finish();
    // The CRC covers only plain payload values and is stored low byte first after the initial key.
    const std::array<std::uint8_t, PackageTrailerSize> trailer{initialKey, Byte(crc), Byte(crc >> 8)};
    ok_ = ok_ && out_.Write(std::as_bytes(std::span(trailer)));
    return {ok_ ? WriteError::None : WriteError::WriteFailed, -1, crc};
}

// Consumes one random byte per record but leaves the running key unchanged; byte 3 carries the
// record key in clear, and the length's high byte is masked without it.
Writer::RecordHeader Writer::Begin(RecordKind kind, unsigned length) {
    const std::uint8_t record = random_.Next();
    const std::uint8_t k = runningKey_;
    return {Byte(length ^ k ^ record ^ LengthLowMask),
            Byte(static_cast<unsigned>(kind) ^ k ^ record ^ KindMask),
            Byte((length >> 8) ^ k ^ LengthHighMask), record};
}

void Writer::Put(const RecordHeader& header, std::span<const std::byte> payload) {
    ok_ = ok_ && out_.Write(std::as_bytes(std::span(header)));
    if (!payload.empty()) ok_ = ok_ && out_.Write(payload);
}

// Literals, configuration words and headers are scrambled in place and written from the image.
void Writer::WriteDataLiteral(int slot, unsigned from, unsigned to) {
    const auto header = Begin(RecordKind::DataLiteral, to - from);
    auto bytes = std::span(image_.dataRegion[slot]).subspan(from, to - from);
    crc_.Feed(bytes);
    // The key index starts at the literal's position in the region, so the same byte scrambles
    // differently at different offsets.
    XorBytes(bytes, from, DataKeyRule, runningKey_, header[3]);
    Put(header, std::as_bytes(bytes));
}

void Writer::WriteCodeLiteral(int slot, unsigned from, unsigned to) {
    // The header length counts bytes, two per word, while a run header counts repeated values.
    const auto header = Begin(RecordKind::CodeLiteral, 2 * (to - from));
    auto words = std::span(image_.codeRegion[slot]).subspan(from, to - from);
    crc_.Feed(AsBytes(words));
    XorCodeWords(words, from, runningKey_, header[3]);
    Put(header, std::as_bytes(words));
}

// A run's value is scrambled in a buffer of its own: the values inside the run stay plain in the image.
void Writer::WriteDataRun(std::uint8_t value, unsigned count) {
    const auto header = Begin(RecordKind::DataRun, count);
    crc_.Feed(value);
    const std::uint8_t stored = XorRunByte(value, runningKey_, header[3]);
    Put(header, std::as_bytes(std::span(&stored, 1)));
}

void Writer::WriteCodeRun(std::uint16_t value, unsigned count) {
    const auto header = Begin(RecordKind::CodeRun, count);
    // The run value enters the CRC once, not once per repeat.
    crc_.FeedWord(value);
    const std::uint16_t stored = XorRunWord(value, runningKey_, header[3]);
    Put(header, std::as_bytes(std::span(&stored, 1)));
}

void Writer::WriteConfig(int slot) {
    const auto header = Begin(RecordKind::ConfigRecord, 2 * ConfigWordsPerSlot);
    auto words = std::span(image_.configRegion[slot]);
    crc_.Feed(AsBytes(words));
    XorConfigWords(words, runningKey_, header[3]);
    Put(header, std::as_bytes(words));
}

void Writer::WriteHeader(int slot) {
    const auto header = Begin(RecordKind::HeaderRecord, SlotHeaderSize);
    auto bytes = image_.headerRegion[slot].Bytes();
    crc_.Feed(bytes);
    // Header bytes use the item rule starting from index 0, unlike data literals.
    XorBytes(bytes, 0, ItemKeyRule, runningKey_, header[3]);
    Put(header, std::as_bytes(bytes));
}

}  // namespace

PackageWrite WritePackageRecords(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                                 RandomBytes& random) {
    return Writer(out, image, random).Run(directory);
}

PackageWrite WritePackage(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                          RandomBytes& random) {
    // The directory goes out ahead of the records, unscrambled and outside the CRC;
    // WritePackageRecords alone omits it.
    if (!out.Write(std::as_bytes(directory.Bytes()))) return {WriteError::WriteFailed, -1, 0};
    return WritePackageRecords(out, image, directory, random);
}

}  // namespace zv
