#include "builder/BuildPackage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

SlotCompile CompileSlot(ByteSource& hexFile, int slot, FirmwareImage& image, BuilderState& state,
                        std::int32_t currentCodeLength, std::int32_t currentDataLength) {
    HexBuffers& hex = state.hex;
    SlotHeader& header = image.headerRegion[slot];
    const std::int32_t loadType = state.processors[header.processor % ProcessorCount].loadType;
    const HexDialect dialect = DialectOfLoadType(loadType);
    hex.data.fill(0xFFFF);
    hex.config.fill(0xFFFF);
    hex.code.fill(HexCodeFill(dialect));
    if (auto fault =
            ReadHexFile(loadType, hexFile, hex, static_cast<std::uint16_t>(currentCodeLength & 0xFFFF),
                        static_cast<std::uint16_t>(currentDataLength & 0xFFFF))) {
        return {std::move(fault), {}};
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
    return {std::nullopt, FindLeftOut(dialect, hex, codeLength, dataLength)};
}

namespace {

// The first of `outputs` that is the same file as `input` (SameFile).
const std::filesystem::path* OutputThatIs(const std::filesystem::path& input,
                                          const std::vector<std::filesystem::path>& outputs) {
    const auto same = std::find_if(outputs.begin(), outputs.end(), [&](const std::filesystem::path& output) {
        return SameFile(input, output);
    });
    return same != outputs.end() ? &*same : nullptr;
}

void RefuseOutput(BuildReport& report, const std::filesystem::path& output, std::string_view what,
                  const std::filesystem::path& input) {
    report.status = BuildStatus::OutputIsInput;
    report.error = "the output " + Utf8Of(output) + " is the same file as " + std::string(what) + " " +
                   Utf8Of(input) + ", an input of the build; nothing was written";
}

// One slot of the build. A slot without a HEX file stays empty; one whose file is there but cannot be
// read, is faulty, or is also an output fails the build.
BuildStatus BuildSlot(const std::filesystem::path& hexDir, int slot, FirmwareImage& image,
                      const PackageDirectory& directory, BuilderState& state,
                      const std::vector<std::filesystem::path>& outputs, BuildReport& report) {
    SlotHeader& header = image.headerRegion[slot];
    header.mark = BuiltEmptyMark;
    // A slot whose processor is unknown has no load type and no lengths: it stays empty even with a file.
    if (directory.processor[slot] < 0 || directory.processor[slot] >= ProcessorCount) return BuildStatus::Ok;
    const auto path = SlotHexFile(hexDir, directory.NameOf(slot));
    if (!path) return BuildStatus::Ok;
    const auto fail = [&](BuildStatus status) {
        report.faultSlot = slot;
        report.faultFile = *path;
        return status;
    };
    // Found means there is an entry of that name (a dangling link too): from here on it has to be read.
    // Opening refuses a folder, a FIFO or a device without waiting for it.
    InputFile file;
    if (!file.Open(*path)) {
        report.error = file.Error();
        return fail(BuildStatus::HexUnreadable);
    }
    const auto date = LastWriteDate(*path);
    if (!date) {
        report.error = Utf8Of(*path) + ": its date cannot be read";
        return fail(BuildStatus::HexUnreadable);
    }
    if (const std::filesystem::path* output = OutputThatIs(*path, outputs)) {
        RefuseOutput(report, *output, "slot " + std::to_string(slot) + "'s HEX file", *path);
        return fail(BuildStatus::OutputIsInput);
    }
    WriteSlotHeader(header, directory, slot, state.processors, *date);
    SlotCompile compiled =
        CompileSlot(file, slot, image, state, directory.codeLength[slot], directory.dataLength[slot]);
    if (compiled.fault) {
        report.fault = std::move(compiled.fault);
        return fail(BuildStatus::HexFault);
    }
    if (!compiled.leftOut.empty()) {
        report.warnings.push_back(
            "slot " + std::to_string(slot) + " (" + Cp1250ToUtf8(directory.NameOf(slot)) +
            "): " + Utf8Of(*path) + ": " +
            DescribeLeftOut(compiled.leftOut, directory.codeLength[slot], directory.dataLength[slot]));
        report.leftOut[slot] = std::move(compiled.leftOut);
    }
    report.hexFiles[slot] = *path;
    report.slotCrc[slot] = header.crc;
    return BuildStatus::Ok;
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

// The configuration file as the loader finds it, its name's letter case ignored.
std::filesystem::path IniFileFound(const std::filesystem::path& iniFile) {
    std::error_code ec;
    if (std::filesystem::exists(iniFile, ec) || !iniFile.has_filename()) return iniFile;
    return FindIgnoringCase(iniFile.parent_path(), iniFile.filename()).value_or(iniFile);
}

// "Hex ZEO/" names the same folder as "Hex ZEO"; the last component's letter case is ignored.
std::optional<std::filesystem::path> FindHexFolder(std::filesystem::path hexDir) {
    while (!hexDir.has_filename() && hexDir.has_relative_path())
        hexDir = hexDir.parent_path();
    return FindIgnoringCase(hexDir.parent_path(), hexDir.filename());
}

}  // namespace

BuildReport BuildPackage(const BuildPaths& paths, FirmwareImage& image, PackageDirectory& directory,
                         BuilderState& state, RandomBytes& random, const PackageCheckpoint& beforeCommit,
                         Warnings warnings) {
    BuildReport report;
    report.packageFile = paths.packageFile;
    report.writtenFile = paths.packageFile;
    IniFile ini;
    if (!LoadBuilderConfig(paths.iniFile, ini, &report.error)) {
        report.status = BuildStatus::NoConfig;
        std::error_code ec;
        report.configFound = std::filesystem::exists(IniFileFound(paths.iniFile), ec);
        return report;
    }
    const auto hexDir = FindHexFolder(paths.hexDir);
    // Refused before anything is opened for writing: replacing the configuration, the signing key or a
    // HEX file with the package would destroy what the package is built from.
    std::vector<std::filesystem::path> outputs = paths.otherOutputs;
    outputs.insert(outputs.begin(), paths.packageFile);
    std::vector<std::filesystem::path> inputs = {IniFileFound(paths.iniFile)};
    inputs.insert(inputs.end(), paths.otherInputs.begin(), paths.otherInputs.end());
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (const std::filesystem::path* output = OutputThatIs(inputs[k], outputs)) {
            RefuseOutput(report, *output, k == 0 ? "the configuration" : "the input", inputs[k]);
            return report;
        }
    }
    std::error_code ec;
    if (!hexDir || !std::filesystem::is_directory(*hexDir, ec)) {
        report.status = BuildStatus::NoHexFolder;
        // A link that leads nowhere or into a loop says so; anything else found is no folder.
        report.error =
            ec ? ErrorCodeText(paths.hexDir, ec) : ErrnoText(paths.hexDir, !hexDir ? ENOENT : ENOTDIR);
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
        if (const BuildStatus status = BuildSlot(*hexDir, slot, image, directory, state, outputs, report);
            status != BuildStatus::Ok) {
            report.status = status;
            return report;
        }
    }
    if (std::ranges::all_of(report.hexFiles, [](const auto& file) { return file.empty(); })) {
        report.status = BuildStatus::NothingCompiled;
        return report;
    }
    if (warnings == Warnings::Refused && !report.warnings.empty()) {
        report.status = BuildStatus::Warned;
        const std::size_t n = report.warnings.size();
        report.error = "the build refuses its " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                       ", so " + Utf8Of(report.packageFile) + " was not written (the previous one is kept)";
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
