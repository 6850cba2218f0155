/*
 * Carries out the key-generation, signing and verification commands. Each one reads its inputs,
 * returns through CommandFailure on the first failure, and prints plain text or one JSON object. A
 * package is signed only after LoadPackage accepts the same bytes that are then signed. The
 * signature file is found beside the package by SignaturePathOf and written through a
 * ReplacementFile. Verification reports its state by name, and its exit code separates an unusable
 * key from a signature that does not hold.
 */
#include "cli/Signing.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "cli/Command.h"
#include "cli/Json.h"
#include "cli/Printable.h"
#include "platform/ByteStream.h"
#include "platform/File.h"
#include "signature/KeyFiles.h"
#include "signature/PackageSignature.h"
#include "signature/Signature.h"

namespace zv {
namespace {

std::string_view StateName(SignatureState state) {
    switch (state) {
        case SignatureState::Verified:
            return "verified";
        case SignatureState::Missing:
            return "missing";
        case SignatureState::Unreadable:
            return "unreadable";
        case SignatureState::Empty:
            return "empty";
        case SignatureState::Malformed:
            return "malformed";
        case SignatureState::Mismatch:
            return "mismatch";
        case SignatureState::KeyUnusable:
            return "key-unusable";
    }
    // Reached only by a value outside the listed states.
    return "unknown";
}

bool WriteSignature(const std::filesystem::path& file, const std::vector<std::uint8_t>& der,
                    std::string& error) {
    ReplacementFile out;
    // The steps run in order and stop at the first that fails, whose Error() becomes the reason.
    if (!out.Open(file) || !out.Write(std::as_bytes(std::span(der))) || !out.Commit()) {
        error = out.Error();
        return false;
    }
    return true;
}

}  // namespace

SigningKey ReadSigningKey(const std::filesystem::path& keyFile) {
    SigningKey key;
    // A limit of 64 KiB is passed to ReadWholeFile for the key file.
    FileBytes read = ReadWholeFile(keyFile, 64 * 1024);
    if (!read.Ok()) {
        key.error = read.error;
        return key;
    }
    key.pem.assign(read.bytes.begin(), read.bytes.end());
    if (const std::string fault = CheckPrivateKey(key.pem); !fault.empty()) {
        key.error = Utf8Of(keyFile) + ": " + fault;
        // The text is cleared on a bad key, so a failed key never carries key material and its
        // reason alone remains.
        key.pem.clear();
        return key;
    }
    // The exposure warning is checked only once the key is valid, and it does not make the key
    // fail.
    key.warning = KeyFileExposure(keyFile);
    return key;
}

int KeygenCommand(const std::filesystem::path& name, bool replace, std::ostream& out, std::ostream& err) {
    std::filesystem::path privateFile = name, publicFile = name;
    privateFile += ".key";
    publicFile += ".pub";
    const CommandFailure fail(out, err, false);
    std::error_code ec;
    if (!replace) {
        for (const auto& file : {privateFile, publicFile}) {
            // symlink_status does not follow links, so a dangling link also counts as taken. With
            // the error code, a path that cannot be examined yields a type other than not_found
            // and stops as well.
            if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
                return fail(ExitFailed, Utf8Of(file) + ": already exists (--force replaces it)");
        }
    }
    const SigningKeyPair pair = GenerateSigningKeyPair();
    if (!pair.Ok()) return fail(ExitFailed, pair.error);
    if (std::string error =
            WriteKeyPairFiles(privateFile, pair.privateKeyPem, publicFile, pair.publicKeyPem, replace);
        !error.empty()) {
        // Another keygen took the name meanwhile.
        const std::string taken = ErrnoReason(EEXIST);
        // The EEXIST reason at the end of the message is swapped for the same hint as above,
        // keeping whatever precedes it.
        if (!replace && error.ends_with(taken)) {
            error.resize(error.size() - taken.size());
            error += "already exists (--force replaces it)";
        }
        return fail(ExitFailed, error);
    }
    out << "wrote " << Printable(Utf8Of(privateFile))
        << " (the private key: only you may read it; keep it safe)\n"
        << "wrote " << Printable(Utf8Of(publicFile))
        << " (the public key: install it as progzv.pub beside progzv)\n";
    return ExitOk;
}

int SignCommand(const std::filesystem::path& package, const std::filesystem::path& keyFile, bool json,
                std::ostream& out, std::ostream& err) {
    const CommandFailure fail(out, err, json);
    const SigningKey key = ReadSigningKey(keyFile);
    if (!key.Ok()) return fail(ExitFailed, key.error);
    if (!key.warning.empty()) err << "zvtool: warning: " << Printable(key.warning) << "\n";
    const FileBytes bytes = ReadWholeFile(package);
    if (!bytes.Ok()) return fail(ExitFailed, bytes.error);
    // The maker vouches for what the programs will load: a package they would reject is not signed.
    auto image = std::make_unique<FirmwareImage>();
    auto directory = std::make_unique<PackageDirectory>();
    MemorySource source(bytes.bytes);
    const PackageLoad load = LoadPackage(source, *image, *directory);
    if (!load.Ready())
        return fail(ExitRejected, Utf8Of(package) + ": rejected, not signed: " + DescribeLoad(load));
    const SignatureMade made = SignBytes(bytes.bytes, key.pem);
    // Starts with the signing error, so a failed signature reports it. WriteSignature overwrites
    // this only when writing fails.
    std::string error = made.error;
    const auto signatureFile = SignaturePathOf(package);
    if (!made.Ok() || !WriteSignature(signatureFile, made.der, error)) return fail(ExitFailed, error);
    if (json) {
        PrintJson(out, Json{{"file", Utf8Of(package)}, {"signature", Utf8Of(signatureFile)}});
    } else {
        out << "wrote " << Printable(Utf8Of(signatureFile)) << "\n";
    }
    return ExitOk;
}

int VerifyCommand(const std::filesystem::path& package, const std::filesystem::path& publicKey, bool json,
                  std::ostream& out, std::ostream& err) {
    const CommandFailure fail(out, err, json);
    const TrustedKey key = ReadTrustedKey(publicKey);
    if (!key.Ok()) return fail(ExitFailed, key.error);
    const FileBytes bytes = ReadWholeFile(package);
    if (!bytes.Ok()) return fail(ExitFailed, bytes.error);
    const auto signatureFile = SignaturePathOf(package);
    const SignatureCheckResult check = CheckPackageSignature(bytes.bytes, signatureFile, key);
    // The JSON verdict is printed whether or not the signature holds, while plain text reports
    // success only. The failure reason goes to err in both forms.
    if (json) {
        Json verdict = {{"file", Utf8Of(package)},
                        {"signature", Utf8Of(signatureFile)},
                        {"key", Utf8Of(publicKey)},
                        {"verified", check.Verified()},
                        {"state", std::string(StateName(check.state))}};
        if (!check.Verified()) verdict["reason"] = check.reason;
        PrintJson(out, verdict);
    } else if (check.Verified()) {
        out << Printable(Utf8Of(package)) << ": signature verified with " << Printable(Utf8Of(publicKey))
            << "\n";
    }
    if (!check.Verified()) {
        err << "zvtool: " << Printable(Utf8Of(package) + ": " + check.reason) << "\n";
        // An unusable key means the check could not be made (ExitFailed). Every other failed state
        // means the signature does not hold (ExitRejected).
        return check.state == SignatureState::KeyUnusable ? ExitFailed : ExitRejected;
    }
    return ExitOk;
}

}  // namespace zv
