// Package files read from disk: whole, or by the loader through the file.
#include "image/PackageFile.h"
#include "platform/File.h"

namespace zv {

PackageFileLoad LoadPackageFromFile(const std::filesystem::path& file, FirmwareImage& image,
                                    PackageDirectory& directory) {
    PackageFileLoad result;
    InputFile in;
    // A failed open returns with no load result and only the file's own error message.
    if (!in.Open(file, MaxPackageFileSize)) {
        result.readError = in.Error();
        return result;
    }
    result.load = LoadPackage(in, image, directory);
    // The file's error replaces nothing; it is copied only when the loader reports a failed read
    // and the file recorded a reason.
    if (result.load->error == LoadError::ReadFailed && !in.Error().empty()) result.readError = in.Error();
    return result;
}

FileBytes ReadWholeFile(const std::filesystem::path& path, std::uint64_t maxSize) {
    FileBytes result;
    InputFile in;
    if (!in.Open(path)) {
        result.error = in.Error();
        return result;
    }
    // Checked before the buffer is sized, so a file over maxSize is never allocated.
    if (in.Size() > maxSize) {
        result.error = Utf8Of(path) + ": too large (" + std::to_string(in.Size()) + " bytes)";
        return result;
    }
    result.bytes.resize(static_cast<std::size_t>(in.Size()));
    // A short read without a file error means the size changed during reading; the bytes are
    // cleared, so callers get either the whole file or an error.
    if (in.Read(std::as_writable_bytes(std::span(result.bytes))) != result.bytes.size()) {
        result.error =
            in.Error().empty() ? Utf8Of(path) + ": the file changed while it was read" : in.Error();
        result.bytes.clear();
    }
    return result;
}

}  // namespace zv
