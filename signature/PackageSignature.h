#pragma once
// Signed packages: the maker's signature of a package file lies beside it as "NAME.bin.sig" (DER ECDSA
// P-256 over SHA-256 of every byte of the file); the package format itself does not change. Where a
// trusted public key is installed, a package is accepted only when its signature holds for that key.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/PackageFile.h"

namespace zv {

inline constexpr std::string_view SignatureExtension = ".sig";
// The trusted key of the desktop program, beside its executable as the configuration is.
inline constexpr std::string_view TrustedKeyFileName = "progzv.pub";

// "Fw_Zv410k.bin" -> "Fw_Zv410k.bin.sig".
std::filesystem::path SignaturePathOf(const std::filesystem::path& package);

struct TrustedKey {
    std::filesystem::path file;
    std::string pem;
    std::string error;  // why it cannot be used; a package is then never accepted
    bool Ok() const { return error.empty(); }
};
// Reads a public key file and checks that it is a P-256 public key.
TrustedKey ReadTrustedKey(const std::filesystem::path& file);

enum class SignatureState {
    Verified,
    Missing,      // no "NAME.sig"
    Unreadable,   // it cannot be read
    Empty,        // it holds no byte
    Malformed,    // not a DER ECDSA signature (truncated, damaged)
    Mismatch,     // it does not hold: the package was changed, or another key signed it
    KeyUnusable,  // the trusted key cannot be used
};

struct SignatureCheckResult {
    SignatureState state = SignatureState::Missing;
    std::string reason;  // one line for the command line; empty when verified
    bool Verified() const { return state == SignatureState::Verified; }
};

// Checks the signature file of a package against the trusted key.
SignatureCheckResult CheckPackageSignature(const std::vector<std::uint8_t>& package,
                                           const std::filesystem::path& signatureFile, const TrustedKey& key);

// The load the desktop program and zvtool share. Without a trusted key it is the plain load
// (LoadPackageFromFile). With one, the file is read once; the package is parsed only when its signature
// holds for those same bytes.
struct GuardedLoad {
    std::string readError;                      // the package file cannot be read: nothing else ran
    std::optional<SignatureCheckResult> trust;  // set when a key was given
    std::optional<PackageLoad> load;            // set when the loader ran
    bool Ready() const { return readError.empty() && (!trust || trust->Verified()) && load && load->Ready(); }
};
GuardedLoad LoadPackageGuarded(const std::filesystem::path& file, const TrustedKey* key, FirmwareImage& image,
                               PackageDirectory& directory);

}  // namespace zv
