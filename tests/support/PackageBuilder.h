#pragma once
// A test-side encoder and record walker for package files, written from the format's rules on their
// own (with the bitwise CRC register), so that the loader and the writer are checked against an
// independent reading of the format rather than against themselves.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "image/FirmwareImage.h"
#include "image/PackageFile.h"

namespace zv::test {

// CRC-16/XMODEM of `bytes` with the bit-by-bit register of the format's description, apart from the
// program's table form.
std::uint16_t BitwiseCrc16(std::span<const std::uint8_t> bytes);

// The slot CRC of a valid slot from its regions, by BitwiseCrc16: the first `codeLength` words (low byte
// first), the first `dataLength` data bytes and the 32 configuration words.
std::uint16_t SlotCrcOf(const FirmwareImage& image, int slot, int codeLength, int dataLength);

// A header that makes its slot valid: the mark, the title marker and the title "ABC" of 22 December 2009.
SlotHeader ValidHeader();

class PackageBuilder {
public:
    // The directory starts with processor 0 and lengths 0 in every slot. The file carries the addresses
    // of the address plan of the directory as it is when the file is made, which the headers sealed
    // before also carry.
    explicit PackageBuilder(std::uint8_t initialKey = 0x21);

    PackageDirectory& Directory() { return directory_; }
    // The directory as the file carries it: the plan's addresses, then the redirection.
    PackageDirectory Written() const;
    // Changes the written directory after the plan has placed it: the directory lies outside the CRC.
    PackageBuilder& Redirect(std::function<void(PackageDirectory&)> change) {
        redirect_ = std::move(change);
        return *this;
    }
    // Offset in the file at which the next record will start.
    std::size_t Offset() const { return PackageDirectorySize + records_.size(); }

    // An empty slot record. A slot without a name gets the row a build gives it (no processor, no lengths)
    // from here on.
    PackageBuilder& Empty();
    PackageBuilder& Header(const SlotHeader& header);
    // A header record of `header` with what a build puts into it from the slot: the CRC of the content
    // that this slot's records gave (Empty and Raw records give none) and the plan's code and data
    // addresses.
    PackageBuilder& Seal(const SlotHeader& header) { return Header(Sealed(header)); }
    SlotHeader Sealed(SlotHeader header) const;
    PackageBuilder& DataLiteral(const std::vector<std::uint8_t>& bytes, bool blank = false);
    PackageBuilder& CodeLiteral(const std::vector<std::uint16_t>& words, bool blank = false);
    PackageBuilder& Config(const std::vector<std::uint16_t>& words);
    PackageBuilder& DataRun(std::uint8_t value, unsigned count);
    PackageBuilder& CodeRun(std::uint16_t value, unsigned count);
    // A record header with any kind and length followed by raw payload bytes; keys do not advance.
    PackageBuilder& Raw(std::uint8_t kind, unsigned length, const std::vector<std::uint8_t>& payload = {});
    // Bytes placed between the records and the trailer.
    PackageBuilder& Extra(const std::vector<std::uint8_t>& bytes);

    // Directory, records and trailer (initial key and the CRC of every plain payload value).
    std::vector<std::uint8_t> Bytes() const;
    std::uint16_t Crc() const;

private:
    void PutHeader(std::uint8_t kind, unsigned length);
    void FeedCrc(std::uint8_t byte);
    void AdvanceItem(PackageFormat::KeyRule rule, unsigned index);
    void EndSlot();

    PackageDirectory directory_{};
    std::function<void(PackageDirectory&)> redirect_;
    std::vector<std::uint8_t> records_;
    std::uint8_t initialKey_;
    std::uint8_t k_;
    std::uint8_t r_ = 0;
    std::uint8_t nextRecordKey_ = 0x5B;
    std::uint16_t crcRegister_ = 0;
    unsigned dataOffset_ = 0;
    unsigned codeOffset_ = 0;
    int slot_ = 0;
    // What the current slot's records put into the image, as far as they reach.
    std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(DataBytesPerSlot);
    std::vector<std::uint16_t> code_ = std::vector<std::uint16_t>(CodeWordsPerSlot);
    std::vector<std::uint16_t> config_ = std::vector<std::uint16_t>(ConfigWordsPerSlot);
};

struct RecordInfo {
    std::size_t offset;
    int slot;
    std::uint8_t kind;
    unsigned length;
    std::span<const std::uint8_t> payload;
};

// Walks the records of a well-formed file: headers descrambled, payloads located.
std::vector<RecordInfo> WalkRecords(std::span<const std::uint8_t> file);

}  // namespace zv::test
