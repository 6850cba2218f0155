/*
 * Checks packages against a trusted public key and loads them only when they pass. ReadTrustedKey
 * reads and vets the key once. CheckPackageSignature takes the package's bytes, the signature file
 * beside it (from SignaturePathOf) and that key, and sorts the outcome into one SignatureState
 * with a one-line reason. LoadPackageGuarded ties these together: without a key it uses the plain
 * file load; with one it reads the package, checks it, and gives the same bytes to the loader only
 * after they verify.
 */
#include "signature/PackageSignature.h"

#include "platform/ByteStream.h"
#include "platform/File.h"
#include "signature/Signature.h"

namespace zv {

std::filesystem::path SignaturePathOf(const std::filesystem::path& package) {
    std::filesystem::path signature = package;
    signature += SignatureExtension;
    return signature;
}

TrustedKey ReadTrustedKey(const std::filesystem::path& file) {
    TrustedKey key;
    key.file = file;
    // A key file is a few hundred bytes; anything large is not one.
    FileBytes read = ReadWholeFile(file, 64 * 1024);
    if (!read.Ok()) {
        key.error = read.error;
        return key;
    }
    // The text is kept even when the check below fails; callers go by error, and
    // CheckPackageSignature refuses any key whose error is set.
    key.pem.assign(read.bytes.begin(), read.bytes.end());
    if (const std::string fault = CheckPublicKey(key.pem); !fault.empty()) {
        key.error = Utf8Of(file) + ": " + fault;
    }
    return key;
}

SignatureCheckResult CheckPackageSignature(const std::vector<std::uint8_t>& package,
                                           const std::filesystem::path& signatureFile,
                                           const TrustedKey& key) {
    SignatureCheckResult result;
    const std::string name = Utf8Of(signatureFile);
    // The key is judged before the signature file is looked at, so an unusable key reports
    // KeyUnusable even for an unsigned package.
    if (!key.Ok()) {
        result.state = SignatureState::KeyUnusable;
        result.reason = "the trusted key cannot be used: " + key.error;
        return result;
    }
    std::error_code ec;
    // With an error code given, a path whose existence cannot be determined also yields false, and
    // it is reported as missing.
    if (!std::filesystem::exists(signatureFile, ec)) {
        result.state = SignatureState::Missing;
        result.reason = "not signed: " + name + " is missing";
        return result;
    }
    // A DER signature of P-256 is at most 72 bytes; a little room lets a longer file count as malformed.
    const FileBytes signature = ReadWholeFile(signatureFile, 4096);
    if (!signature.Ok()) {
        result.state = SignatureState::Unreadable;
        result.reason = "the signature cannot be read: " + signature.error;
        return result;
    }
    if (signature.bytes.empty()) {
        result.state = SignatureState::Empty;
        result.reason = "the signature " + name + " is empty";
        return result;
    }
    const SignatureVerdict verdict = VerifyBytes(package, signature.bytes, key.pem);
    switch (verdict.check) {
        case SignatureCheck::Valid:
            result.state = SignatureState::Verified;
            break;
        case SignatureCheck::Malformed:
            result.state = SignatureState::Malformed;
            result.reason = "the signature " + name + " is damaged or truncated (not a DER ECDSA signature)";
            break;
        case SignatureCheck::Mismatch:
            result.state = SignatureState::Mismatch;
            result.reason = "the signature " + name +
                            " does not hold: the package was changed or not signed with the trusted key";
            break;
        // verdict.error names no file, so the key's file is put in front of it, as ReadTrustedKey
        // does with the same kind of text.
        case SignatureCheck::BadKey:
            result.state = SignatureState::KeyUnusable;
            result.reason = "the trusted key cannot be used: " + Utf8Of(key.file) + ": " + verdict.error;
            break;
    }
    return result;
}

GuardedLoad LoadPackageGuarded(const std::filesystem::path& file, const TrustedKey* key, FirmwareImage& image,
                               PackageDirectory& directory) {
    GuardedLoad guarded;
    if (key == nullptr) {
        PackageFileLoad plain = LoadPackageFromFile(file, image, directory);
        guarded.readError = std::move(plain.readError);
        guarded.load = std::move(plain.load);
        return guarded;
    }
    FileBytes package = ReadWholeFile(file);
    if (!package.Ok()) {
        guarded.readError = package.error;
        return guarded;
    }
    guarded.trust = CheckPackageSignature(package.bytes, SignaturePathOf(file), *key);
    // On a failed check load stays empty, so Ready() is false and the loader never sees bytes that
    // did not verify.
    if (!guarded.trust->Verified()) return guarded;
    MemorySource source(package.bytes);
    guarded.load = LoadPackage(source, image, directory);
    return guarded;
}

}  // namespace zv
