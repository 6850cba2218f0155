#include "tests/support/PackageBuilder.h"

#include <stdexcept>

namespace zv::test {

using namespace PackageFormat;

namespace {
std::uint8_t B(unsigned v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
}  // namespace

PackageBuilder::PackageBuilder(std::uint8_t initialKey) : initialKey_(initialKey), k_(initialKey) {}

// The register as the program keeps it: each byte shifted in at the low end, most significant bit
// first; two zero bytes are shifted in when the CRC is finished.
void PackageBuilder::FeedCrc(std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        const bool top = (crcRegister_ & 0x8000) != 0;
        crcRegister_ = static_cast<std::uint16_t>((crcRegister_ << 1) | ((byte >> bit) & 1));
        if (top) crcRegister_ ^= 0x1021;
    }
}

std::uint16_t PackageBuilder::Crc() const {
    PackageBuilder copy = *this;
    copy.FeedCrc(0);
    copy.FeedCrc(0);
    return copy.crcRegister_;
}

void PackageBuilder::PutHeader(std::uint8_t kind, unsigned length) {
    r_ = nextRecordKey_;
    nextRecordKey_ = B(nextRecordKey_ * 5 + 17);
    records_.push_back(B(length ^ k_ ^ r_ ^ LengthLowMask));
    records_.push_back(B(kind ^ k_ ^ r_ ^ KindMask));
    records_.push_back(B((length >> 8) ^ k_ ^ LengthHighMask));
    records_.push_back(r_);
}

void PackageBuilder::AdvanceItem(KeyRule rule, unsigned index) {
    r_ = B(r_ + (rule.multiplier * index) % rule.modulus);
    k_ = B(k_ + KeyStep);
}

void PackageBuilder::EndSlot() {
    dataOffset_ = 0;
    codeOffset_ = 0;
}

PackageBuilder& PackageBuilder::Empty() {
    PutHeader(0x76, 0);
    EndSlot();
    return *this;
}

PackageBuilder& PackageBuilder::Header(const SlotHeader& header) {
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
    PutHeader(blank ? 0x87 : 0x86, static_cast<unsigned>(bytes.size()));
    for (std::uint8_t b : bytes) {
        const unsigned i = dataOffset_++;
        FeedCrc(b);
        records_.push_back(B(b ^ i ^ r_ ^ k_ ^ ByteMask));
        AdvanceItem(DataKeyRule, i);
    }
    return *this;
}

PackageBuilder& PackageBuilder::CodeLiteral(const std::vector<std::uint16_t>& words, bool blank) {
    PutHeader(blank ? 0x89 : 0x88, static_cast<unsigned>(2 * words.size()));
    for (std::uint16_t w : words) {
        const unsigned i = codeOffset_++;
        FeedCrc(B(w));
        FeedCrc(B(w >> 8));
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
        FeedCrc(B(words[i]));
        FeedCrc(B(words[i] >> 8));
        const unsigned stored = words[i] ^ i ^ (k_ | (r_ << 8)) ^ ConfigWordMask;
        records_.push_back(B(stored));
        records_.push_back(B(stored >> 8));
        AdvanceItem(ItemKeyRule, i);
    }
    return *this;
}

PackageBuilder& PackageBuilder::DataRun(std::uint8_t value, unsigned count) {
    PutHeader(0xB7, count);
    FeedCrc(value);
    records_.push_back(B(value ^ r_ ^ k_ ^ ByteMask));
    k_ = B(k_ + KeyStep);
    dataOffset_ += count;
    return *this;
}

PackageBuilder& PackageBuilder::CodeRun(std::uint16_t value, unsigned count) {
    PutHeader(0xC9, count);
    FeedCrc(B(value));
    FeedCrc(B(value >> 8));
    const unsigned stored = value ^ (r_ | (k_ << 8)) ^ CodeWordMask;
    records_.push_back(B(stored));
    records_.push_back(B(stored >> 8));
    k_ = B(k_ + KeyStep);
    codeOffset_ += count;
    return *this;
}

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

std::vector<std::uint8_t> PackageBuilder::Bytes() const {
    std::vector<std::uint8_t> file(directory_.Bytes().begin(), directory_.Bytes().end());
    file.insert(file.end(), records_.begin(), records_.end());
    const std::uint16_t crc = Crc();
    file.push_back(initialKey_);
    file.push_back(B(crc));
    file.push_back(B(crc >> 8));
    return file;
}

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
