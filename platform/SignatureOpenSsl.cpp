// Package signatures with OpenSSL 3 (libcrypto): EVP keys, ECDSA P-256 with SHA-256, PEM in and out.
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/File.h"
#include "platform/Signature.h"

namespace zv {
namespace {

// Each deleter hands its object to libcrypto's own free function, so the Key, Bio and Digest
// handles below release it on every return path, early failures included.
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
    // The newest error is only peeked, not popped; the whole queue is then cleared, so a later
    // LibraryError cannot report a reason left over from this failure. With an empty queue the
    // text is just what.
    const unsigned long code = ERR_peek_last_error();
    std::string text(what);
    if (code != 0) {
        // ERR_error_string_n cuts a longer reason to fit these 256 bytes.
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ERR_clear_error();
    return text;
}

// A key read from PEM must never ask for a passphrase on the terminal.
int NoPassphrase(char*, int, int, void*) {
    // Returning -1 tells libcrypto that no passphrase is available, so an encrypted key fails to
    // decode and ReadKey reports it as not a PEM key instead of waiting for input.
    return -1;
}

// The memory BIO reads the caller's characters in place, so text must outlive the returned Bio.
Bio ReadOnlyBio(std::string_view text) {
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Keys that are not EC are refused before the group is asked for. Both spellings checked below
// count as P-256. A group name that does not fit the 64-byte buffer makes the query fail, and the
// key counts as not P-256.
bool IsP256(EVP_PKEY* key) {
    if (!EVP_PKEY_is_a(key, "EC")) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length)) {
        return false;
    }
    return std::strcmp(group, "prime256v1") == 0 || std::strcmp(group, "P-256") == 0;
}

// The message is NotP256Text followed by the curve of an EC key, or by the type name of any other
// key; an RSA key, for example, gives NotP256Text followed by " (RSA key)".
std::string CurveFault(EVP_PKEY* key) {
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_is_a(key, "EC") &&
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length)) {
        return std::string(NotP256Text) + " (EC key on curve " + group + ")";
    }
    return std::string(NotP256Text) + " (" + EVP_PKEY_get0_type_name(key) + " key)";
}

// The key of a PEM text, or why it cannot serve: the kind is judged from the label first, alike on
// every system, then the library decodes it and the curve is checked.
Key ReadKey(std::string_view pem, bool wantPrivate, std::string& fault) {
    // The label is judged first, so a block of the wrong kind is refused before libcrypto parses
    // anything; an empty fault means the check passed.
    fault = PemKindFault(FirstPemBlock(pem), wantPrivate);
    if (!fault.empty()) return nullptr;
    Bio bio = ReadOnlyBio(pem);
    Key key(wantPrivate ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr)
                        : PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr));
    if (!key) {
        fault = LibraryError(NotPemKeyText);
        return nullptr;
    }
    // A successful decode can still leave errors queued by decoders that were tried and failed;
    // clearing them keeps them out of a later LibraryError.
    ERR_clear_error();
    if (!IsP256(key.get())) {
        fault = CurveFault(key.get());
        return nullptr;
    }
    return key;
}

// The private part is written without a cipher or passphrase. An empty result means the write
// failed, which GenerateSigningKeyPair checks for.
std::string PemOf(EVP_PKEY* key, bool privatePart) {
    Bio bio(BIO_new(BIO_s_mem()));
    const int ok = privatePart
                       ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio.get(), key);
    if (!ok) return {};
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied into the string before the BIO is
    // freed on return.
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

// Hashes bytes with SHA-256 and signs them with the P-256 key read from the PEM. On any failure
// der stays empty and error holds the reason.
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
    // The first EVP_DigestSign, given no buffer, only reports the largest size a signature can
    // have. The second writes the signature and sets size to the bytes actually used, which can be
    // fewer because DER drops leading zeros of r and s; the final resize applies that.
    made.der.resize(size);
    if (EVP_DigestSign(ctx.get(), made.der.data(), &size, bytes.data(), bytes.size()) != 1) {
        made.der.clear();
        made.error = LibraryError("signing failed");
        return made;
    }
    made.der.resize(size);
    return made;
}

// A key that cannot be read fills error and leaves check at its default; only a usable key leads
// to Malformed, Valid or Mismatch.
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
    // Any result other than 1, whether 0 for a wrong signature or a negative value for an internal
    // failure, counts as Mismatch, and the queued reason is dropped.
    const int result = EVP_DigestVerify(ctx.get(), der.data(), der.size(), bytes.data(), bytes.size());
    ERR_clear_error();
    verdict.check = result == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
    return verdict;
}

// Empty when VerifyBytes would accept the key, otherwise the same fault it would report.
std::string CheckPublicKey(std::string_view publicKeyPem) {
    std::string fault;
    ReadKey(publicKeyPem, false, fault);
    return fault;
}

std::string CheckPrivateKey(std::string_view privateKeyPem) {
    std::string fault;
    ReadKey(privateKeyPem, true, fault);
    return fault;
}

std::string WritePrivateKeyFile(const std::filesystem::path& path, std::string_view pem, bool replace) {
    std::error_code ec;
    if (!replace &&
        std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found) {
        return Utf8Of(path) + ": already exists";
    }
    // mkstemp creates the file with mode 0600 and O_EXCL; fchmod keeps it so whatever the umask.
    std::string temporary = path.string() + ".tmp-XXXXXX";
    // mkstemp replaces the six X characters of temporary in place, so the created name is the one
    // used by the rename and unlink below.
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return ErrnoText(path, errno);
    int error = fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
    // write may store fewer bytes than asked, so the loop resumes at done. An interrupted call is
    // retried, and a write of zero bytes becomes EIO so the loop cannot spin.
    for (std::size_t done = 0; error == 0 && done < pem.size();) {
        const ssize_t n = write(fd, pem.data() + done, pem.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) error = n < 0 ? errno : EIO;
        if (n > 0) done += static_cast<std::size_t>(n);
    }
    // The data reaches the disk before the rename makes it visible under the final name.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // The descriptor is closed on every path; a close failure is kept only when nothing failed
    // before it.
    if (close(fd) != 0 && error == 0) error = errno;
    // A rename within the same directory replaces an existing target in one step, which is how
    // replace takes effect.
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        // The temporary file is removed on any failure; after a successful rename it no longer
        // exists under that name.
        unlink(temporary.c_str());
        return ErrnoText(path, error);
    }
    return {};
}

}  // namespace zv
