/*
 * Reads and writes packages: a directory as it stands, then scrambled records slot by slot, then a
 * trailer with the first running key and a CRC. LoadPackage reads trailer and directory, then a
 * Loader decodes records into the FirmwareImage's regions until every slot has closed, keeping a
 * running key and a CRC over plain values; afterwards it checks the CRC, the directory lengths,
 * the address plan, each valid slot and the upload regions, in that order. The Writer walks the
 * same slots, run-length encoding data and code and scrambling in place. Both sides share the Xor
 * helpers, whose exclusive-or both scrambles and descrambles.
 */
#include "image/PackageFile.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "image/AddressPlan.h"
#include "image/Crc16.h"

namespace zv {
namespace {

using namespace PackageFormat;

// Keys::AdvanceItem reduces step with a single subtraction, which is enough only because the
// multiplier is below the modulus; a zero modulus would divide by zero in the % steps.
static_assert(DataKeyRule.modulus > 0 && DataKeyRule.multiplier < DataKeyRule.modulus);
static_assert(ItemKeyRule.modulus > 0 && ItemKeyRule.multiplier < ItemKeyRule.modulus);

// Byte and Word keep the low 8 or 16 bits, so key sums and indexes wrap modulo 256 or 65536.
constexpr std::uint8_t Byte(std::uint64_t v) {
    return static_cast<std::uint8_t>(v & 0xFFu);
}
constexpr std::uint16_t Word(std::uint64_t v) {
    return static_cast<std::uint16_t>(v & 0xFFFFu);
}

// The two keys while a record's payload is handled. The running key K goes on from record to record;
// the record key R starts from the record's header byte 3 and advances by (A * i) mod N after the item
// with index i. `step` keeps (A * i) mod N incrementally, since i only ever grows by one inside a record.
// The payload loops keep one of these as a local, so that the keys stay in registers.
struct Keys {
    // The two-argument constructor, used for runs, leaves rule at {1, 1} and step at 0: only
    // AdvanceRun is called on those keys.
    std::uint8_t k;
    std::uint8_t r;
    KeyRule rule{1, 1};
    unsigned step = 0;

    Keys(std::uint8_t running, std::uint8_t record) : k(running), r(record) {}
    // step starts at (A * firstIndex) mod N, so R's increments follow the item's place in the
    // whole region, not in the record: firstIndex 5 with A 2 and N 3 starts step at 1.
    Keys(std::uint8_t running, std::uint8_t record, KeyRule itemRule, unsigned firstIndex)
        : k(running),
          r(record),
          rule(itemRule),
          step((itemRule.multiplier * firstIndex) % itemRule.modulus) {}

    // Word masks: R in the low byte and K in the high byte for code; the other way round for configuration.
    std::uint16_t CodeKey() const { return Word(r | (k << 8)); }
    // The same two bytes in opposite halves: with k 0x12 and r 0x34, CodeKey is 0x1234 and
    // ConfigKey 0x3412.
    std::uint16_t ConfigKey() const { return Word(k | (r << 8)); }
    void AdvanceItem() {
        // R gains (A * i) mod N for the item just handled; step then moves to the value for i + 1
        // by adding A and taking off N once it reaches N.
        r = Byte(r + step);
        step += rule.multiplier;
        if (step >= rule.modulus) step -= rule.modulus;
        // K moves by KeyStep for every item in literals and runs alike, which lets XorCodeWords
        // compute the final running key as a product.
        k = Byte(k + KeyStep);
    }
    // After the one value of a run only the running key moves.
    void AdvanceRun() { k = Byte(k + KeyStep); }
};

// Byte items of data literals and headers: the same exclusive-or scrambles and descrambles.
void XorBytes(std::span<std::uint8_t> bytes, unsigned firstIndex, KeyRule rule, std::uint8_t& running,
              std::uint8_t record) {
    // The index is mixed in as its low byte, so equal plain bytes at different places scramble
    // differently; running is written back so the next record continues the key sequence.
    Keys keys(running, record, rule, firstIndex);
    unsigned i = firstIndex;
    for (std::uint8_t& b : bytes) {
        b = Byte(b ^ i ^ keys.r ^ keys.k ^ ByteMask);
        keys.AdvanceItem();
        ++i;
    }
    running = keys.k;
}

// The keys of item i depend on i only through K (KeyStep per item) and R (a sum of (A * i) mod N, which
// gains the same amount over every N items), so both repeat after CodeKeyPeriod items. Their offsets from
// the keys at the start of a literal are tabulated once, for each of the N phases of the first index;
// the code loop then adds the start keys byte by byte, a form the compiler vectorises.
constexpr unsigned Gcd(unsigned a, unsigned b) {
    return b == 0 ? a : Gcd(b, a % b);
}
// R's increments repeat every N items and add the same perCycle each cycle, since the indexes then
// cover every residue once. R returns after N * 256 / gcd(perCycle mod 256, 256) items, K after
// 256 / gcd(KeyStep, 256); the period is their least common multiple. With N 3 and A 2, perCycle
// is 0 + 2 + 1 = 3, giving an R period of 768; a perCycle of 0 mod 256 gives gcd 256 and a factor
// of 1.
constexpr unsigned KeyPeriod(KeyRule rule) {
    unsigned perCycle = 0;  // what R gains over N items
    for (unsigned i = 0; i < rule.modulus; ++i)
        perCycle += (rule.multiplier * i) % rule.modulus;
    const unsigned rPeriod = rule.modulus * (256 / Gcd(perCycle % 256, 256));
    const unsigned kPeriod = 256 / Gcd(KeyStep, 256);
    // Dividing before multiplying keeps the intermediate of the least common multiple small.
    return rPeriod / Gcd(rPeriod, kPeriod) * kPeriod;
}
constexpr unsigned CodeKeyPeriod = KeyPeriod(ItemKeyRule);
static_assert(CodeKeyPeriod <= 4096, "the offset tables stay small");

// r holds, for each phase of the first index mod N, R's offset from the record byte after j items;
// k holds K's offset j * KeyStep. Bytes suffice because only sums modulo 256 are used.
struct CodeKeyOffsets {
    std::array<std::array<std::uint8_t, CodeKeyPeriod>, ItemKeyRule.modulus>
        r;  // by phase of the first index
    std::array<std::uint8_t, CodeKeyPeriod> k;
};

constexpr CodeKeyOffsets MakeCodeKeyOffsets() {
    CodeKeyOffsets offsets{};
    for (unsigned phase = 0; phase < ItemKeyRule.modulus; ++phase) {
        unsigned r = 0;
        for (unsigned j = 0; j < CodeKeyPeriod; ++j) {
            offsets.r[phase][j] = Byte(r);
            // The increment after item j of a literal whose first index is congruent to phase: the
            // same (A * i) mod N that Keys::AdvanceItem adds for index i.
            r += (ItemKeyRule.multiplier * (phase + j)) % ItemKeyRule.modulus;
        }
    }
    for (unsigned j = 0; j < CodeKeyPeriod; ++j)
        offsets.k[j] = Byte(j * KeyStep);
    return offsets;
}
// Computed by the compiler: ItemKeyRule.modulus rows of CodeKeyPeriod bytes plus one row for K,
// bounded by the static_assert above.
constexpr CodeKeyOffsets CodeKeys = MakeCodeKeyOffsets();

void XorCodeWords(std::span<std::uint16_t> words, unsigned firstIndex, std::uint8_t& running,
                  std::uint8_t record) {
    const std::uint8_t k0 = running;
    // Only firstIndex mod N picks the row, since the offsets for index firstIndex + j equal those
    // for phase + j.
    const auto& dr = CodeKeys.r[firstIndex % ItemKeyRule.modulus];
    const auto& dk = CodeKeys.k;
    std::uint16_t* w = words.data();
    std::uint16_t index = Word(firstIndex);
    // The tables cover one period, so each chunk of CodeKeyPeriod words restarts j at 0; the keys
    // at word base + j equal those at j because both offsets repeat after a period.
    for (std::size_t base = 0; base < words.size(); base += CodeKeyPeriod) {
        const std::size_t count = std::min<std::size_t>(CodeKeyPeriod, words.size() - base);
        for (std::size_t j = 0; j < count; ++j) {
            // Same layout as Keys::CodeKey: R in the low byte, K in the high byte.
            const auto key = static_cast<std::uint16_t>(Byte(record + dr[j]) | (Byte(k0 + dk[j]) << 8));
            w[base + j] = Word(w[base + j] ^ index ^ key ^ CodeWordMask);
            // index is 16 bits wide, so it wraps as Word(i) does in the loops built on Keys.
            ++index;
        }
    }
    // K moved by KeyStep once per word, so its end value is computed at once; Byte reduces the
    // product modulo 256, the same as that many additions.
    running = Byte(k0 + words.size() * KeyStep);
}

void XorConfigWords(std::span<std::uint16_t> words, std::uint8_t& running, std::uint8_t record) {
    // Configuration always starts at index 0: the writer sends the whole region as one record, and
    // the loader places every configuration record at the region's first word.
    Keys keys(running, record, ItemKeyRule, 0);
    unsigned i = 0;
    for (std::uint16_t& w : words) {
        w = Word(w ^ i ^ keys.ConfigKey() ^ ConfigWordMask);
        keys.AdvanceItem();
        ++i;
    }
    running = keys.k;
}

// The one value of a run record, in either direction.
std::uint8_t XorRunByte(std::uint8_t value, std::uint8_t& running, std::uint8_t record) {
    // A run mixes in no index and does not advance R: its one value stands for every item it
    // fills.
    Keys keys(running, record);
    value = Byte(value ^ keys.r ^ keys.k ^ ByteMask);
    keys.AdvanceRun();
    running = keys.k;
    return value;
}

std::uint16_t XorRunWord(std::uint16_t value, std::uint8_t& running, std::uint8_t record) {
    Keys keys(running, record);
    // A code run word takes the code mask layout of literals but no index term.
    value = Word(value ^ keys.CodeKey() ^ CodeWordMask);
    keys.AdvanceRun();
    running = keys.k;
    return value;
}

// Views the words as their bytes in memory order, so the CRC and the file see each word in the
// platform's byte order.
std::span<const std::uint8_t> AsBytes(std::span<const std::uint16_t> words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()};
}

std::span<std::byte> Writable(std::span<std::uint8_t> bytes) {
    return std::as_writable_bytes(bytes);
}

// Used only for blank code literals: processors 0 and 1 get 0x3FFF, 2 and 3 get 0xFFFF, and any
// other processor keeps the descrambled word, so for it the blank kind changes nothing.
std::uint16_t BlankWordFor(std::int32_t processor, std::uint16_t descrambled) {
    if (processor == 0 || processor == 1) return 0x3FFF;
    if (processor == 2 || processor == 3) return 0xFFFF;
    return descrambled;
}

// ---------------------------------------------------------------------------------------------------
// Loading

class Loader {
public:
    // Reads from the file's current position, which LoadPackage leaves just past the directory,
    // where position_ starts.
    Loader(ByteSource& file, FirmwareImage& image, const PackageDirectory& directory,
           std::uint64_t recordsEnd)
        : file_(file), image_(image), directory_(directory), end_(recordsEnd) {}

    PackageLoad Run(std::uint8_t initialKey, std::uint16_t storedCrc);

private:
    bool ReadRecord();
    bool ReadPayload(std::span<std::byte> dst);
    // Records the error and returns false, so each step can end with return Fail(...) and the
    // false unwinds through every bool-returning caller up to Run.
    bool Fail(LoadError error) {
        result_.error = error;
        return false;
    }
    // Called only for empty-slot and header records, which therefore close a slot; what the slot
    // filled is saved in covered_ before the offsets restart at 0 for the next slot.
    void EndSlot() {
        covered_[slot_] = {codeOffset_, dataOffset_, configBytes_};
        ++slot_;
        dataOffset_ = 0;
        codeOffset_ = 0;
        configBytes_ = 0;
    }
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
    // The largest configuration length seen, in bytes; a second configuration record in a slot
    // writes from index 0 again instead of adding.
    unsigned configBytes_ = 0;  // of the current slot, from its first configuration word
    // The current record's length field: bytes for literals, configuration and headers, items for
    // runs (words for code runs, bytes for data runs).
    unsigned length_ = 0;
    // What the records of each slot filled, from the start of each region: code words, data bytes and
    // configuration bytes.
    struct Covered {
        unsigned code = 0, data = 0, config = 0;
    };
    std::array<Covered, SlotCount> covered_{};
};

PackageLoad Loader::Run(std::uint8_t initialKey, std::uint16_t storedCrc) {
    // The trailer's key is the one the writer drew before its first record.
    runningKey_ = initialKey;
    crc_.Clear();
    // Each record either adds to the current slot or closes it, so the loop ends after the last
    // slot's closing record; any failure stops it with the slot it was in.
    while (slot_ < SlotCount) {
        if (!ReadRecord()) {
            result_.slot = slot_;
            return result_;
        }
    }
    result_.storedCrc = storedCrc;
    result_.computedCrc = crc_.Finish();
    for (int k = 0; k < SlotCount; ++k) {
        // Validity comes from each loaded header's own IsValid, not from the directory; an
        // empty-slot record leaves LoadedEmptyMark in its slot's header mark.
        if (image_.headerRegion[k].IsValid()) ++result_.validSlots;
    }
    if (result_.computedCrc != storedCrc) {
        result_.error = LoadError::CrcMismatch;
    } else if (result_.validSlots == 0) {
        result_.error = LoadError::NoValidSlot;
    } else {
        // The upload sends a valid slot's lengths from its regions; a length past them would read beyond.
        for (int k = 0; k < SlotCount && result_.Ready(); ++k) {
            if (!image_.headerRegion[k].IsValid()) continue;
            const std::int32_t code = directory_.codeLength[k];
            const std::int32_t data = directory_.dataLength[k];
            const bool codeBad = code < 0 || code > CodeWordsPerSlot;
            if (codeBad || data < 0 || data > DataBytesPerSlot) {
                result_.error = LoadError::DirectoryLength;
                result_.slot = k;
                result_.inCode = codeBad;
                result_.length = static_cast<std::uint32_t>(codeBad ? code : data);
            }
        }
        // CheckValidSlots casts the directory lengths to unsigned, which holds only because the
        // loop above has already rejected negative ones.
        if (result_.Ready() && CheckAddressPlan() && CheckValidSlots()) CheckRegions();
    }
    return result_;
}

// Every address of every slot must be where the build puts it, computed from the directory's own
// processors and code lengths: no CRC covers the directory, and a changed address would send a header or
// a configuration elsewhere, or write an empty slot's header over another slot's.
bool Loader::CheckAddressPlan() {
    const AddressPlan plan = PlanAddresses(directory_);
    for (int k = 0; k < SlotCount; ++k) {
        // planned and found list the four regions in the same order, so index i pairs each planned
        // address with the directory's.
        const std::array<std::pair<RegionKind, std::int64_t>, 4> planned{{
            {RegionKind::Code, plan[k].code},
            {RegionKind::Data, plan[k].data},
            {RegionKind::Config, plan[k].config},
            {RegionKind::Header, plan[k].header},
        }};
        const std::array<std::int32_t, 4> found{directory_.codeAddress[k], directory_.dataAddress[k],
                                                directory_.configAddress[k], directory_.headerAddress[k]};
        for (std::size_t i = 0; i < planned.size(); ++i) {
            // The first differing region of the lowest slot is the one reported.
            if (found[i] == planned[i].second) continue;
            result_.slot = k;
            result_.region = planned[i].first;
            result_.planned = planned[i].second;
            result_.directoryAddress = found[i];
            return Fail(LoadError::PlanMismatch);
        }
    }
    return true;
}

// A valid slot goes to the Dorvat as its regions hold it: every byte it sends must come from this file
// and agree with the slot CRC, and its header must place it where the directory does. The build always
// writes packages that pass; a file that fails was changed by hand or damaged in the directory, which
// the file CRC does not cover.
bool Loader::CheckValidSlots() {
    for (int k = 0; k < SlotCount; ++k) {
        const SlotHeader& header = image_.headerRegion[k];
        if (!header.IsValid()) continue;
        // slot is set before any check, so each Fail below reports this slot; -1 at the end means
        // no slot is at fault.
        result_.slot = k;
        const auto code = static_cast<unsigned>(directory_.codeLength[k]);
        const auto data = static_cast<unsigned>(directory_.dataLength[k]);
        const Covered& covered = covered_[k];
        const auto notCovered = [this](RegionKind region, unsigned expected, unsigned found) {
            result_.region = region;
            result_.expected = expected;
            result_.found = found;
            return Fail(LoadError::NotCovered);
        };
        // Covering more than the length passes; the records must only have filled at least
        // codeLength words and dataLength bytes.
        if (covered.code < code) return notCovered(RegionKind::Code, code, covered.code);
        if (covered.data < data) return notCovered(RegionKind::Data, data, covered.data);
        // Configuration goes out whole, so all 2 * ConfigWordsPerSlot bytes must have come from a
        // record.
        if (covered.config < 2 * ConfigWordsPerSlot)
            return notCovered(RegionKind::Config, 2 * ConfigWordsPerSlot, covered.config);
        const auto mismatch = [this](RegionKind region, std::int32_t expected, std::int32_t found) {
            result_.region = region;
            result_.expected = static_cast<std::uint32_t>(expected);
            result_.found = static_cast<std::uint32_t>(found);
            return Fail(LoadError::AddressMismatch);
        };
        if (header.codeAddress != directory_.codeAddress[k])
            return mismatch(RegionKind::Code, directory_.codeAddress[k], header.codeAddress);
        if (header.dataAddress != directory_.dataAddress[k])
            return mismatch(RegionKind::Data, directory_.dataAddress[k], header.dataAddress);
        // SlotCrc hashes the plain code and data up to the directory's lengths and the whole
        // configuration as loaded; blank literals have already replaced their words, so it sees
        // what the upload sends.
        const std::uint16_t crc = SlotCrc(image_, k, directory_.codeLength[k], directory_.dataLength[k]);
        if (crc != header.crc) {
            // expected holds the stored CRC and found the computed one, the order DescribeLoad
            // prints them in.
            result_.expected = header.crc;
            result_.found = crc;
            return Fail(LoadError::SlotCrcMismatch);
        }
    }
    result_.slot = -1;
    return true;
}

// Every region lies inside the Dorvat's memory, and no request lands on a byte of an earlier region's
// content: what the Dorvat holds afterwards is then exactly the package. A later request may cover what
// an earlier one carried only behind a slot's length (requests are whole), and an empty slot's header
// may be replaced by a later header at the same address: the build places unnamed slots so, all on the
// header address of the next slot with a processor.
bool Loader::CheckRegions() {
    // Each region is checked against every region before it in this list.
    const std::vector<UploadRegion> regions = UploadRegions(image_, directory_);
    for (std::size_t j = 0; j < regions.size(); ++j) {
        const UploadRegion& later = regions[j];
        // A region with no requests writes nothing, so it can neither leave memory nor overlap.
        if (later.requests == 0) continue;
        result_.slot = later.slot;
        result_.written = later;
        if (later.End() > DeviceMemorySize) return Fail(LoadError::OutsideMemory);
        for (std::size_t i = 0; i < j; ++i) {
            const UploadRegion& earlier = regions[i];
            // An earlier region protects only its content; with no content it protects no byte.
            if (earlier.content == 0) continue;
            // In 64 bits so address plus content cannot wrap.
            const std::uint64_t contentEnd = std::uint64_t{earlier.address} + earlier.content;
            // Half-open ranges: an earlier region at 0x1000 with 0x14 content bytes ends at
            // 0x1014, so a later one starting at 0x1014 passes and one starting at 0x1010 fails.
            if (later.address >= contentEnd || later.End() <= earlier.address) continue;
            const bool replacedHeader =
                earlier.kind == RegionKind::Header && later.kind == RegionKind::Header &&
                !image_.headerRegion[earlier.slot].IsValid() && later.address == earlier.address;
            // Only an empty slot's header may be replaced, and only at the very same address; a
            // valid slot's header is never written over.
            if (replacedHeader) continue;
            result_.under = earlier;
            return Fail(LoadError::Overlap);
        }
    }
    result_.slot = -1;
    return true;
}

bool Loader::ReadPayload(std::span<std::byte> dst) {
    // Compares against the room left rather than adding to position_, and reports Truncated when
    // the payload would reach into the trailer, before anything is read.
    if (end_ - position_ < dst.size()) return Fail(LoadError::Truncated);
    if (file_.Read(dst) != dst.size()) return Fail(LoadError::ReadFailed);
    position_ += dst.size();
    return true;
}

bool Loader::ReadRecord() {
    // Reset first, so a failure while reading the header reports this record's offset and not the
    // previous record's kind or length.
    result_.offset = position_;
    result_.kind = 0;
    result_.length = 0;
    std::array<std::uint8_t, RecordHeaderSize> header{};
    if (!ReadPayload(std::as_writable_bytes(std::span(header)))) return false;
    // Byte 3 is the record key in plain; kind and low length byte are masked with both keys and
    // the high length byte only with the running key, as Writer::Begin builds them. The header
    // does not move the running key.
    const std::uint8_t record = header[3];
    const std::uint8_t k = runningKey_;
    const std::uint8_t kind = Byte(header[1] ^ k ^ record ^ KindMask);
    length_ = Byte(header[0] ^ k ^ record ^ LengthLowMask) | (Byte(header[2] ^ k ^ LengthHighMask) << 8);
    result_.kind = kind;
    result_.length = length_;
    switch (static_cast<RecordKind>(kind)) {
        // The length is decoded but no payload is read for an empty slot.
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
    // Any kind byte that is no enumerator falls through to here.
    return Fail(LoadError::UnknownKind);
}

bool Loader::LoadHeader(std::uint8_t record) {
    // A header is read straight into the slot's header structure, so its length must be exactly
    // SlotHeaderSize.
    if (length_ != SlotHeaderSize) return Fail(LoadError::HeaderLength);
    auto bytes = image_.headerRegion[slot_].Bytes();
    if (!ReadPayload(Writable(bytes))) return false;
    // Headers use ItemKeyRule from index 0, like WriteHeader; the CRC is fed after descrambling
    // because the writer feeds it before scrambling, so both hash plain bytes.
    XorBytes(bytes, 0, ItemKeyRule, runningKey_, record);
    crc_.Feed(bytes);
    EndSlot();
    return true;
}

bool Loader::LoadDataLiteral(std::uint8_t record, bool blank) {
    // dataOffset_ only grows after passing this test, so it never exceeds DataBytesPerSlot and the
    // subtraction cannot wrap.
    if (length_ > DataBytesPerSlot - dataOffset_) return Fail(LoadError::PastRegion);
    auto bytes = std::span(image_.dataRegion[slot_]).subspan(dataOffset_, length_);
    if (!ReadPayload(Writable(bytes))) return false;
    // The slot-relative offset is the index, so a slot's data records must arrive in region order
    // to descramble.
    XorBytes(bytes, dataOffset_, DataKeyRule, runningKey_, record);
    crc_.Feed(bytes);
    // A blank literal still carries and checks its payload; only afterwards does the image get
    // 0xFF for its bytes.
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
    // The payload is read straight into the code region at the current word, then descrambled
    // there as words.
    auto raw = std::span(reinterpret_cast<std::uint8_t*>(region.data() + codeOffset_), length_);
    if (!ReadPayload(Writable(raw))) return false;
    auto words = std::span(region).subspan(codeOffset_, length_ / 2);
    XorCodeWords(words, codeOffset_, runningKey_, record);
    // The CRC covers the plain words before any blank replacement, as in WriteCodeLiteral.
    crc_.Feed(AsBytes(words));
    if (blank) {
        for (std::uint16_t& w : words)
            w = BlankWordFor(directory_.processor[slot_], w);
    }
    // A code literal's length counts bytes, so the word offset moves by half.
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
    // Every configuration record starts at the first word, so the largest length is what the slot
    // holds.
    configBytes_ = std::max(configBytes_, length_);
    return true;
}

bool Loader::LoadDataRun(std::uint8_t record) {
    if (length_ > DataBytesPerSlot - dataOffset_) return Fail(LoadError::PastRegion);
    std::uint8_t value = 0;
    // A data run carries one scrambled byte; its length counts the bytes it fills.
    if (!ReadPayload(std::as_writable_bytes(std::span(&value, 1)))) return false;
    value = XorRunByte(value, runningKey_, record);
    // The CRC takes the value once, not once per filled byte, as WriteDataRun does.
    crc_.Feed(value);
    std::fill_n(image_.dataRegion[slot_].begin() + dataOffset_, length_, value);
    dataOffset_ += length_;
    return true;
}

bool Loader::LoadCodeRun(std::uint8_t record) {
    // A code run's length counts words, unlike a code literal's, which counts bytes.
    if (length_ > CodeWordsPerSlot - codeOffset_) return Fail(LoadError::PastRegion);
    std::uint16_t value = 0;
    if (!ReadPayload(std::as_writable_bytes(std::span(&value, 1)))) return false;
    value = XorRunWord(value, runningKey_, record);
    crc_.FeedWord(value);
    std::fill_n(image_.codeRegion[slot_].begin() + codeOffset_, length_, value);
    codeOffset_ += length_;
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Writing

class Writer {
public:
    // The writer scrambles the image it is given in place: afterwards its literal, configuration
    // and header bytes hold scrambled values.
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
    std::uint8_t runningKey_ = 0;
    // Once a write fails, ok_ stays false, later writes are skipped and Run reports WriteFailed.
    bool ok_ = true;
};

// The run-length rule: the eighth equal value in a row starts a run (no look-ahead), the run is extended
// to the end of its equal stretch, and everything between two runs goes into one literal.
template <typename T, typename Literal, typename Run>
void EncodeRuns(std::span<const T> values, Literal literal, Run run) {
    // With values x y z z z z z z z z z w, the eighth z at p 9 makes runStart 2: literal(0, 2),
    // the run extends over all nine z as run(z, 9), and the final w gives literal(11, 12). Seven
    // equal values in a row stay inside a literal.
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
        if (count < 8) {
            ++p;
            continue;
        }
        const std::size_t runStart = p - 7;
        // literal only receives positions the scan has passed, so callbacks that scramble them in
        // place, as the Writer's do, leave the comparisons still to come untouched.
        if (runStart > start) literal(start, runStart);
        std::size_t e = p;
        while (e < n && values[e] == current)
            ++e;
        run(current, e - runStart);
        start = e;
        p = e;
        // After a run, count restarts and current takes the next value, so the first comparison
        // counts that value as 1.
        count = 0;
        if (e < n) current = values[e];
    }
    if (start < n) literal(start, n);
}

PackageWrite Writer::Run(const PackageDirectory& directory) {
    // Every valid slot's lengths are checked before anything is written, so a bad length leaves
    // out_ without records.
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!image_.headerRegion[slot].IsValid()) continue;
        const std::int32_t code = directory.codeLength[slot];
        const std::int32_t data = directory.dataLength[slot];
        if (code < 0 || code > CodeWordsPerSlot || data < 0 || data > DataBytesPerSlot) {
            return {WriteError::LengthOutOfRange, slot, 0};
        }
    }
    // The first running key is drawn before the first record and goes into the trailer, where
    // LoadPackage picks it up.
    const std::uint8_t initialKey = random_.Next();
    runningKey_ = initialKey;
    crc_.Clear();
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (!image_.headerRegion[slot].IsValid()) {
            // An empty slot is a lone record of length 0; the loader closes the slot on it.
            Put(Begin(RecordKind::EmptySlotRecord, 0), {});
            continue;
        }
        const auto data =
            std::span<const std::uint8_t>(image_.dataRegion[slot]).first(directory.dataLength[slot]);
        // Data, code, configuration, then the header: the loader keeps separate offsets for data
        // and code, and the header must come last because it closes the slot.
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
    // Key, then CRC low byte and high byte, which LoadPackage reassembles as trailer[1] |
    // trailer[2] << 8.
    const std::array<std::uint8_t, PackageTrailerSize> trailer{initialKey, Byte(crc), Byte(crc >> 8)};
    ok_ = ok_ && out_.Write(std::as_bytes(std::span(trailer)));
    return {ok_ ? WriteError::None : WriteError::WriteFailed, -1, crc};
}

Writer::RecordHeader Writer::Begin(RecordKind kind, unsigned length) {
    // A fresh record key per record; it goes out in plain as byte 3, while the running key is read
    // here but not advanced.
    const std::uint8_t record = random_.Next();
    const std::uint8_t k = runningKey_;
    return {Byte(length ^ k ^ record ^ LengthLowMask),
            Byte(static_cast<unsigned>(kind) ^ k ^ record ^ KindMask),
            Byte((length >> 8) ^ k ^ LengthHighMask), record};
}

void Writer::Put(const RecordHeader& header, std::span<const std::byte> payload) {
    // && short-circuits, so nothing more is written after a failure.
    ok_ = ok_ && out_.Write(std::as_bytes(std::span(header)));
    if (!payload.empty()) ok_ = ok_ && out_.Write(payload);
}

// Literals, configuration words and headers are scrambled in place and written from the image.
void Writer::WriteDataLiteral(int slot, unsigned from, unsigned to) {
    // The CRC takes the plain bytes before XorBytes scrambles them, the order the loader reverses.
    const auto header = Begin(RecordKind::DataLiteral, to - from);
    auto bytes = std::span(image_.dataRegion[slot]).subspan(from, to - from);
    crc_.Feed(bytes);
    XorBytes(bytes, from, DataKeyRule, runningKey_, header[3]);
    Put(header, std::as_bytes(bytes));
}

void Writer::WriteCodeLiteral(int slot, unsigned from, unsigned to) {
    // The length field counts bytes, two per word.
    const auto header = Begin(RecordKind::CodeLiteral, 2 * (to - from));
    auto words = std::span(image_.codeRegion[slot]).subspan(from, to - from);
    crc_.Feed(AsBytes(words));
    XorCodeWords(words, from, runningKey_, header[3]);
    Put(header, std::as_bytes(words));
}

// A run's value is scrambled in a buffer of its own: the values inside the run stay plain in the image.
void Writer::WriteDataRun(std::uint8_t value, unsigned count) {
    const auto header = Begin(RecordKind::DataRun, count);
    // The CRC takes the plain value once; the count goes only into the header.
    crc_.Feed(value);
    const std::uint8_t stored = XorRunByte(value, runningKey_, header[3]);
    Put(header, std::as_bytes(std::span(&stored, 1)));
}

void Writer::WriteCodeRun(std::uint16_t value, unsigned count) {
    const auto header = Begin(RecordKind::CodeRun, count);
    crc_.FeedWord(value);
    const std::uint16_t stored = XorRunWord(value, runningKey_, header[3]);
    Put(header, std::as_bytes(std::span(&stored, 1)));
}

void Writer::WriteConfig(int slot) {
    // The whole configuration region always goes out as one record of 2 * ConfigWordsPerSlot
    // bytes.
    const auto header = Begin(RecordKind::ConfigRecord, 2 * ConfigWordsPerSlot);
    auto words = std::span(image_.configRegion[slot]);
    crc_.Feed(AsBytes(words));
    XorConfigWords(words, runningKey_, header[3]);
    Put(header, std::as_bytes(words));
}

void Writer::WriteHeader(int slot) {
    // Written last in each slot, since the loader closes the slot on this record.
    const auto header = Begin(RecordKind::HeaderRecord, SlotHeaderSize);
    auto bytes = image_.headerRegion[slot].Bytes();
    crc_.Feed(bytes);
    XorBytes(bytes, 0, ItemKeyRule, runningKey_, header[3]);
    Put(header, std::as_bytes(bytes));
}

}  // namespace

std::uint16_t SlotCrc(const FirmwareImage& image, int slot, std::int32_t codeLength,
                      std::int32_t dataLength) {
    // Lengths are clamped into each region, so a negative or too large directory length cannot
    // read past it: -3 counts as 0.
    const auto code = static_cast<std::size_t>(std::clamp(codeLength, 0, CodeWordsPerSlot));
    const auto data = static_cast<std::size_t>(std::clamp(dataLength, 0, DataBytesPerSlot));
    Crc16 crc;
    crc.Clear();
    // Code words, then data bytes, then the whole configuration, all into one CRC.
    crc.Feed(AsBytes(std::span(image.codeRegion[slot]).first(code)));
    crc.Feed(std::span(image.dataRegion[slot]).first(data));
    crc.Feed(AsBytes(std::span(image.configRegion[slot])));
    return crc.Finish();
}

// A kind byte that is no enumerator gets an empty view, which DescribeLoad prints as "record".
std::string_view RecordKindName(std::uint8_t kind) {
    switch (static_cast<RecordKind>(kind)) {
        case RecordKind::EmptySlotRecord:
            return "EmptySlotRecord";
        case RecordKind::HeaderRecord:
            return "HeaderRecord";
        case RecordKind::DataLiteral:
            return "DataLiteral";
        case RecordKind::DataBlankLiteral:
            return "DataBlankLiteral";
        case RecordKind::CodeLiteral:
            return "CodeLiteral";
        case RecordKind::CodeBlankLiteral:
            return "CodeBlankLiteral";
        case RecordKind::ConfigRecord:
            return "ConfigRecord";
        case RecordKind::DataRun:
            return "DataRun";
        case RecordKind::CodeRun:
            return "CodeRun";
    }
    return {};
}

PackageLoad LoadPackage(ByteSource& file, FirmwareImage& image, PackageDirectory& directory) {
    PackageLoad result;
    const std::uint64_t size = file.Size();
    // Set before the size test, so the TooShort message can print it.
    result.fileSize = size;
    if (size < MinimumPackageSize) {
        result.error = LoadError::TooShort;
        return result;
    }
    std::array<std::uint8_t, PackageTrailerSize> trailer{};
    // The trailer comes from the last PackageTrailerSize bytes; the file is then rewound and the
    // directory read from offset 0, which leaves the position just past it for the Loader. A
    // failed seek or short read is reported as ReadFailed before any record is read.
    if (!file.Seek(size - PackageTrailerSize) ||
        file.Read(std::as_writable_bytes(std::span(trailer))) != trailer.size() || !file.Seek(0) ||
        file.Read(std::as_writable_bytes(directory.Bytes())) != PackageDirectorySize) {
        result.error = LoadError::ReadFailed;
        return result;
    }
    // Records end where the trailer begins.
    Loader loader(file, image, directory, size - PackageTrailerSize);
    result = loader.Run(trailer[0], static_cast<std::uint16_t>(trailer[1] | (trailer[2] << 8)));
    // Run returns the Loader's own result, which has no file size, so it is set again.
    result.fileSize = size;
    return result;
}

PackageWrite WritePackageRecords(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                                 RandomBytes& random) {
    return Writer(out, image, random).Run(directory);
}

PackageWrite WritePackage(ByteSink& out, FirmwareImage& image, const PackageDirectory& directory,
                          RandomBytes& random) {
    // The directory is written as it stands, unscrambled and outside the records' CRC.
    if (!out.Write(std::as_bytes(directory.Bytes()))) return {WriteError::WriteFailed, -1, 0};
    return WritePackageRecords(out, image, directory, random);
}

namespace {

std::string DescribeRegion(const UploadRegion& region) {
    char text[96];
    // End() - 1 makes the printed span inclusive of the last byte written.
    std::snprintf(text, sizeof text, "slot %d's %s at 0x%05llX-0x%05llX", region.slot,
                  std::string(RegionKindName(region.kind)).c_str(),
                  static_cast<unsigned long long>(region.address),
                  static_cast<unsigned long long>(region.End() - 1));
    return text;
}

// An address as the directory holds it: 0x31400, or -0x1C000 for a negative one.
std::string SignedHex(std::int64_t value) {
    char text[32];
    // The sign is printed apart, since %llX takes only an unsigned magnitude.
    const auto magnitude = static_cast<unsigned long long>(value < 0 ? -value : value);
    std::snprintf(text, sizeof text, "%s0x%05llX", value < 0 ? "-" : "", magnitude);
    return text;
}

}  // namespace

std::string DescribeLoad(const PackageLoad& load) {
    char text[240];
    // The kind, offset and length are the fields ReadRecord sets for the record being read.
    const std::string_view name = RecordKindName(load.kind);
    const std::string kind = name.empty() ? std::string("record") : std::string(name);
    const auto offset = static_cast<unsigned long long>(load.offset);
    switch (load.error) {
        case LoadError::None:
            std::snprintf(text, sizeof text, "ready: %d valid slot%s, CRC 0x%04X", load.validSlots,
                          load.validSlots == 1 ? "" : "s", load.computedCrc);
            break;
        case LoadError::TooShort:
            std::snprintf(text, sizeof text, "too short for a package: %llu bytes, at least %d needed",
                          static_cast<unsigned long long>(load.fileSize), MinimumPackageSize);
            break;
        case LoadError::ReadFailed:
            std::snprintf(text, sizeof text, "read error at offset %llu", offset);
            break;
        case LoadError::Truncated:
            if (name.empty()) {
                std::snprintf(text, sizeof text, "file ends at offset %llu, before slot %d is complete",
                              offset, load.slot);
            } else {
                std::snprintf(text, sizeof text,
                              "file ends inside the payload of %s at offset %llu (slot %d)", kind.c_str(),
                              offset, load.slot);
            }
            break;
        case LoadError::UnknownKind:
            std::snprintf(text, sizeof text, "unknown record kind 0x%02X at offset %llu (slot %d)", load.kind,
                          offset, load.slot);
            break;
        case LoadError::PastRegion:
            std::snprintf(text, sizeof text, "%s of length %u at offset %llu runs past its region of slot %d",
                          kind.c_str(), load.length, offset, load.slot);
            break;
        case LoadError::CrcMismatch:
            std::snprintf(text, sizeof text, "CRC mismatch: stored 0x%04X, computed 0x%04X", load.storedCrc,
                          load.computedCrc);
            break;
        case LoadError::NoValidSlot:
            std::snprintf(text, sizeof text, "no valid slot");
            break;
        case LoadError::DirectoryLength:
            // Cast back to signed, so a negative directory length kept in the unsigned field
            // prints as negative.
            std::snprintf(text, sizeof text, "directory %s length %d of valid slot %d is out of range (0-%d)",
                          load.inCode ? "code" : "data", static_cast<std::int32_t>(load.length), load.slot,
                          load.inCode ? CodeWordsPerSlot : DataBytesPerSlot);
            break;
        case LoadError::OddLength:
            std::snprintf(text, sizeof text, "%s of odd length %u at offset %llu (slot %d): words are whole",
                          kind.c_str(), load.length, offset, load.slot);
            break;
        case LoadError::HeaderLength:
            std::snprintf(text, sizeof text,
                          "HeaderRecord of length %u at offset %llu (slot %d): a header is %d bytes",
                          load.length, offset, load.slot, SlotHeaderSize);
            break;
        case LoadError::PlanMismatch:
            std::snprintf(text, sizeof text,
                          "slot %d: the directory's %s address %s differs from the address plan's %s",
                          load.slot, std::string(RegionKindName(load.region)).c_str(),
                          SignedHex(load.directoryAddress).c_str(), SignedHex(load.planned).c_str());
            break;
        case LoadError::NotCovered: {
            // CheckValidSlots counts code in words and data and configuration in bytes, so the
            // unit follows the region.
            const char* unit = load.region == RegionKind::Code ? "words" : "bytes";
            std::snprintf(text, sizeof text, "the records of valid slot %d fill %u of its %u %s %s",
                          load.slot, load.found, load.expected,
                          std::string(RegionKindName(load.region)).c_str(), unit);
            break;
        }
        case LoadError::AddressMismatch:
            // found is the header's address and expected the directory's, as CheckValidSlots fills
            // them.
            std::snprintf(text, sizeof text,
                          "valid slot %d: its header's %s address 0x%05X differs from the directory's 0x%05X",
                          load.slot, std::string(RegionKindName(load.region)).c_str(), load.found,
                          load.expected);
            break;
        case LoadError::SlotCrcMismatch:
            // expected holds the CRC stored in the header and found the one computed from the
            // regions.
            std::snprintf(text, sizeof text, "valid slot %d: slot CRC stored 0x%04X, computed 0x%04X",
                          load.slot, load.expected, load.found);
            break;
        case LoadError::OutsideMemory:
            std::snprintf(text, sizeof text, "%s lies outside the Dorvat's memory (0x00000-0xFFFFF)",
                          DescribeRegion(load.written).c_str());
            break;
        case LoadError::Overlap:
            std::snprintf(text, sizeof text, "the upload would write %s over %s",
                          DescribeRegion(load.written).c_str(), DescribeRegion(load.under).c_str());
            break;
    }
    return text;
}

}  // namespace zv
