/*
 * Tests the signature layer against stored key files and freshly generated keys. The areas covered
 * are strict DER signatures and their fixed-width raw form, private key DER in PKCS#8 and SEC1
 * form, signing and verifying, recovering candidate signer keys from a signature, PEM and base64
 * reading rules, and the files a key pair is written to. Fixtures are read from the signature
 * folder under ZV_TEST_DATA through KeyText and Bytes. On POSIX, failures are injected by editing
 * a copy of SystemCallsOfThisSystem() and installing it through ReplacedSystemCalls for the length
 * of one write.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/SystemCalls.h"
#include "signature/Base64.h"
#include "signature/Der.h"
#include "signature/KeyFiles.h"
#include "signature/Pem.h"
#include "signature/Signature.h"
#include "tests/support/KeyFileRights.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"

namespace zv {
namespace {

// Holds the key, public key and signature fixtures that the key and signature tests open by file
// name.
const std::filesystem::path KeyDir = std::filesystem::path(ZV_TEST_DATA) / "signature";

// Copies the file's bytes unchanged into a string, so line endings and any trailing text reach the
// PEM reader as stored.
std::string KeyText(std::string_view name) {
    const auto bytes = test::ReadFile(KeyDir / name);
    return std::string(bytes.begin(), bytes.end());
}

// Turns each character into one byte with no terminator, so a message or an expected file body
// compares byte for byte.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SignatureDer, ReadsOnlyStrictDer) {
    // r = 1, s = 0x80 (needs the sign-keeping zero), and numbers of full length.
    const std::vector<std::uint8_t> small{0x30, 0x07, 0x02, 0x01, 0x01, 0x02, 0x02, 0x00, 0x80};
    // Builds a full-length signature: r is 0x00 then 32 bytes from 0x80 (2+33 bytes), s is 32
    // bytes from 0x01 (2+32 bytes), so the sequence length is 35+34 = 69 = 0x45. r needs the zero
    // because its top bit is set, while s does not.
    std::vector<std::uint8_t> full{0x30, 0x45, 0x02, 0x21, 0x00};
    for (int i = 0; i < 32; ++i)
        full.push_back(static_cast<std::uint8_t>(0x80 + i));
    full.insert(full.end(), {0x02, 0x20});
    for (int i = 0; i < 32; ++i)
        full.push_back(static_cast<std::uint8_t>(0x01 + i));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> der;
        bool valid;
    };
    auto withLast = [](std::vector<std::uint8_t> der, std::uint8_t extra) {
        der.push_back(extra);
        der[1] = static_cast<std::uint8_t>(der[1] + 1);
        return der;
    };
    const std::vector<Case> cases = {
        {"small numbers", small, true},
        {"full-length numbers", full, true},
        {"empty", {}, false},
        {"truncated", std::vector<std::uint8_t>(full.begin(), full.end() - 1), false},
        {"one byte behind the sequence",
         [&] {
             auto d = small;
             d.push_back(0);
             return d;
         }(),
         false},
        {"a byte inside the sequence after s", withLast(small, 0x00), false},
        {"not a sequence", {0x31, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
        {"long-form length", {0x30, 0x81, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01}, false},
        {"negative r", {0x30, 0x06, 0x02, 0x01, 0x81, 0x02, 0x01, 0x01}, false},
        {"needless leading zero", {0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01}, false},
        {"empty integer", {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x01}, false},
        {"r of 33 significant bytes",
         [&] {
             auto d = full;
             // Turns the sign-keeping zero into 0x01, so r has 33 significant bytes and cannot fit
             // its 32-byte half of the raw form.
             d[4] = 0x01;
             return d;
         }(),
         false},
        {"only r", {0x30, 0x03, 0x02, 0x01, 0x01}, false},
        {"r = 0", {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01}, false},
        {"s = 0", {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00}, false},
        {"both 0", {0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, false},
    };
    // Each case must decode exactly when marked valid, and each decoded case must re-encode to its
    // input.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto raw = RawFromDer(c.der);
        EXPECT_EQ(raw.has_value(), c.valid);
        // DER has one form: writing it back gives the same bytes.
        if (raw) {
            EXPECT_EQ(DerFromRaw(*raw), c.der);
        }
    }
    // r = 1 lands in the last byte of the first 32-byte big-endian half, and s = 0x80 in the last
    // byte of the second half. Its sign-keeping zero is dropped, so byte 62 stays 0.
    const auto raw = RawFromDer(small);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[31], 0x01);
    EXPECT_EQ((*raw)[63], 0x80);
    EXPECT_EQ((*raw)[62], 0x00);
}

// ReadPrivateKeyDer takes a flag choosing PKCS#8 (true) or SEC1 (false), and the same key stored
// both ways must give the same parts.
TEST(SignatureDer, ReadsThePartsOfPrivateKeys) {
    const auto p256 = test::ReadFile(KeyDir / "p256.key.der");
    const auto sec1 = test::ReadFile(KeyDir / "p256-sec1.key.der");
    const auto spki = test::ReadFile(KeyDir / "p256.pub.der");
    // The point the private key stores is the one its public key holds (the last 65 bytes of the SPKI).
    const std::vector<std::uint8_t> point(spki.end() - 65, spki.end());
    // Each form is read with its own flag and then with the other flag. The swapped read must
    // fail, so one format is never taken for the other.
    for (const auto& [name, der, pkcs8] :
         {std::tuple{"PKCS#8", p256, true}, std::tuple{"SEC1", sec1, false}}) {
        SCOPED_TRACE(name);
        const auto parts = ReadPrivateKeyDer(der, pkcs8);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->curveOid, P256Oid);
        EXPECT_EQ(parts->secret.size(), 32u);
        EXPECT_EQ(parts->publicPoint, point);
        EXPECT_FALSE(ReadPrivateKeyDer(der, !pkcs8));
    }
    // Both forms of the key hold its secret as "openssl pkey -text" prints it.
    const std::vector<std::uint8_t> secret = {
        0x18, 0x61, 0x58, 0x76, 0x40, 0x56, 0xd9, 0xb4, 0x38, 0x95, 0x98, 0xc5, 0x6e, 0x68, 0x00, 0x42,
        0xd7, 0x29, 0xae, 0x4b, 0xba, 0x86, 0x67, 0xda, 0x9a, 0x94, 0x79, 0x2f, 0x4d, 0x89, 0x3a, 0x89};
    EXPECT_EQ(ReadPrivateKeyDer(p256, true)->secret, secret);
    EXPECT_EQ(ReadPrivateKeyDer(sec1, false)->secret, secret);
    EXPECT_EQ(ReadPrivateKeyDer(p256, true)->algorithmOid, EcPublicKeyOid);
    // A P-384 key reads without error and reports its own curve OID rather than the P-256 one.
    EXPECT_EQ(ReadPrivateKeyDer(test::ReadFile(KeyDir / "p384.key.der"), true)->curveOid, "1.3.132.0.34");
    // An Ed25519 key is still readable as PKCS#8 and reports its algorithm OID, but it yields no
    // EC secret.
    const auto ed25519 = ReadPrivateKeyDer(test::ReadFile(KeyDir / "ed25519.key.der"), true);
    ASSERT_TRUE(ed25519);
    EXPECT_EQ(ed25519->algorithmOid, "1.3.101.112");
    EXPECT_TRUE(ed25519->secret.empty());
    // Every cut of a key, and every key with a byte behind it, is refused rather than half read.
    for (std::size_t size = 0; size < p256.size(); ++size) {
        EXPECT_FALSE(ReadPrivateKeyDer(std::span(p256).first(size), true)) << size;
    }
    auto longer = p256;
    longer.push_back(0);
    EXPECT_FALSE(ReadPrivateKeyDer(longer, true));
}

// A generated pair must come out as one private and one public PEM block, and the public key must
// pass CheckPublicKey with an empty fault.
TEST(Signature, SignsAndVerifiesWithAFreshPair) {
    const SigningKeyPair pair = GenerateSigningKeyPair();
    ASSERT_TRUE(pair.Ok()) << pair.error;
    EXPECT_EQ(FirstPemBlock(pair.privateKeyPem).kind, PemKind::PrivateKey);
    EXPECT_EQ(FirstPemBlock(pair.publicKeyPem).kind, PemKind::PublicKey);
    EXPECT_EQ(CheckPublicKey(pair.publicKeyPem), "");
    const auto message = Bytes("a package, byte for byte");
    const SignatureMade made = SignBytes(message, pair.privateKeyPem);
    ASSERT_TRUE(made.Ok()) << made.error;
    // Whatever SignBytes produces must also pass the strict DER reader.
    ASSERT_TRUE(RawFromDer(made.der));
    EXPECT_TRUE(VerifyBytes(message, made.der, pair.publicKeyPem).Valid());

    auto changed = message;
    // Flipping a single bit of the message must turn a valid verdict into Mismatch.
    changed[3] ^= 0x01;
    EXPECT_EQ(VerifyBytes(changed, made.der, pair.publicKeyPem).check, SignatureCheck::Mismatch);
    // A well-formed key that did not sign gives Mismatch, not BadKey, because the key itself is
    // acceptable.
    EXPECT_EQ(VerifyBytes(message, made.der, KeyText("p256.pub")).check, SignatureCheck::Mismatch);
    const SigningKeyPair other = GenerateSigningKeyPair();
    // Two generations must not return the same private key.
    EXPECT_NE(other.privateKeyPem, pair.privateKeyPem);
}

TEST(Signature, VerifiesWhatTheOpensslCommandLineSigned) {
    const auto package = test::ReadFile(std::filesystem::path(ZV_TEST_DATA) / "golden-package.bin");
    const auto der = test::ReadFile(KeyDir / "golden-package.bin.sig");
    EXPECT_TRUE(VerifyBytes(package, der, KeyText("p256.pub")).Valid());
    EXPECT_EQ(VerifyBytes(package, der, KeyText("other-p256.pub")).check, SignatureCheck::Mismatch);
    // The same key in its SEC1 form signs alike.
    const SignatureMade made = SignBytes(package, KeyText("p256-sec1.key"));
    ASSERT_TRUE(made.Ok()) << made.error;
    EXPECT_TRUE(VerifyBytes(package, made.der, KeyText("p256.pub")).Valid());
}

// The signer's key found from a signature: the key that signed is among the candidates, for the openssl
// command line's signature and for fresh ones, and a signature over other bytes names other keys.
TEST(SignatureRecovery, FindsTheKeyThatSigned) {
    const auto package = test::ReadFile(std::filesystem::path(ZV_TEST_DATA) / "golden-package.bin");
    const auto golden = test::ReadFile(KeyDir / "golden-package.bin.sig");
    // Reads the public key's point and looks for it among the candidates, so SignerKey must
    // compare equal to a KeyNumbers point.
    const auto among = [](const std::vector<SignerKey>& keys, std::string_view publicPem) {
        const KeyNumbers numbers = ReadKeyNumbers(publicPem, false);
        EXPECT_TRUE(numbers.Ok()) << numbers.fault;
        return std::find(keys.begin(), keys.end(), numbers.point) != keys.end();
    };
    const std::vector<SignerKey> keys = SignerKeys(package, golden);
    EXPECT_GE(keys.size(), 1u);
    // Recovery gives at least one and at most four candidate keys for one signature.
    EXPECT_LE(keys.size(), 4u);
    EXPECT_TRUE(among(keys, KeyText("p256.pub")));
    EXPECT_FALSE(among(keys, KeyText("other-p256.pub")));

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SigningKeyPair pair = GenerateSigningKeyPair();
        ASSERT_TRUE(pair.Ok()) << pair.error;
        const auto message = Bytes("package " + std::to_string(i));
        const SignatureMade made = SignBytes(message, pair.privateKeyPem);
        ASSERT_TRUE(made.Ok()) << made.error;
        EXPECT_TRUE(among(SignerKeys(message, made.der), pair.publicKeyPem));
        auto changed = message;
        changed[0] ^= 0x01;
        // With one message bit flipped, the recovered candidates must no longer include the
        // signer.
        EXPECT_FALSE(among(SignerKeys(changed, made.der), pair.publicKeyPem));
    }
    // r and s must be numbers below the group's order; a damaged DER names nobody.
    EXPECT_TRUE(SignerKeys(package, std::vector<std::uint8_t>{0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01})
                    .empty());
    // Dropping the last byte makes the DER invalid, so no candidate is returned.
    EXPECT_TRUE(SignerKeys(package, std::vector<std::uint8_t>(golden.begin(), golden.end() - 1)).empty());
}

TEST(Signature, KeysOfTheWrongKindAreClearErrors) {
    struct Case {
        const char* file;
        std::string_view asPrivate;  // the fault's start when signing with it; empty: it signs
        std::string_view asPublic;   // the fault's start when trusting it; empty: it is trusted
    };
    const std::vector<Case> cases = {
        {"p256.key", "", PrivateForPublicText},
        {"p256-sec1.key", "", PrivateForPublicText},
        {"p256.pub", PublicForPrivateText, ""},
        {"p384.key", "not an ECDSA P-256 key (EC key on curve secp384r1)", PrivateForPublicText},
        {"p384.pub", PublicForPrivateText, "not an ECDSA P-256 key (EC key on curve secp384r1)"},
        {"rsa.key", "not an ECDSA P-256 key (RSA key)", PrivateForPublicText},
        {"rsa.pub", PublicForPrivateText, "not an ECDSA P-256 key (RSA key)"},
        {"rsa-traditional.key", "not an ECDSA P-256 key (PEM \"RSA PRIVATE KEY\")",
         "not an ECDSA P-256 key (PEM \"RSA PRIVATE KEY\")"},
        {"ed25519.key", "not an ECDSA P-256 key (ED25519 key)", PrivateForPublicText},
        {"ed25519.pub", PublicForPrivateText, "not an ECDSA P-256 key (ED25519 key)"},
        {"p256-encrypted.key", EncryptedKeyText, PrivateForPublicText},
        {"golden-package.bin.sig", NotPemKeyText, NotPemKeyText},
        // Forms of the same P-256 key that one library reads and the other does not: refused alike.
        {"p256-explicit.key", ExplicitCurveText, PrivateForPublicText},
        {"p256-explicit.pub", PublicForPrivateText, ExplicitCurveText},
        {"p256-compressed.key", CompressedPointText, PrivateForPublicText},
        {"p256-compressed.pub", PublicForPrivateText, CompressedPointText},
        {"p256-no-point.key", MissingPointText, PrivateForPublicText},
        // Numbers that form no key: a point that belongs to another number, a point off the curve, the
        // point at infinity, (0, 0), and a point of the curve whose X is written plus p.
        {"p256-wrong-point.key", KeyNumbersText, PrivateForPublicText},
        {"p256-off-curve.pub", PublicForPrivateText, KeyNumbersText},
        {"p256-infinity.pub", PublicForPrivateText, KeyNumbersText},
        {"p256-zero-point.pub", PublicForPrivateText, KeyNumbersText},
        {"p256-x-above-p.pub", PublicForPrivateText, KeyNumbersText},
    };
    const auto message = Bytes("x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string pem = KeyText(c.file);
        const SignatureMade made = SignBytes(message, pem);
        // Only the first asPrivate.size() characters are compared, and an empty prefix always
        // matches. The next line is what pins success to an empty expectation.
        EXPECT_EQ(made.error.substr(0, c.asPrivate.size()), c.asPrivate);
        EXPECT_EQ(made.Ok(), c.asPrivate.empty());
        // CheckPrivateKey must report exactly the fault that signing reports, so both paths share
        // one key check.
        EXPECT_EQ(CheckPrivateKey(pem), made.error);
        const std::string fault = CheckPublicKey(pem);
        EXPECT_EQ(fault.substr(0, c.asPublic.size()), c.asPublic);
        EXPECT_EQ(fault.empty(), c.asPublic.empty());
        // The shared reading refuses a public key before any system's library sees it.
        EXPECT_EQ(ReadKeyNumbers(pem, false).fault, fault);
        // Verifies an empty signature. An acceptable key therefore ends in Malformed from the
        // signature, while a refused key ends in BadKey before the signature matters. Either way
        // the verdict carries the public-key fault.
        const SignatureVerdict verdict = VerifyBytes(message, {}, pem);
        EXPECT_EQ(verdict.check, c.asPublic.empty() ? SignatureCheck::Malformed : SignatureCheck::BadKey);
        EXPECT_EQ(verdict.error, fault);
    }
    // A PEM block with a damaged body.
    std::string broken = KeyText("p256.pub");
    // Index 40 lies past the BEGIN line, which with its newline is 27 characters, so the damage
    // falls in the base64 body rather than the header.
    broken[40] = '*';
    EXPECT_EQ(CheckPublicKey(broken), std::string(NotPemKeyText) + ": its base64 text is damaged");
}

// The PEM lines count only at the start of a line, as OpenSSL reads them; the text around them is free.
TEST(Signature, ReadsPemLinesOnlyAtALineStart) {
    const std::string pub = KeyText("p256.pub");
    const std::string key = KeyText("p256.key");
    std::string endIndented = pub;
    // Puts a space before the END line's dashes, so that line no longer starts the line.
    endIndented.insert(endIndented.find("-----END"), " ");
    std::string endMislabelled = pub;
    // Replaces the 15 characters "-----END PUBLIC" so the END label no longer matches the BEGIN
    // label.
    endMislabelled.replace(endMislabelled.find("-----END PUBLIC"), 15, "-----END PRIVATE");
    std::string beginTrailing = pub;
    // Inserts 'x' before the first newline, which leaves text after the BEGIN line's closing
    // dashes.
    beginTrailing.insert(beginTrailing.find('\n'), "x");
    struct Case {
        const char* name;
        std::string text;
        std::string fault;  // as a public key
    };
    const std::vector<Case> cases = {
        {"as written", pub, ""},
        {"a comment line before it", "maker's key\r\n" + pub, ""},
        {"a line after it", pub + "trailing words\n", ""},
        {"blanks after the BEGIN line",
         [&] {
             std::string t = pub;
             // Spaces, a tab and a carriage return after the BEGIN line must still be accepted.
             t.insert(t.find('\n'), " \t\r");
             return t;
         }(),
         ""},
        {"text before BEGIN on its line", "x" + pub, std::string(NotPemKeyText)},
        {"BEGIN indented", " " + pub, std::string(NotPemKeyText)},
        {"text after BEGIN on its line", beginTrailing, std::string(NotPemKeyText)},
        {"END indented", endIndented, std::string(NotPemKeyText)},
        {"END of another label", endMislabelled, std::string(NotPemKeyText)},
        {"a private key after a line-inner public header", "say -----BEGIN PUBLIC KEY-----\n" + key,
         std::string(PrivateForPublicText)},
    };
    // Each text is judged as a public key. The last case passes the line-inner header by and finds
    // the private key block, so its fault is PrivateForPublicText.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckPublicKey(c.text), c.fault);
    }
}

// Empty input decodes to no bytes, and padding of one or two '=' gives two or one bytes from a
// four-character group.
TEST(SignatureBase64, DecodesOnlyStrictBase64) {
    EXPECT_EQ(DecodeBase64("").value(), std::vector<std::uint8_t>{});
    EXPECT_EQ(DecodeBase64("emF2"), Bytes("zav"));
    EXPECT_EQ(DecodeBase64("emE="), Bytes("za"));
    EXPECT_EQ(DecodeBase64("eg=="), Bytes("z"));
    // Each string breaks the strict form in some way, by length, placement or amount of padding,
    // or alphabet, and must give no value rather than a partial decode.
    for (const char* bad : {"emF", "em=v", "e===", "emF*", "ZW==", "emF=="}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DecodeBase64(bad));
    }
}

// Counts the folder's direct entries without recursing, so tests can show that no temporary file
// was left beside the pair.
std::size_t EntriesIn(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(KeyPairFiles, OnlyTheOwnerMayReadThePrivateKey) {
    test::TempDir dir;
    const auto key = dir / "maker.key";
    const auto pub = dir / "maker.pub";
    // The last argument is false, so existing files must not be replaced. An empty result means
    // both files were written.
    EXPECT_EQ(WriteKeyPairFiles(key, "secret", pub, "public", false), "");
    EXPECT_EQ(test::ReadFile(key), Bytes("secret"));
    EXPECT_EQ(test::ReadFile(pub), Bytes("public"));
    EXPECT_TRUE(test::OnlyOwnerMayRead(key));
    // An existing key is never overwritten by accident, and nothing is left beside it.
    EXPECT_EQ(WriteKeyPairFiles(key, "other", pub, "other", false),
              key.string() + ": " + test::FileExistsWords());
    EXPECT_EQ(test::ReadFile(key), Bytes("secret"));
    std::filesystem::remove(key);
    // Either name taken keeps the whole pair from being written.
    EXPECT_EQ(WriteKeyPairFiles(key, "other", pub, "other", false),
              pub.string() + ": " + test::FileExistsWords());
    // The key's name is free, but the taken public name stops the write before the key is created.
    EXPECT_FALSE(std::filesystem::exists(key));
    EXPECT_EQ(test::ReadFile(pub), Bytes("public"));
    // Passing true allows replacing both files, and the key keeps owner-only rights after
    // replacement.
    EXPECT_EQ(WriteKeyPairFiles(key, "new", pub, "new pub", true), "");
    EXPECT_EQ(test::ReadFile(key), Bytes("new"));
    EXPECT_TRUE(test::OnlyOwnerMayRead(key));
    EXPECT_EQ(EntriesIn(dir.Path()), 2u);
    // A missing parent folder must produce a non-empty error.
    EXPECT_NE(
        WriteKeyPairFiles(dir / "missing" / "maker.key", "secret", dir / "missing" / "maker.pub", "p", false),
        "");
}

// Replacing a pair that cannot be written whole leaves the previous pair as it was, and no temporary key.
TEST(KeyPairFiles, AFailedReplacementKeepsThePreviousPair) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& pub)> arrange;
        std::function<void(SystemCalls&)> fault;  // a failure the system produces meanwhile (POSIX seam)
        std::string error;                        // where the reason starts
    };
    const std::vector<Case> cases = {
        {"the public key's name is a folder",
         [](const std::filesystem::path& pub) {
             // Replaces the public key file with a folder of the same name, so the replacement
             // cannot put a file there.
             std::filesystem::remove(pub);
             std::filesystem::create_directory(pub);
         },
         nullptr, "maker.pub: " + test::FolderWords()},
#ifndef _WIN32
        {"the public key's name is a link into a folder that is not there",
         [](const std::filesystem::path& pub) {
             std::filesystem::remove(pub);
             std::filesystem::create_symlink("gone/maker.pub", pub);
         },
         nullptr, "maker.pub: the temporary file beside it cannot be created in "},
        {"the public key's name is a loop of links",
         [](const std::filesystem::path& pub) {
             std::filesystem::remove(pub);
             std::filesystem::create_symlink("maker.pub", pub);
         },
         nullptr, "maker.pub: Too many levels of symbolic links"},
        {"the disk is full", nullptr,
         [](SystemCalls& calls) {
             // Lets the first write through and fails every later one with ENOSPC. The error must
             // name maker.pub, and the old pair must survive.
             calls.write = [write = calls.write, count = 0](NativeHandle h, const void* buffer,
                                                            std::size_t size) mutable -> std::ptrdiff_t {
                 if (++count == 1) return write(h, buffer, size);
                 errno = ENOSPC;
                 return -1;
             };
         },
         "maker.pub: No space left on device"},
        {"the disk fills up before the data is on it", nullptr,
         [](SystemCalls& calls) {
             // Lets the first fsync through and fails later ones with ENOSPC, so the data cannot
             // be confirmed on disk.
             calls.fsync = [fsync = calls.fsync, count = 0](NativeHandle h) mutable {
                 if (++count == 1) return fsync(h);
                 errno = ENOSPC;
                 return -1;
             };
         },
         "maker.pub: No space left on device"},
        {"the public key cannot take its name", nullptr,
         [](SystemCalls& calls) {
             // Renames onto a name ending in ".pub" fail with EACCES, while every other rename
             // goes through to the real call.
             calls.rename = [rename = calls.rename](const char* from, const char* to) {
                 if (!std::string_view(to).ends_with(".pub")) return rename(from, to);
                 errno = EACCES;
                 return -1;
             };
         },
         "maker.pub: Permission denied"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto key = dir / "maker.key";
        const auto pub = dir / "maker.pub";
        // An initial pair is written first, so each case can check that the old contents survive a
        // failed replacement.
        ASSERT_EQ(WriteKeyPairFiles(key, "old secret", pub, "old public", false), "");
        if (c.arrange) c.arrange(pub);
        std::string error;
#ifdef _WIN32
        error = WriteKeyPairFiles(key, "new secret", pub, "new public", true);
#else
        {
            // The block ends `replaced`'s lifetime before the checks below read the files.
            SystemCalls calls = SystemCallsOfThisSystem();
            if (c.fault) c.fault(calls);
            ReplacedSystemCalls replaced(std::move(calls));
            error = WriteKeyPairFiles(key, "new secret", pub, "new public", true);
        }
#endif
        // The expected reason is joined to the folder, so the error must start with the full path
        // of the named file.
        EXPECT_EQ(error.substr(0, (dir / c.error).string().size()), (dir / c.error).string()) << error;
        EXPECT_EQ(test::ReadFile(key), Bytes("old secret"));
        EXPECT_TRUE(test::OnlyOwnerMayRead(key));
        // When arrange changed the public key's name into a folder or link, its old contents are
        // not checked.
        if (!c.arrange) {
            EXPECT_EQ(test::ReadFile(pub), Bytes("old public"));
        }
        EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // no temporary file
    }
}

// Two writers at once: while one holds the folder, the other fails at once and names the reason.
TEST(KeyPairFiles, OneWriterAtATime) {
    test::TempDir dir;
    const auto key = dir / "maker.key";
    // first holds the lock for the rest of the test, so the write below must fail with
    // KeyPairBusyText and must create no key.
    KeyPairLock first(key);
    ASSERT_EQ(first.Error(), "");
    const std::string error = WriteKeyPairFiles(key, "secret", dir / "maker.pub", "public", true);
    EXPECT_NE(error.find(KeyPairBusyText), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(key));
}

}  // namespace
}  // namespace zv
