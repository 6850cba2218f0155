// The key pair's two files, written alike on every system through the replacement file.
#include <optional>

#include "platform/File.h"
#include "signature/KeyFiles.h"

namespace zv {
namespace {

std::span<const std::byte> BytesOf(std::string_view text) {
    return std::as_bytes(std::span(text.data(), text.size()));
}

// The previous private key's bytes, to put back should the public key fail to take its place.
std::optional<std::string> PreviousKey(const std::filesystem::path& privateFile) {
    InputFile in;
    if (!in.Open(privateFile, 64 * 1024)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(in.Size()), '\0');
    if (in.Read(std::as_writable_bytes(std::span(bytes))) != bytes.size()) return std::nullopt;
    return bytes;
}

bool PutBack(const std::filesystem::path& privateFile, const std::string& bytes) {
    ReplacementFile back;
    return back.Open(privateFile, {.ownerOnly = true}) && back.Write(BytesOf(bytes)) && back.Commit();
}

}  // namespace

std::string WriteKeyPairFiles(const std::filesystem::path& privateFile, std::string_view privatePem,
                              const std::filesystem::path& publicFile, std::string_view publicPem,
                              bool replace) {
    // Two writers at once would each put one file of their pair in place.
    const KeyPairLock lock(privateFile);
    if (!lock.Error().empty()) return lock.Error();
    ReplacementFile key, pub;
    if (!key.Open(privateFile, {.keepExisting = !replace, .ownerOnly = true}) ||
        !key.Write(BytesOf(privatePem)))
        return key.Error();
    if (!pub.Open(publicFile, {.keepExisting = !replace}) || !pub.Write(BytesOf(publicPem)))
        return pub.Error();
    // Both complete on disk before either name changes: a full disk fails here, with the pair untouched.
    if (!key.Seal()) return key.Error();
    if (!pub.Seal()) return pub.Error();
    std::error_code ec;
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(privateFile, ec));
    std::optional<std::string> previous;
    if (replace && existed) previous = PreviousKey(privateFile);
    if (!key.Commit()) return key.Error();
    if (pub.Commit()) return {};
    // The private key is in place without its public half: it goes again, and a previous key comes back.
    std::string error = pub.Error();
    if (!existed) {
        std::filesystem::remove(privateFile, ec);
    } else if (!previous || !PutBack(privateFile, *previous)) {
        error += "; " + Utf8Of(privateFile) + " was replaced and the previous key could not be put back";
    }
    if (previous) std::fill(previous->begin(), previous->end(), '\0');
    return error;
}

}  // namespace zv
