#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "image/AddressPlan.h"
#include "image/Crc16.h"
#include "image/PackageFile.h"
#include "image/PackageScramble.h"

// Loading a package: the records descrambled into the image, then the checks that what the Dorvat will
// be sent is exactly what the file holds.

namespace zv {
namespace {

using namespace package_scramble;

std::uint16_t BlankWordFor(std::int32_t processor, std::uint16_t descrambled) {
    if (processor == 0 || processor == 1) return 0x3FFF;
    if (processor == 2 || processor == 3) return 0xFFFF;
    return descrambled;
}

// The first field of an empty slot's row that the build never writes there: an unnamed slot has the
// unnamed row exactly; a named one a name of at most 15 characters, and either no processor and no
// lengths, or a processor of the table with lengths inside the regions (1024 words in slots 16-19).
std::optional<RowNotBuilt> RowTheBuildNeverWrites(const PackageDirectory& directory, int slot) {
    const SlotRow row = RowOf(directory, slot);
    const auto one = [](RowField field, std::int64_t found, std::int64_t built,
                        std::string_view slotKind) -> std::optional<RowNotBuilt> {
        if (found == built) return std::nullopt;
        return RowNotBuilt{field, found, built, built, slotKind};
    };
    const auto range = [](RowField field, std::int64_t found, std::int64_t lowest,
                          std::int64_t highest) -> std::optional<RowNotBuilt> {
        if (found >= lowest && found <= highest) return std::nullopt;
        return RowNotBuilt{field, found, lowest, highest, {}};
    };
    const std::size_t nameLength = directory.NameOf(slot).size();
    if (nameLength == 0) {
        const SlotRow& built = UnnamedSlotRow;
        constexpr std::string_view unnamed = "a slot without a name";
        for (const auto& field : {one(RowField::Processor, row.processor, built.processor, unnamed),
                                  one(RowField::Options, row.options, built.options, unnamed),
                                  one(RowField::KalExp, row.kalExp, built.kalExp, unnamed),
                                  one(RowField::Kontrola, row.kontrola, built.kontrola, unnamed),
                                  one(RowField::CodeLength, row.codeLength, built.codeLength, unnamed),
                                  one(RowField::DataLength, row.dataLength, built.dataLength, unnamed)}) {
            if (field) return field;
        }
        return std::nullopt;
    }
    const auto longestName = static_cast<std::int64_t>(directory.name[slot].size()) - 1;
    if (auto name = range(RowField::NameLength, static_cast<std::int64_t>(nameLength), 1, longestName))
        return name;
    if (row.processor == NoProcessor) {
        constexpr std::string_view noProcessor = "a slot without a processor";
        if (auto code = one(RowField::CodeLength, row.codeLength, UnnamedSlotRow.codeLength, noProcessor))
            return code;
        return one(RowField::DataLength, row.dataLength, UnnamedSlotRow.dataLength, noProcessor);
    }
    if (auto processor = range(RowField::Processor, row.processor, NoProcessor, ProcessorCount - 1))
        return processor;
    if (auto code = range(RowField::CodeLength, row.codeLength, 0, CodeWordsPerSlot)) return code;
    if (auto high =
            one(RowField::CodeLength, row.codeLength, SlotCodeLength(slot, row.codeLength), "slots 16-19"))
        return high;
    return range(RowField::DataLength, row.dataLength, 0, DataBytesPerSlot);
}

class Loader {
public:
    Loader(ByteSource& file, FirmwareImage& image, const PackageDirectory& directory,
           std::uint64_t recordsEnd)
        : file_(file), image_(image), directory_(directory), end_(recordsEnd) {}

    PackageLoad Run(std::uint8_t initialKey, std::uint16_t storedCrc);

private:
    bool ReadRecord();
    bool ReadPayload(std::span<std::byte> dst);
    bool Fail(LoadError error) {
        result_.error = error;
        return false;
    }
    void EndSlot() {
        covered_[slot_] = {codeOffset_, dataOffset_, configBytes_};
        ++slot_;
        dataOffset_ = 0;
        codeOffset_ = 0;
        configBytes_ = 0;
    }
    bool CheckLengths();
    bool CheckEmptyRows();
    bool CheckAddressPlan();
    bool CheckValidSlots();
    bool CheckRegions();
    bool LoadHeader(std::uint8_t record);
    bool LoadDataLiteral(std::uint8_t record, bool blank);
    bool LoadCodeLiteral(std::uint8_t record, bool blank);
    bool LoadConfig(std::uint8_t record);
    bool LoadDataRun(std::uint8_t record);
    bool LoadCodeRun(std::uint8_t record);

    ByteSource& file_;
    FirmwareImage& image_;
    const PackageDirectory& directory_;
    const std::uint64_t end_;  // the records stop where the trailer begins
    std::uint64_t position_ = PackageDirectorySize;
    PackageLoad result_;
    Crc16 crc_;
    std::uint8_t runningKey_ = 0;
    int slot_ = 0;
    unsigned dataOffset_ = 0;
    unsigned codeOffset_ = 0;
    unsigned configBytes_ = 0;  // of the current slot, from its first configuration word
    unsigned length_ = 0;
    // What the records of each slot filled, from the start of each region: code words, data bytes and
    // configuration bytes.
    struct Covered {
        unsigned code = 0, data = 0, config = 0;
    };
    std::array<Covered, SlotCount> covered_{};
};

PackageLoad Loader::Run(std::uint8_t initialKey, std::uint16_t storedCrc) {
    runningKey_ = initialKey;
    crc_.Clear();
    while (slot_ < SlotCount) {
        if (!ReadRecord()) {
            result_.slot = slot_;
            return result_;
        }
    }
    result_.detail = {};
    result_.storedCrc = storedCrc;
    result_.computedCrc = crc_.Finish();
    for (int k = 0; k < SlotCount; ++k) {
        if (image_.headerRegion[k].IsValid()) ++result_.validSlots;
    }
    if (result_.computedCrc != storedCrc) {
        result_.error = LoadError::CrcMismatch;
    } else if (result_.validSlots == 0) {
        result_.error = LoadError::NoValidSlot;
    } else if (CheckLengths() && CheckEmptyRows() && CheckAddressPlan() && CheckValidSlots()) {
        CheckRegions();
    }
    return result_;
}

// A valid slot's lengths say how much of its regions the upload sends, yet only the slot CRC guards them.
// Its records lie inside the file CRC: the lengths must be exactly what they hold, so that every word and
// byte sent came from the file. Slots 16-19 hold 1024 words of code in every package a build makes.
bool Loader::CheckLengths() {
    for (int k = 0; k < SlotCount; ++k) {
        if (!image_.headerRegion[k].IsValid()) continue;
        result_.slot = k;
        const std::int32_t code = directory_.codeLength[k];
        const std::int32_t data = directory_.dataLength[k];
        const bool codeBad = code < 0 || code > CodeWordsPerSlot;
        if (codeBad || data < 0 || data > DataBytesPerSlot) {
            result_.detail =
                LengthOutOfRange{codeBad ? RegionKind::Code : RegionKind::Data, codeBad ? code : data};
            return Fail(LoadError::DirectoryLength);
        }
        const Covered& covered = covered_[k];
        if (static_cast<unsigned>(code) != covered.code) {
            result_.detail = LengthNotHeld{RegionKind::Code, code, covered.code};
            return Fail(LoadError::LengthMismatch);
        }
        if (static_cast<unsigned>(data) != covered.data) {
            result_.detail = LengthNotHeld{RegionKind::Data, data, covered.data};
            return Fail(LoadError::LengthMismatch);
        }
        if (code != SlotCodeLength(k, code)) {
            result_.detail = LengthNotHeld{RegionKind::Code, code, covered.code};
            return Fail(LoadError::HighSlotLength);
        }
    }
    result_.slot = -1;
    return true;
}

// An empty slot sends only its header, to the address its row places it at, and the row moves every later
// slot's addresses with it. No CRC covers it, so it must be a row the build writes for a slot without a
// program.
bool Loader::CheckEmptyRows() {
    for (int k = 0; k < SlotCount; ++k) {
        if (image_.headerRegion[k].IsValid()) continue;
        if (const std::optional<RowNotBuilt> row = RowTheBuildNeverWrites(directory_, k)) {
            result_.slot = k;
            result_.detail = *row;
            return Fail(LoadError::EmptySlotRow);
        }
    }
    return true;
}

// Every address of every slot must be where the build puts it, computed from the directory's own
// processors and code lengths: no CRC covers the directory, and a changed address would send a header or
// a configuration elsewhere, or write an empty slot's header over another slot's.
bool Loader::CheckAddressPlan() {
    const AddressPlan plan = PlanAddresses(directory_);
    for (int k = 0; k < SlotCount; ++k) {
        const std::array<std::pair<RegionKind, std::int64_t>, 4> planned{{
            {RegionKind::Code, plan[k].code},
            {RegionKind::Data, plan[k].data},
            {RegionKind::Config, plan[k].config},
            {RegionKind::Header, plan[k].header},
        }};
        const std::array<std::int32_t, 4> found{directory_.codeAddress[k], directory_.dataAddress[k],
                                                directory_.configAddress[k], directory_.headerAddress[k]};
        for (std::size_t i = 0; i < planned.size(); ++i) {
            if (found[i] == planned[i].second) continue;
            result_.slot = k;
            result_.detail = AddressOffPlan{planned[i].first, found[i], planned[i].second};
            return Fail(LoadError::PlanMismatch);
        }
    }
    return true;
}

// A valid slot goes to the Dorvat as its regions hold it: every byte it sends must come from this file
// (its lengths are those of its records, see CheckLengths) and agree with the slot CRC, and its header
// must place it where the directory does. The build always writes packages that pass; a file that fails
// was changed by hand or damaged in the directory, which the file CRC does not cover.
bool Loader::CheckValidSlots() {
    for (int k = 0; k < SlotCount; ++k) {
        const SlotHeader& header = image_.headerRegion[k];
        if (!header.IsValid()) continue;
        result_.slot = k;
        const unsigned config = covered_[k].config;
        if (config < 2 * ConfigWordsPerSlot) {
            result_.detail = RegionNotCovered{RegionKind::Config, config, 2 * ConfigWordsPerSlot};
            return Fail(LoadError::NotCovered);
        }
        const auto mismatch = [this](RegionKind region, std::int32_t directory, std::int32_t inHeader) {
            result_.detail = HeaderAddressDiffers{region, inHeader, directory};
            return Fail(LoadError::AddressMismatch);
        };
        if (header.codeAddress != directory_.codeAddress[k])
            return mismatch(RegionKind::Code, directory_.codeAddress[k], header.codeAddress);
        if (header.dataAddress != directory_.dataAddress[k])
            return mismatch(RegionKind::Data, directory_.dataAddress[k], header.dataAddress);
        const std::uint16_t crc = SlotCrc(image_, k, directory_.codeLength[k], directory_.dataLength[k]);
        if (crc != header.crc) {
            result_.detail = SlotCrcDiffers{header.crc, crc};
            return Fail(LoadError::SlotCrcMismatch);
        }
    }
    result_.slot = -1;
    return true;
}

// Every region lies inside the Dorvat's memory, and no request lands on a byte of an earlier region's
// content (FindClashes): what the Dorvat holds afterwards is then exactly the package.
bool Loader::CheckRegions() {
    const std::vector<RegionClash> clashes =
        FindClashes(UploadRegions(image_, directory_), ValidSlotsOf(image_));
    if (clashes.empty()) {
        result_.slot = -1;
        result_.detail = {};
        return true;
    }
    const RegionClash& first = clashes.front();
    result_.slot = first.written.slot;
    result_.detail = RegionConflict{first.written, first.under};
    return Fail(first.outside ? LoadError::OutsideMemory : LoadError::Overlap);
}

bool Loader::ReadPayload(std::span<std::byte> dst) {
    if (end_ - position_ < dst.size()) return Fail(LoadError::Truncated);
    if (file_.Read(dst) != dst.size()) return Fail(LoadError::ReadFailed);
    position_ += dst.size();
    return true;
}

bool Loader::ReadRecord() {
    result_.detail = RecordAt{position_, 0, 0};
    std::array<std::uint8_t, RecordHeaderSize> header{};
    if (!ReadPayload(std::as_writable_bytes(std::span(header)))) return false;
    const std::uint8_t record = header[3];
    const std::uint8_t k = runningKey_;
    const std::uint8_t kind = Byte(header[1] ^ k ^ record ^ KindMask);
    length_ = Byte(header[0] ^ k ^ record ^ LengthLowMask) | (Byte(header[2] ^ k ^ LengthHighMask) << 8);
    result_.detail = RecordAt{position_ - RecordHeaderSize, kind, length_};
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::EmptySlotRecord:
            image_.headerRegion[slot_].mark = LoadedEmptyMark;
            EndSlot();
            return true;
        case RecordKind::HeaderRecord:
            return LoadHeader(record);
        case RecordKind::DataLiteral:
            return LoadDataLiteral(record, false);
        case RecordKind::DataBlankLiteral:
            return LoadDataLiteral(record, true);
        case RecordKind::CodeLiteral:
            return LoadCodeLiteral(record, false);
        case RecordKind::CodeBlankLiteral:
            return LoadCodeLiteral(record, true);
        case RecordKind::ConfigRecord:
            return LoadConfig(record);
        case RecordKind::DataRun:
            return LoadDataRun(record);
        case RecordKind::CodeRun:
            return LoadCodeRun(record);
    }
    return Fail(LoadError::UnknownKind);
}

bool Loader::LoadHeader(std::uint8_t record) {
    if (length_ != SlotHeaderSize) return Fail(LoadError::HeaderLength);
    auto bytes = image_.headerRegion[slot_].Bytes();
    if (!ReadPayload(Writable(bytes))) return false;
    XorBytes(bytes, 0, ItemKeyRule, runningKey_, record);
    crc_.Feed(bytes);
    EndSlot();
    return true;
}

bool Loader::LoadDataLiteral(std::uint8_t record, bool blank) {
    if (length_ > DataBytesPerSlot - dataOffset_) return Fail(LoadError::PastRegion);
    auto bytes = std::span(image_.dataRegion[slot_]).subspan(dataOffset_, length_);
    if (!ReadPayload(Writable(bytes))) return false;
    XorBytes(bytes, dataOffset_, DataKeyRule, runningKey_, record);
    crc_.Feed(bytes);
    if (blank) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0xFF});
    dataOffset_ += length_;
    return true;
}

bool Loader::LoadCodeLiteral(std::uint8_t record, bool blank) {
    // The length counts bytes; an odd last byte would land in the next word unscrambled and outside the
    // CRC, and reach the Dorvat. The writer never makes one.
    if (length_ > 2 * (CodeWordsPerSlot - codeOffset_)) return Fail(LoadError::PastRegion);
    if (length_ % 2 != 0) return Fail(LoadError::OddLength);
    auto& region = image_.codeRegion[slot_];
    auto raw = std::span(reinterpret_cast<std::uint8_t*>(region.data() + codeOffset_), length_);
    if (!ReadPayload(Writable(raw))) return false;
    auto words = std::span(region).subspan(codeOffset_, length_ / 2);
    XorCodeWords(words, codeOffset_, runningKey_, record);
    crc_.Feed(AsBytes(words));
    if (blank) {
        for (std::uint16_t& w : words)
            w = BlankWordFor(directory_.processor[slot_], w);
    }
    codeOffset_ += length_ / 2;
    return true;
}

bool Loader::LoadConfig(std::uint8_t record) {
    if (length_ > 2 * ConfigWordsPerSlot) return Fail(LoadError::PastRegion);
    if (length_ % 2 != 0) return Fail(LoadError::OddLength);
    auto& region = image_.configRegion[slot_];
    auto raw = std::span(reinterpret_cast<std::uint8_t*>(region.data()), length_);
    if (!ReadPayload(Writable(raw))) return false;
    auto words = std::span(region).first(length_ / 2);
    XorConfigWords(words, runningKey_, record);
    crc_.Feed(AsBytes(words));
    configBytes_ = std::max(configBytes_, length_);
    return true;
}

bool Loader::LoadDataRun(std::uint8_t record) {
    if (length_ > DataBytesPerSlot - dataOffset_) return Fail(LoadError::PastRegion);
    std::uint8_t value = 0;
    if (!ReadPayload(std::as_writable_bytes(std::span(&value, 1)))) return false;
    value = XorRunByte(value, runningKey_, record);
    crc_.Feed(value);
    std::fill_n(image_.dataRegion[slot_].begin() + dataOffset_, length_, value);
    dataOffset_ += length_;
    return true;
}

bool Loader::LoadCodeRun(std::uint8_t record) {
    if (length_ > CodeWordsPerSlot - codeOffset_) return Fail(LoadError::PastRegion);
    std::uint16_t value = 0;
    if (!ReadPayload(std::as_writable_bytes(std::span(&value, 1)))) return false;
    value = XorRunWord(value, runningKey_, record);
    crc_.FeedWord(value);
    std::fill_n(image_.codeRegion[slot_].begin() + codeOffset_, length_, value);
    codeOffset_ += length_;
    return true;
}

}  // namespace

std::uint16_t SlotCrc(const FirmwareImage& image, int slot, std::int32_t codeLength,
                      std::int32_t dataLength) {
    const auto code = static_cast<std::size_t>(std::clamp(codeLength, 0, CodeWordsPerSlot));
    const auto data = static_cast<std::size_t>(std::clamp(dataLength, 0, DataBytesPerSlot));
    Crc16 crc;
    crc.Clear();
    crc.Feed(AsBytes(std::span(image.codeRegion[slot]).first(code)));
    crc.Feed(std::span(image.dataRegion[slot]).first(data));
    crc.Feed(AsBytes(std::span(image.configRegion[slot])));
    return crc.Finish();
}

PackageLoad LoadPackage(ByteSource& file, FirmwareImage& image, PackageDirectory& directory) {
    PackageLoad result;
    const std::uint64_t size = file.Size();
    if (size < MinimumPackageSize) {
        result.error = LoadError::TooShort;
        result.detail = FileTooShort{size};
        return result;
    }
    std::array<std::uint8_t, PackageTrailerSize> trailer{};
    if (!file.Seek(size - PackageTrailerSize) ||
        file.Read(std::as_writable_bytes(std::span(trailer))) != trailer.size() || !file.Seek(0) ||
        file.Read(std::as_writable_bytes(directory.Bytes())) != PackageDirectorySize) {
        result.error = LoadError::ReadFailed;
        result.detail = RecordAt{};
        return result;
    }
    Loader loader(file, image, directory, size - PackageTrailerSize);
    return loader.Run(trailer[0], static_cast<std::uint16_t>(trailer[1] | (trailer[2] << 8)));
}

}  // namespace zv
