#pragma once
// zvtool keygen, sign and verify: the maker's key pair and the detached signature "PACKAGE.sig".

#include <filesystem>
#include <ostream>
#include <string>

namespace zv {

// keygen --out NAME: NAME.key (private, owner-only) and NAME.pub. Existing files stay unless `replace`.
int KeygenCommand(const std::filesystem::path& name, bool replace, std::ostream& out, std::ostream& err);

// sign PACKAGE --key NAME.key: PACKAGE.sig, replaced whole. A package the loader rejects is not signed
// (ExitRejected).
int SignCommand(const std::filesystem::path& package, const std::filesystem::path& keyFile, bool json,
                std::ostream& out, std::ostream& err);

// verify PACKAGE --pub NAME.pub: ExitOk when PACKAGE.sig holds, ExitRejected when it does not (missing,
// empty, damaged, changed package, another key), ExitFailed when the package or the key cannot be used.
int VerifyCommand(const std::filesystem::path& package, const std::filesystem::path& publicKey, bool json,
                  std::ostream& out, std::ostream& err);

// The private key for `build --sign` and `sign`, read and checked; an empty text and the reason on failure.
struct SigningKey {
    std::string pem;
    std::string error;
    std::string warning;  // others than the owner may read the key file
    bool Ok() const { return error.empty(); }
};
SigningKey ReadSigningKey(const std::filesystem::path& keyFile);

}  // namespace zv
