// Package signatures with the system's CNG: BCrypt for ECDSA P-256 and SHA-256, crypt32 for the
// SubjectPublicKeyInfo and PKCS#8 forms of the keys and for base64. CNG signs and verifies the raw r||s
// form; the shared DER reading and writing (Der.h) converts.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/Win32Text.h"
#include "signature/Der.h"
#include "signature/Signature.h"

namespace zv {
namespace {

// What a missing algorithm provider is reported as (NotAvailable).
constexpr NTSTATUS NotAvailable = static_cast<NTSTATUS>(0xC00000BBL);
// CNG's ECC blobs put X, then Y, then d for a private key, each Half bytes, after the header. So a
// public blob is the header plus 64 bytes and a private one the header plus 96.
constexpr std::size_t Half = 32;  // bytes of one coordinate, of d, of r and of s

// The fixed DER around a P-256 key: the parts below are followed by the numbers they announce.
// SubjectPublicKeyInfo: SEQUENCE { AlgorithmIdentifier { id-ecPublicKey, prime256v1 }, BIT STRING 04||X||Y }
constexpr BYTE SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86, 0x48,
                               0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48,
                               0xCE, 0x3D, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
// PKCS#8 PrivateKeyInfo { 0, AlgorithmIdentifier, OCTET STRING ECPrivateKey { 1, OCTET STRING d,
// [1] BIT STRING 04||X||Y } }, the form OpenSSL writes.
constexpr BYTE Pkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2A, 0x86,
                                0x48, 0xCE, 0x3D, 0x02, 0x01, 0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D,
                                0x03, 0x01, 0x07, 0x04, 0x6D, 0x30, 0x6B, 0x02, 0x01, 0x01, 0x04, 0x20};
// Goes between the 32 bytes of d and the 64 bytes of X and Y when GenerateSigningKeyPair puts the
// PKCS#8 form together.
constexpr BYTE Pkcs8Middle[] = {0xA1, 0x44, 0x03, 0x42, 0x00, 0x04};

// NTSTATUS is signed: error codes have the top bit set and so read as negative, while success and
// informational codes are zero or above.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// The cast to unsigned long prints a negative status as eight hex digits with no sign. "0x", eight
// digits and the terminator take 11 of the 16 bytes.
std::string StatusText(std::string_view what, NTSTATUS status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
    return std::string(what) + " (status " + code + ")";
}

// Deleters that let unique_ptr own the CNG handles, which are void pointers, and free each one by
// the call that matches its kind.
struct AlgorithmClose {
    void operator()(BCRYPT_ALG_HANDLE h) const { BCryptCloseAlgorithmProvider(h, 0); }
};
struct KeyDestroy {
    void operator()(BCRYPT_KEY_HANDLE h) const { BCryptDestroyKey(h); }
};
struct HashDestroy {
    void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};
struct LocalRelease {
    void operator()(void* p) const { LocalFree(p); }
};
using Algorithm = std::unique_ptr<void, AlgorithmClose>;
using Key = std::unique_ptr<void, KeyDestroy>;
template <typename T>
using LocalPointer = std::unique_ptr<T, LocalRelease>;

// Gives null on any failure and drops the status; callers stand in NotAvailable for it.
Algorithm OpenAlgorithm(const wchar_t* name) {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return nullptr;
    return Algorithm(handle);
}

// Opens its own provider on each call and closes it on return, so no state is shared between
// calls.
std::optional<std::array<BYTE, Half>> Sha256(std::span<const std::uint8_t> bytes) {
    Algorithm algorithm = OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    if (!algorithm) return std::nullopt;
    BCRYPT_HASH_HANDLE raw = nullptr;
    if (!Succeeded(BCryptCreateHash(algorithm.get(), &raw, nullptr, 0, nullptr, 0, 0))) return std::nullopt;
    std::unique_ptr<void, HashDestroy> hash(raw);
    // BCryptHashData takes at most 4 GiB at once.
    for (std::size_t done = 0; done < bytes.size();) {
        // Feeds at most 1 GiB (1 << 30) per call, well inside ULONG. A 3 GiB input takes three
        // calls; an empty input skips the loop and finishes with the hash of no bytes. The
        // const_cast is only for the API's non-const pointer type.
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!Succeeded(BCryptHashData(hash.get(), const_cast<PUCHAR>(bytes.data() + done), part, 0))) {
            return std::nullopt;
        }
        done += part;
    }
    std::array<BYTE, Half> digest{};
    if (!Succeeded(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        return std::nullopt;
    }
    return digest;
}

// Asks once for the size and then fills the buffer. An empty result on either failure is what
// GenerateSigningKeyPair tests for.
std::string PemOf(std::string_view label, std::span<const BYTE> der) {
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, nullptr, &size)) return {};
    std::string base64(size, '\0');
    if (!CryptBinaryToStringA(der.data(), static_cast<DWORD>(der.size()), flags, base64.data(), &size))
        return {};
    // The size from the first call counts the terminating null; strlen trims the string to the
    // characters alone.
    base64.resize(std::strlen(base64.c_str()));
    std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
    // Breaks the single-line base64 into lines of 64 characters, the last one shorter where the
    // length is no multiple of 64.
    for (std::size_t at = 0; at < base64.size(); at += 64)
        pem += base64.substr(at, 64) + "\n";
    return pem + "-----END " + std::string(label) + "-----\n";
}

// A key from the numbers the shared reading found: CNG takes the point's X and Y, and d for a private key.
Key ImportKey(std::string_view pem, bool wantPrivate, std::string& fault) {
    // ReadKeyNumbers has already judged the text. Only numbers it accepts reach CNG, and its fault
    // text is passed on unchanged.
    KeyNumbers numbers = ReadKeyNumbers(pem, wantPrivate);
    fault = numbers.fault;
    if (!numbers.Ok()) return nullptr;
    // Header followed by X and Y, and d for a private key: 64 or 96 bytes after the header. The
    // buffer starts zeroed.
    std::vector<BYTE> blob(sizeof(BCRYPT_ECCKEY_BLOB) + (wantPrivate ? 3 : 2) * Half, 0);
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = wantPrivate ? BCRYPT_ECDSA_PRIVATE_P256_MAGIC : BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header->cbKey = Half;
    BYTE* numbersAt = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    // The +1 skips the point's leading format byte, leaving the 64 bytes of X and Y.
    std::memcpy(numbersAt, numbers.point.data() + 1, 2 * Half);
    if (wantPrivate) std::memcpy(numbersAt + 2 * Half, numbers.secret.data(), Half);
    // d is wiped from numbers once copied. The blob holding it is wiped just after the import,
    // whether or not the import succeeded.
    SecureZeroMemory(numbers.secret.data(), numbers.secret.size());
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    BCRYPT_KEY_HANDLE key = nullptr;
    const NTSTATUS status =
        algorithm ? BCryptImportKeyPair(algorithm.get(), nullptr,
                                        wantPrivate ? BCRYPT_ECCPRIVATE_BLOB : BCRYPT_ECCPUBLIC_BLOB, &key,
                                        blob.data(), static_cast<ULONG>(blob.size()), 0)
                  : NotAvailable;
    SecureZeroMemory(blob.data(), blob.size());
    // NotAvailable is also the value set when the provider could not be opened, so this branch
    // covers both cases.
    if (status == NotAvailable) {
        fault = StatusText("ECDSA P-256 is not available", status);
        return nullptr;
    }
    // Any other refusal is reported with the same text as numbers that make no key.
    if (!Succeeded(status)) {
        // The system refuses numbers that are no key on the curve.
        fault = std::string(KeyNumbersText);
        return nullptr;
    }
    return Key(key);
}

}  // namespace

SigningKeyPair GenerateSigningKeyPair() {
    SigningKeyPair pair;
    Algorithm algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
    BCRYPT_KEY_HANDLE raw = nullptr;
    NTSTATUS status = algorithm ? BCryptGenerateKeyPair(algorithm.get(), &raw, 256, 0) : NotAvailable;
    // The handle is owned only when generation succeeded; otherwise key stays null and status
    // keeps the failure for the report below.
    Key key(Succeeded(status) ? raw : nullptr);
    // The key must be finalized before it can be exported.
    if (key) status = BCryptFinalizeKeyPair(key.get(), 0);
    std::vector<BYTE> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 3 * Half);
    ULONG size = 0;
    if (Succeeded(status)) {
        status = BCryptExportKey(key.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                 static_cast<ULONG>(blob.size()), &size, 0);
    }
    // The size check makes sure the export filled the whole blob: header, X, Y and d.
    if (!Succeeded(status) || size != blob.size()) {
        pair.error = StatusText("the key pair could not be made", status);
        return pair;
    }
    const BYTE* xy = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    const BYTE* d = xy + 2 * Half;
    // SubjectPublicKeyInfo is the fixed prefix followed by X||Y. PKCS#8 is its prefix, d, the
    // middle part, then X||Y.
    std::vector<BYTE> spki(std::begin(SpkiPrefix), std::end(SpkiPrefix));
    spki.insert(spki.end(), xy, xy + 2 * Half);
    std::vector<BYTE> pkcs8(std::begin(Pkcs8Prefix), std::end(Pkcs8Prefix));
    pkcs8.insert(pkcs8.end(), d, d + Half);
    pkcs8.insert(pkcs8.end(), std::begin(Pkcs8Middle), std::end(Pkcs8Middle));
    pkcs8.insert(pkcs8.end(), xy, xy + 2 * Half);
    pair.publicKeyPem = PemOf("PUBLIC KEY", spki);
    pair.privateKeyPem = PemOf("PRIVATE KEY", pkcs8);
    // Both buffers held d. The PEM strings in pair still hold the private key for the caller.
    SecureZeroMemory(blob.data(), blob.size());
    SecureZeroMemory(pkcs8.data(), pkcs8.size());
    if (pair.publicKeyPem.empty() || pair.privateKeyPem.empty()) {
        // GetLastError gives the reason for whichever CryptBinaryToStringA call failed.
        pair.error = "the key pair could not be written as PEM: " + SystemErrorText(GetLastError());
    }
    return pair;
}

SignatureMade SignBytes(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem) {
    SignatureMade made;
    // A key that cannot be read leaves der empty, with the fault already in made.error.
    Key key = ImportKey(privateKeyPem, true, made.error);
    if (!key) return made;
    auto digest = Sha256(bytes);
    RawSignature raw{};
    ULONG size = 0;
    // A missing digest is reported as "signing failed" with the NotAvailable status.
    const NTSTATUS status = digest ? BCryptSignHash(key.get(), nullptr, digest->data(), Half, raw.data(),
                                                    static_cast<ULONG>(raw.size()), &size, 0)
                                   : NotAvailable;
    // CNG must give exactly 64 bytes of r||s.
    if (!Succeeded(status) || size != raw.size()) {
        made.error = StatusText("signing failed", status);
        return made;
    }
    // The key's stored point must be the one that belongs to its number: a signature that the point does
    // not verify would be refused by every reader of the package.
    if (!Succeeded(BCryptVerifySignature(key.get(), nullptr, digest->data(), Half, raw.data(),
                                         static_cast<ULONG>(raw.size()), 0))) {
        made.error = std::string(KeyNumbersText);
        return made;
    }
    // Only the raw form is converted to DER; r and s each get their shortest positive INTEGER.
    made.der = DerFromRaw(raw);
    return made;
}

std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes) {
    // Ties the 32-byte result to Half, so the copy below fills the array exactly.
    static_assert(Half == 32);
    const auto digest = Sha256(bytes);
    if (!digest) return std::nullopt;
    std::array<std::uint8_t, 32> result{};
    std::copy(digest->begin(), digest->end(), result.begin());
    return result;
}

// Checks run in order: an unreadable key gives only an error, bad DER gives Malformed, and a
// missing SHA-256 gives an error. Only then is the signature itself checked.
SignatureVerdict VerifyBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der,
                             std::string_view publicKeyPem) {
    SignatureVerdict verdict;
    Key key = ImportKey(publicKeyPem, false, verdict.error);
    if (!key) return verdict;
    auto raw = RawFromDer(der);
    if (!raw) {
        verdict.check = SignatureCheck::Malformed;
        return verdict;
    }
    auto digest = Sha256(bytes);
    if (!digest) {
        verdict.error = "SHA-256 is not available";
        return verdict;
    }
    const NTSTATUS status = BCryptVerifySignature(key.get(), nullptr, digest->data(), Half, raw->data(),
                                                  static_cast<ULONG>(raw->size()), 0);
    // Any status other than success counts as Mismatch, not only a signature that fails to verify.
    verdict.check = Succeeded(status) ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    return verdict;
}

}  // namespace zv
