#include "builder/BuildPackage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>

#include "builder/IniFile.h"
#include "image/Crc16.h"
#include "image/PackageFile.h"
#include "platform/CodePage.h"
#include "platform/File.h"
#include "platform/FileLookup.h"

namespace zv {

std::optional<std::filesystem::path> SlotHexFile(const std::filesystem::path& hexDir, std::string_view name) {
    if (name.find_first_of("/\\") != std::string_view::npos || name == "." || name == "..")
        return std::nullopt;
    // The name is CP1250 text; the file system's names are not.
    return FindIgnoringCase(hexDir, PathFromUtf8(Cp1250ToUtf8(name) + ".hex"));
}

void WriteSlotHeader(SlotHeader& header, const PackageDirectory& directory, int slot,
                     const ProcessorTable& processors, FileDate hexDate) {
    // Zeros where the build writes nothing (flag bits 5-7, the reserved bytes, the bytes behind a short
    // processor name): the same configuration and HEX files then always give the same package.
    header = SlotHeader{};
    header.mark = ValidMark;
    const std::int32_t processor = directory.processor[slot];
    header.processor = static_cast<std::uint8_t>(processor & 0xFF);
    // The name and its terminator from byte 2; a name of nine characters or more keeps nine and no
    // terminator, since the title marker follows on byte 11.
    const ProcessorRecord& record = processors[static_cast<std::size_t>(processor)];
    const std::size_t nameLength = strnlen(record.name.data(), record.name.size());
    std::memcpy(header.processorName.data(), record.name.data(),
                std::min(nameLength + 1, header.processorName.size()));
    // A program name of 11 to 15 characters keeps its first ten, so that the fields behind the title
    // stay intact.
    const std::string name(directory.NameOf(slot));
    char title[18];
    std::snprintf(title, sizeof title, "%-10.10s%02u%02u%02u", name.c_str(),
                  static_cast<unsigned>(hexDate.day) % 100, static_cast<unsigned>(hexDate.month) % 100,
                  static_cast<unsigned>(hexDate.year) % 100);
    header.titleMarker = TitleMarker;
    std::memcpy(header.title.data(), title, header.title.size());
    const std::uint8_t options = directory.options[slot];
    std::uint8_t flags = 0;
    if (options & 0x01) flags |= FlagKalibruj;
    if (directory.kalExp[slot] != 0) flags |= FlagKalExp;
    if (directory.kontrola[slot] != 0) flags |= FlagKontrola;
    if (options & 0x02) flags |= FlagAdresaByt;
    header.flags = flags;
    header.crc = 0;
    header.codeAddress = directory.codeAddress[slot];
    header.dataAddress = directory.dataAddress[slot];
}

std::optional<HexFault> CompileSlot(ByteSource& hexFile, int slot, FirmwareImage& image, BuilderState& state,
                                    std::int32_t currentCodeLength, std::int32_t currentDataLength) {
    HexBuffers& hex = state.hex;
    SlotHeader& header = image.headerRegion[slot];
    const std::int32_t loadType = state.processors[header.processor % ProcessorCount].loadType;
    hex.data.fill(0xFFFF);
    hex.config.fill(0xFFFF);
    hex.code.fill(loadType == WordHexLoadType ? 0x3FFF : 0xFFFF);
    if (auto fault =
            ReadHexFile(loadType, hexFile, hex, static_cast<std::uint16_t>(currentCodeLength & 0xFFFF),
                        static_cast<std::uint16_t>(currentDataLength & 0xFFFF))) {
        return fault;
    }
    std::array<std::uint8_t, DataBytesPerSlot> dataBytes;
    std::transform(hex.data.begin(), hex.data.end(), dataBytes.begin(),
                   [](std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); });
    const auto codeLength = static_cast<std::size_t>(std::clamp(currentCodeLength, 0, CodeWordsPerSlot));
    const auto dataLength = static_cast<std::size_t>(std::clamp(currentDataLength, 0, DataBytesPerSlot));
    Crc16 crc;
    crc.Clear();
    crc.Feed(std::span(reinterpret_cast<const std::uint8_t*>(hex.code.data()), 2 * codeLength));
    crc.Feed(std::span<const std::uint8_t>(dataBytes).first(dataLength));
    crc.Feed(std::span(reinterpret_cast<const std::uint8_t*>(hex.config.data()), sizeof hex.config));
    header.crc = crc.Finish();
    image.codeRegion[slot] = hex.code;
    image.dataRegion[slot] = dataBytes;
    image.configRegion[slot] = hex.config;
    return std::nullopt;
}

namespace {

// One slot of the build. Returns the fault of a faulty HEX file; a slot without a usable file stays empty.
std::optional<HexFault> BuildSlot(const std::filesystem::path& hexDir, int slot, FirmwareImage& image,
                                  const PackageDirectory& directory, BuilderState& state,
                                  BuildReport& report) {
    SlotHeader& header = image.headerRegion[slot];
    header.mark = BuiltEmptyMark;
    // A slot whose processor is unknown has no load type and no lengths: it stays empty even with a file.
    if (directory.processor[slot] < 0 || directory.processor[slot] >= ProcessorCount) return std::nullopt;
    const auto path = SlotHexFile(hexDir, directory.NameOf(slot));
    if (!path) return std::nullopt;
    const auto date = LastWriteDate(*path);
    InputFile file;
    if (!date || !file.Open(*path)) return std::nullopt;
    WriteSlotHeader(header, directory, slot, state.processors, *date);
    auto fault =
        CompileSlot(file, slot, image, state, directory.codeLength[slot], directory.dataLength[slot]);
    if (fault) {
        report.faultSlot = slot;
        report.faultFile = *path;
    } else {
        report.hexFiles[slot] = *path;
        report.slotCrc[slot] = header.crc;
    }
    return fault;
}

// Writes to the package file and keeps a copy, which is loaded before it may replace the previous
// package and which the checkpoint sees.
class CopyingSink final : public ByteSink {
public:
    explicit CopyingSink(ByteSink& file) : file_(file) {}
    bool Write(std::span<const std::byte> src) override {
        copy_.Write(src);
        return file_.Write(src);
    }
    std::span<const std::uint8_t> Copy() const { return copy_.Bytes(); }

private:
    ByteSink& file_;
    MemorySink copy_;
};

// Why the loader would reject the package just written, or nothing when it loads ready. The placement
// rules put slots one after the other: processors whose code adds up past the space for code would put
// a slot's code over the data, configuration and headers, which the upload would then overwrite.
std::optional<std::string> WhyItWouldNotLoad(std::span<const std::uint8_t> package) {
    MemorySource source(package);
    const auto image = std::make_unique<FirmwareImage>();
    const auto directory = std::make_unique<PackageDirectory>();
    const PackageLoad load = LoadPackage(source, *image, *directory);
    if (load.Ready()) return std::nullopt;
    return DescribeLoad(load);
}

}  // namespace

namespace {

// "Hex ZEO/" names the same folder as "Hex ZEO"; the last component's letter case is ignored.
std::optional<std::filesystem::path> FindHexFolder(std::filesystem::path hexDir) {
    while (!hexDir.has_filename() && hexDir.has_relative_path())
        hexDir = hexDir.parent_path();
    return FindIgnoringCase(hexDir.parent_path(), hexDir.filename());
}

}  // namespace

BuildReport BuildPackage(const BuildPaths& paths, FirmwareImage& image, PackageDirectory& directory,
                         BuilderState& state, RandomBytes& random, const PackageCheckpoint& beforeCommit) {
    BuildReport report;
    report.packageFile = paths.packageFile;
    report.writtenFile = paths.packageFile;
    IniFile ini;
    if (!LoadBuilderConfig(paths.iniFile, ini, &report.error)) {
        report.status = BuildStatus::NoConfig;
        return report;
    }
    const auto hexDir = FindHexFolder(paths.hexDir);
    std::error_code ec;
    if (!hexDir || !std::filesystem::is_directory(*hexDir, ec)) {
        report.status = BuildStatus::NoHexFolder;
        report.error = ErrnoText(paths.hexDir, hexDir ? ENOTDIR : ENOENT);
        return report;
    }
    // Written under a temporary name and renamed only when complete: a failed build keeps the last good
    // package and leaves no fragment.
    ReplacementFile out;
    if (!out.Open(report.packageFile)) {
        report.status = BuildStatus::CannotCreate;
        report.error = out.Error();
        return report;
    }
    report.writtenFile = out.WrittenFile();
    report.warnings = ReadBuilderConfig(ini, state.processors, directory);
    CopyingSink sink(out);
    sink.Write(std::as_bytes(directory.Bytes()));
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (auto fault = BuildSlot(*hexDir, slot, image, directory, state, report)) {
            report.status = BuildStatus::HexFault;
            report.fault = std::move(fault);
            return report;
        }
    }
    if (std::ranges::all_of(report.hexFiles, [](const auto& file) { return file.empty(); })) {
        report.status = BuildStatus::NothingCompiled;
        return report;
    }
    const PackageWrite written = WritePackageRecords(sink, image, directory, random);
    report.packageCrc = written.crc;
    report.packageSize = out.BytesWritten();
    if (written.Ok()) {
        if (std::optional<std::string> why = WhyItWouldNotLoad(sink.Copy())) {
            report.status = BuildStatus::Unloadable;
            report.error = "the package would not load (" + *why + "), so " + Utf8Of(report.packageFile) +
                           " was not written (the previous one is kept)";
            return report;
        }
    }
    if (written.Ok() && beforeCommit) {
        if (std::string refusal = beforeCommit(sink.Copy()); !refusal.empty()) {
            report.status = BuildStatus::WriteFailed;
            report.error = std::move(refusal);
            return report;
        }
    }
    if (!written.Ok() || !out.Commit()) {
        report.status = BuildStatus::WriteFailed;
        report.error = out.Error().empty() ? "the package could not be written" : out.Error();
    }
    return report;
}

}  // namespace zv
