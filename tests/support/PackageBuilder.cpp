/*
 * Builds package files for tests one record at a time. Each method appends a scrambled record to
 * records_ and keeps the running key k_, the per-record key r_ and the CRC register in step with
 * how a reader undoes them. It also mirrors what the record puts into the current slot's data,
 * code and config buffers, so Sealed can compute that slot's CRC and addresses. Header and Empty
 * close a slot and clear the buffers. Bytes puts the written directory before the records and
 * appends the trailer; WalkRecords reverses the header scrambling to find each record in a
 * finished file.
 */
#include "tests/support/PackageBuilder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "image/AddressPlan.h"

namespace zv::test {

using namespace PackageFormat;

namespace {
// Keeps the low 8 bits, e.g. B(0x1A3) = 0xA3; used both to split words into bytes and to wrap key
// arithmetic modulo 256.
std::uint8_t B(unsigned v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
}  // namespace

// Shifts each message bit into the low end of the register, most significant first, and XORs the
// polynomial whenever a one falls out of the top. The two zero bytes fed at the end push the
// message's last 16 bits through the register.
std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t reg = 0;
    const auto feed = [&reg](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (reg & 0x8000) != 0;
            reg = static_cast<std::uint16_t>((reg << 1) | ((byte >> bit) & 1));
            if (top) reg ^= 0x1021;
        }
    };
    for (std::uint8_t b : bytes)
        feed(b);
    feed(0);
    feed(0);
    return reg;
}

SlotHeader ValidHeader() {
    SlotHeader h{};
    h.mark = ValidMark;
    h.titleMarker = TitleMarker;
    std::memcpy(h.title.data(), "ABC       221209", 16);
    return h;
}

// Serializes in a fixed order: code words low byte first, then data bytes, then every config word.
// The lengths are used as given and are not clamped as Sealed clamps them.
std::uint16_t SlotCrcOf(const FirmwareImage& image, int slot, int codeLength, int dataLength) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < codeLength; ++i) {
        bytes.push_back(B(image.codeRegion[slot][i]));
        bytes.push_back(B(image.codeRegion[slot][i] >> 8));
    }
    for (int i = 0; i < dataLength; ++i)
        bytes.push_back(image.dataRegion[slot][i]);
    for (std::uint16_t w : image.configRegion[slot]) {
        bytes.push_back(B(w));
        bytes.push_back(B(w >> 8));
    }
    return BitwiseCrc16(bytes);
}

// k_ starts at the initial key, which Bytes writes into the trailer so that WalkRecords can start
// its key stream from the third-last byte.
PackageBuilder::PackageBuilder(std::uint8_t initialKey) : initialKey_(initialKey), k_(initialKey) {}

// Works on a copy, so directory_ keeps what the caller set. The redirect runs after PlaceSlots, so
// a test can make the written directory disagree with the plan the sealed headers carry.
PackageDirectory PackageBuilder::Written() const {
    PackageDirectory written = directory_;
    PlaceSlots(written);
    if (redirect_) redirect_(written);
    return written;
}

// The register as the program keeps it: each byte shifted in at the low end, most significant bit
// first; two zero bytes are shifted in when the CRC is finished.
void PackageBuilder::FeedCrc(std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool top = (crcRegister_ & 0x8000) != 0;
        crcRegister_ = static_cast<std::uint16_t>((crcRegister_ << 1) | ((byte >> bit) & 1));
        // The XOR follows the shift exactly as in BitwiseCrc16, so the same bytes give the same
        // register in both.
        if (top) crcRegister_ ^= 0x1021;
    }
}

// Finishing on a copy leaves crcRegister_ untouched, so Crc and Bytes can be called mid-build and
// records added afterwards.
std::uint16_t PackageBuilder::Crc() const {
    PackageBuilder copy = *this;
    copy.FeedCrc(0);
    copy.FeedCrc(0);
    return copy.crcRegister_;
}

// Each record header is four bytes: the length low byte, the kind, the length high byte (not mixed
// with r_), then r_ in plain so a reader recovers it. Record keys step as x*5+17 mod 256, e.g.
// 0x5B gives 91*5+17 = 472, and 472 - 256 = 216 = 0xD8. A header does not advance k_.
void PackageBuilder::PutHeader(std::uint8_t kind, unsigned length) {
    r_ = nextRecordKey_;
    nextRecordKey_ = B(nextRecordKey_ * 5 + 17);
    records_.push_back(B(length ^ k_ ^ r_ ^ LengthLowMask));
    records_.push_back(B(kind ^ k_ ^ r_ ^ KindMask));
    records_.push_back(B((length >> 8) ^ k_ ^ LengthHighMask));
    records_.push_back(r_);
}

// After each payload item, r_ grows by (multiplier*index) mod modulus and k_ by KeyStep, so no two
// items share keys. WalkRecords only needs k_, which it advances by items*KeyStep per record.
void PackageBuilder::AdvanceItem(KeyRule rule, unsigned index) {
    r_ = B(r_ + (rule.multiplier * index) % rule.modulus);
    k_ = B(k_ + KeyStep);
}

// Clears the offsets and buffers so the next slot's Sealed CRC sees only its own records. slot_
// keeps counting, and every use takes it modulo SlotCount.
void PackageBuilder::EndSlot() {
    dataOffset_ = 0;
    codeOffset_ = 0;
    ++slot_;
    std::fill(data_.begin(), data_.end(), std::uint8_t{0});
    std::fill(code_.begin(), code_.end(), std::uint16_t{0});
    std::fill(config_.begin(), config_.end(), std::uint16_t{0});
}

// Computes the CRC from this builder's mirrored buffers rather than an image, in the SlotCrcOf
// order. Directory lengths are clamped to the buffer sizes, and negative lengths count as 0. The
// addresses come from planning directory_ as it stands now.
SlotHeader PackageBuilder::Sealed(SlotHeader header) const {
    const int k = slot_ % SlotCount;
    const int code = std::clamp(directory_.codeLength[k], 0, CodeWordsPerSlot);
    const int data = std::clamp(directory_.dataLength[k], 0, DataBytesPerSlot);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < code; ++i) {
        bytes.push_back(B(code_[i]));
        bytes.push_back(B(code_[i] >> 8));
    }
    bytes.insert(bytes.end(), data_.begin(), data_.begin() + data);
    for (std::uint16_t w : config_) {
        bytes.push_back(B(w));
        bytes.push_back(B(w >> 8));
    }
    header.crc = BitwiseCrc16(bytes);
    const AddressPlan plan = PlanAddresses(directory_);
    header.codeAddress = static_cast<std::int32_t>(plan[k].code);
    header.dataAddress = static_cast<std::int32_t>(plan[k].data);
    return header;
}

PackageBuilder& PackageBuilder::Empty() {
    const int k = slot_ % SlotCount;
    // SetRow changes directory_ itself, so the unnamed row persists into Written and every later
    // plan. Kind 0x76 with length 0 carries no payload and leaves k_ unchanged.
    if (directory_.NameOf(k).empty()) SetRow(directory_, k, UnnamedSlotRow);
    PutHeader(0x76, 0);
    EndSlot();
    return *this;
}

PackageBuilder& PackageBuilder::Header(const SlotHeader& header) {
    // Header bytes enter the CRC in plain and are stored XORed with their index, r_, k_ and
    // ByteMask. The keys advance after each byte. A header record fills no buffer and then closes
    // the slot.
    PutHeader(0x7C, SlotHeaderSize);
    const auto bytes = header.Bytes();
    for (unsigned i = 0; i < bytes.size(); ++i) {
        FeedCrc(bytes[i]);
        records_.push_back(B(bytes[i] ^ i ^ r_ ^ k_ ^ ByteMask));
        AdvanceItem(ItemKeyRule, i);
    }
    EndSlot();
    return *this;
}

PackageBuilder& PackageBuilder::DataLiteral(const std::vector<std::uint8_t>& bytes, bool blank) {
    // For a blank record the buffer gets 0xFF, but the CRC and the stored payload still carry the
    // given bytes. The index i is the slot-wide data offset: after DataRun(v, 3), the next
    // literal's first byte uses i = 3. Bytes past data_'s end still go into the file and the CRC.
    PutHeader(blank ? 0x87 : 0x86, static_cast<unsigned>(bytes.size()));
    for (std::uint8_t b : bytes) {
        const unsigned i = dataOffset_++;
        if (i < data_.size()) data_[i] = blank ? 0xFF : b;
        FeedCrc(b);
        records_.push_back(B(b ^ i ^ r_ ^ k_ ^ ByteMask));
        AdvanceItem(DataKeyRule, i);
    }
    return *this;
}

PackageBuilder& PackageBuilder::CodeLiteral(const std::vector<std::uint16_t>& words, bool blank) {
    PutHeader(blank ? 0x89 : 0x88, static_cast<unsigned>(2 * words.size()));
    // The slot's processor decides what a blank word becomes. Processors 0 and 1 give 0x3FFF, 2
    // and 3 give 0xFFFF, and any other value keeps the given word. The header length counts bytes,
    // two per word.
    const std::int32_t processor = directory_.processor[slot_ % SlotCount];
    const std::uint16_t blankWord = processor == 0 || processor == 1 ? 0x3FFF : 0xFFFF;
    const bool keep = processor < 0 || processor > 3;
    for (std::uint16_t w : words) {
        const unsigned i = codeOffset_++;
        if (i < code_.size()) code_[i] = blank && !keep ? blankWord : w;
        FeedCrc(B(w));
        FeedCrc(B(w >> 8));
        // Code words put r_ in the low key byte and k_ in the high one; Config swaps the two.
        const unsigned stored = w ^ i ^ (r_ | (k_ << 8)) ^ CodeWordMask;
        records_.push_back(B(stored));
        records_.push_back(B(stored >> 8));
        AdvanceItem(ItemKeyRule, i);
    }
    return *this;
}

PackageBuilder& PackageBuilder::Config(const std::vector<std::uint16_t>& words) {
    PutHeader(0x8A, static_cast<unsigned>(2 * words.size()));
    for (unsigned i = 0; i < words.size(); ++i) {
        if (i < config_.size()) config_[i] = words[i];
        FeedCrc(B(words[i]));
        FeedCrc(B(words[i] >> 8));
        const unsigned stored = words[i] ^ i ^ (k_ | (r_ << 8)) ^ ConfigWordMask;
        records_.push_back(B(stored));
        records_.push_back(B(stored >> 8));
        AdvanceItem(ItemKeyRule, i);
    }
    return *this;
}

// One payload byte stands for count copies, and the header length carries count. The CRC sees the
// value once, and k_ steps once with r_ unchanged, matching WalkRecords' single item. dataOffset_
// moves by the full count even past the buffer end, so later literal indices continue from it.
PackageBuilder& PackageBuilder::DataRun(std::uint8_t value, unsigned count) {
    PutHeader(0xB7, count);
    FeedCrc(value);
    records_.push_back(B(value ^ r_ ^ k_ ^ ByteMask));
    k_ = B(k_ + KeyStep);
    for (unsigned i = 0; i < count && dataOffset_ + i < data_.size(); ++i)
        data_[dataOffset_ + i] = value;
    dataOffset_ += count;
    return *this;
}

// Like DataRun with a two-byte word. A run has no blank form, so the processor is not consulted.
PackageBuilder& PackageBuilder::CodeRun(std::uint16_t value, unsigned count) {
    PutHeader(0xC9, count);
    FeedCrc(B(value));
    FeedCrc(B(value >> 8));
    const unsigned stored = value ^ (r_ | (k_ << 8)) ^ CodeWordMask;
    records_.push_back(B(stored));
    records_.push_back(B(stored >> 8));
    k_ = B(k_ + KeyStep);
    for (unsigned i = 0; i < count && codeOffset_ + i < code_.size(); ++i)
        code_[codeOffset_ + i] = value;
    codeOffset_ += count;
    return *this;
}

// The payload is neither fed to the CRC nor mirrored into the buffers. PutHeader still consumes
// one record key.
PackageBuilder& PackageBuilder::Raw(std::uint8_t kind, unsigned length,
                                    const std::vector<std::uint8_t>& payload) {
    PutHeader(kind, length);
    records_.insert(records_.end(), payload.begin(), payload.end());
    return *this;
}

PackageBuilder& PackageBuilder::Extra(const std::vector<std::uint8_t>& bytes) {
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return *this;
}

// The trailer is the initial key, then the CRC low byte, then the high byte. The CRC covers only
// the plain values fed by typed records, never the directory, record headers, Raw payloads or
// Extra bytes.
std::vector<std::uint8_t> PackageBuilder::Bytes() const {
    const PackageDirectory written = Written();
    std::vector<std::uint8_t> file(written.Bytes().begin(), written.Bytes().end());
    file.insert(file.end(), records_.begin(), records_.end());
    const std::uint16_t crc = Crc();
    file.push_back(initialKey_);
    file.push_back(B(crc));
    file.push_back(B(crc >> 8));
    return file;
}

// Headers are read from PackageDirectorySize on, and each must end before the three trailer bytes.
// Items per record decide how far k advances: runs count one, word kinds count length/2, byte
// literals count length. For example, a 0xC9 record of length 100 has a 2-byte payload and one
// KeyStep. The walk stops after SlotCount slot-closing records (0x76 or 0x7C), so Extra bytes are
// never walked.
std::vector<RecordInfo> WalkRecords(std::span<const std::uint8_t> file) {
    std::vector<RecordInfo> records;
    if (file.size() < MinimumPackageSize) throw std::runtime_error("file too short");
    std::uint8_t k = file[file.size() - 3];
    std::size_t pos = PackageDirectorySize;
    for (int slot = 0; slot < SlotCount;) {
        if (pos + 4 > file.size() - 3) throw std::runtime_error("file ends before the last slot");
        const std::uint8_t r = file[pos + 3];
        const std::uint8_t kind = B(file[pos + 1] ^ k ^ r ^ KindMask);
        const unsigned length =
            B(file[pos] ^ k ^ r ^ LengthLowMask) | (B(file[pos + 2] ^ k ^ LengthHighMask) << 8);
        unsigned payloadSize = length;
        unsigned items = length;
        switch (kind) {
            case 0x76:
                payloadSize = items = 0;
                break;
            case 0xB7:
                payloadSize = 1;
                items = 1;
                break;
            case 0xC9:
                payloadSize = 2;
                items = 1;
                break;
            case 0x88:
            case 0x89:
            case 0x8A:
                items = length / 2;
                break;
            case 0x7C:
            case 0x86:
            case 0x87:
                break;
            default:
                throw std::runtime_error("unknown kind");
        }
        records.push_back({pos, slot, kind, length, file.subspan(pos + 4, payloadSize)});
        pos += 4 + payloadSize;
        k = B(k + items * KeyStep);
        if (kind == 0x76 || kind == 0x7C) ++slot;
    }
    return records;
}

}  // namespace zv::test
