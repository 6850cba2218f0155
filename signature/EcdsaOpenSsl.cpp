// Package signatures with OpenSSL 3 (libcrypto): EVP keys, ECDSA P-256 with SHA-256, PEM out.
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <memory>

#include "signature/Der.h"
#include "signature/Signature.h"

namespace zv {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Bio = std::unique_ptr<BIO, BioFree>;
using Digest = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// The library's own reason for the last failure, and the error queue emptied for the next call.
std::string LibraryError(std::string_view what) {
    const unsigned long code = ERR_peek_last_error();
    std::string text(what);
    if (code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ERR_clear_error();
    return text;
}

struct ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct NumberFree {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};

// The key of a PEM text, or why it cannot serve. The shared reading judges the text and gives the numbers
// (ReadKeyNumbers), alike on every system; the library only builds the key from them, and refuses numbers
// that are no key on the curve.
Key ReadKey(std::string_view pem, bool wantPrivate, std::string& fault) {
    KeyNumbers numbers = ReadKeyNumbers(pem, wantPrivate);
    fault = numbers.fault;
    if (!numbers.Ok()) return nullptr;
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    std::unique_ptr<BIGNUM, NumberFree> secret(
        wantPrivate ? BN_bin2bn(numbers.secret.data(), static_cast<int>(numbers.secret.size()), nullptr)
                    : nullptr);
    OPENSSL_cleanse(numbers.secret.data(), numbers.secret.size());
    const bool built =
        build && (!wantPrivate || secret) &&
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) &&
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, numbers.point.data(),
                                         numbers.point.size()) &&
        (!wantPrivate || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, secret.get()));
    std::unique_ptr<OSSL_PARAM, ParamFree> params(built ? OSSL_PARAM_BLD_to_param(build.get()) : nullptr);
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, wantPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                          params.get()) != 1) {
        ERR_clear_error();
        fault = std::string(KeyNumbersText);
        return nullptr;
    }
    Key key(raw);
    // A point off the curve, or d outside 1 to n - 1.
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1 ||
        (wantPrivate && EVP_PKEY_private_check(check.get()) != 1)) {
        ERR_clear_error();
        fault = std::string(KeyNumbersText);
        return nullptr;
    }
    return key;
}

std::string PemOf(EVP_PKEY* key, bool privatePart) {
    Bio bio(BIO_new(BIO_s_mem()));
    const int ok = privatePart
                       ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!ok) return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

SigningKeyPair GenerateSigningKeyPair() {
    SigningKeyPair pair;
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) {
        pair.error = LibraryError("the key pair could not be made");
        return pair;
    }
    pair.privateKeyPem = PemOf(key.get(), true);
    pair.publicKeyPem = PemOf(key.get(), false);
    if (pair.privateKeyPem.empty() || pair.publicKeyPem.empty()) {
        pair.error = LibraryError("the key pair could not be written as PEM");
    }
    return pair;
}

SignatureMade SignBytes(std::span<const std::uint8_t> bytes, std::string_view privateKeyPem) {
    SignatureMade made;
    Key key = ReadKey(privateKeyPem, true, made.error);
    if (!key) return made;
    Digest ctx(EVP_MD_CTX_new());
    std::size_t size = 0;
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, bytes.data(), bytes.size()) != 1) {
        made.error = LibraryError("signing failed");
        return made;
    }
    made.der.resize(size);
    if (EVP_DigestSign(ctx.get(), made.der.data(), &size, bytes.data(), bytes.size()) != 1) {
        made.der.clear();
        made.error = LibraryError("signing failed");
        return made;
    }
    made.der.resize(size);
    // The key's stored point must be the one that belongs to its number: a signature that the point does
    // not verify would be refused by every reader of the package.
    Digest verify(EVP_MD_CTX_new());
    if (!verify || EVP_DigestVerifyInit(verify.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestVerify(verify.get(), made.der.data(), made.der.size(), bytes.data(), bytes.size()) != 1) {
        ERR_clear_error();
        made.der.clear();
        made.error = std::string(KeyNumbersText);
    }
    return made;
}

std::optional<std::array<std::uint8_t, 32>> Sha256Digest(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != digest.size()) {
        ERR_clear_error();
        return std::nullopt;
    }
    return digest;
}

SignatureVerdict VerifyBytes(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> der,
                             std::string_view publicKeyPem) {
    SignatureVerdict verdict;
    Key key = ReadKey(publicKeyPem, false, verdict.error);
    if (!key) return verdict;
    // The shared strict reading decides what is malformed, so that every system draws the line alike.
    if (!RawFromDer(der)) {
        verdict.check = SignatureCheck::Malformed;
        return verdict;
    }
    Digest ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
        verdict.error = LibraryError("verification could not start");
        return verdict;
    }
    const int result = EVP_DigestVerify(ctx.get(), der.data(), der.size(), bytes.data(), bytes.size());
    ERR_clear_error();
    verdict.check = result == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    return verdict;
}

}  // namespace zv
