/*
 * Runs zvtool as a separate program to test its signing: keygen writes a key pair, sign writes
 * NAME.sig beside a package, verify checks it against a public key, and inspect, send and build
 * take --trust or --sign to do the same check within their own work. Each fixture writes a fresh
 * two-slot package into its own temporary folder. Most cases sign that package with the p256 test
 * key, then change one byte, file or argument and compare the exit code and the exact stderr,
 * stdout or JSON line. Where the simulator is not built, as on Windows, the send checks expect the
 * exit code of a missing port instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/Zvtool.h"
#include "signature/KeyFiles.h"
#include "signature/Signature.h"
#include "tests/support/KeyFileRights.h"
#include "tests/support/SampleImages.h"
#ifndef _WIN32
#include "tests/support/PatientWait.h"
#include "tests/support/SimRunner.h"
#endif
#include "tests/ZvtoolBuildFixture.h"
#include "tests/support/SystemWords.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

// Test keys come from the data folder that ZV_TEST_DATA names at build time; the absent.* names
// used below are expected not to exist there.
const std::filesystem::path KeyDir = std::filesystem::path(ZV_TEST_DATA) / "signature";

// Returns the full path as a string, so the same value can be passed as an argument and spliced
// into the expected messages.
std::string Key(std::string_view name) {
    return (KeyDir / name).string();
}

// An empty part always matches, since find("") returns 0; cases that expect no particular reason
// use "" for that.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The output is discarded, and only a zero status from the shell counts as the command being
// present, so the interoperability test skips instead of failing where openssl is not installed.
bool HaveOpensslCommand() {
    return std::system("openssl version >/dev/null 2>&1") == 0;
}

// Single quotes keep spaces and other shell characters in temporary paths from splitting the
// openssl command lines built below.
std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Each test gets its own TempDir, so packages, signatures and keys never carry over from one test
// to the next.
class ZvtoolSignature : public testing::Test {
protected:
    // Two valid slots, 0 and 5, are written; the case that inspects an accepted package expects
    // "ready: 2 valid slots" from exactly these.
    void SetUp() override {
        test::Package p;
        test::MakeValidSlot(p, 0, 100, 16, 1);
        test::MakeValidSlot(p, 5, 300, 0, 2);
        test::WritePackageFile(p, package_);
    }
    // The signature's name is the package's path with ".sig" appended, where sign writes it and
    // where verify, inspect and send look for it.
    std::filesystem::path Signature() const { return package_.string() + ".sig"; }
    // Flips the lowest bit of one byte and writes the file back; at() throws if the offset is past
    // the end, so a case aimed beyond a short file fails instead of changing nothing.
    void ChangeByte(const std::filesystem::path& file, std::size_t at) const {
        auto bytes = test::ReadFile(file);
        bytes.at(at) ^= 0x01;
        test::WriteFile(file, bytes);
    }

    // dir_ is declared before package_, so it is built first; package_'s initialiser depends on
    // it.
    test::TempDir dir_;
    std::filesystem::path package_ = dir_ / "Fw_Zv410k.bin";
};

// What a technician meets: the package and its signature as they arrive, checked by `verify`, `inspect` and
// `send` against a trusted key.
TEST_F(ZvtoolSignature, AcceptsOnlyAPackageWhoseSignatureHolds) {
    // One table drives three commands: verify (only when a --trust key is given), inspect and send
    // must all give the same exit code and carry the same reason on stderr.
    struct Case {
        const char* name;
        std::function<void()> arrange;  // after the package was signed with p256.key
        std::string trust;              // the trusted public key; empty: none
        int code;                       // of verify, inspect and send
        std::string reason;             // on stderr
    };
    // The full signature path, captured once so the expected messages can quote it.
    const std::string sig = Signature().string();
    // Code 3 is a refused package and code 1 an unusable --trust key; the last two cases show that
    // without --trust a broken or missing signature does not stop inspect or send.
    const std::vector<Case> cases = {
        {"good signature", [] {}, Key("p256.pub"), 0, ""},
        {"one byte of the package changed", [&] { ChangeByte(package_, 1000); }, Key("p256.pub"), 3,
         "the signature " + sig +
             " does not hold: the package was changed or not signed with the trusted key"},
        {"one byte of the signature changed", [&] { ChangeByte(Signature(), 40); }, Key("p256.pub"), 3,
         "does not hold"},
        {"a signature from another key",
         [&] {
             // Signing again with another key replaces the p256 signature, so the package is
             // untouched but its signature belongs to a key that is not the one given with
             // --trust.
             ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("other-p256.key")}).code, 0);
         },
         Key("p256.pub"), 3, "does not hold"},
        {"truncated signature",
         [&] {
             // Dropping the last byte leaves a signature that is no longer a whole DER structure,
             // which is reported as damaged or truncated rather than as a mismatch.
             auto bytes = test::ReadFile(Signature());
             bytes.resize(bytes.size() - 1);
             test::WriteFile(Signature(), bytes);
         },
         Key("p256.pub"), 3, "the signature " + sig + " is damaged or truncated (not a DER ECDSA signature)"},
        {"empty signature", [&] { test::WriteFile(Signature(), ""); }, Key("p256.pub"), 3,
         "the signature " + sig + " is empty"},
        {"missing signature", [&] { std::filesystem::remove(Signature()); }, Key("p256.pub"), 3,
         "not signed: " + sig + " is missing"},
        {"trusted key on another curve", [] {}, Key("p384.pub"), 1,
         Key("p384.pub") + ": not an ECDSA P-256 key (EC key on curve secp384r1)"},
        {"trusted key of another type", [] {}, Key("ed25519.pub"), 1, "not an ECDSA P-256 key (ED25519 key)"},
        {"a private key given as the trusted key", [] {}, Key("p256.key"), 1,
         "a private key where a public key is expected"},
        {"missing trusted key", [] {}, Key("absent.pub"), 1,
         Key("absent.pub") + ": " + test::NoSuchFileWords() + "\n"},
        {"no trusted key, bad signature: accepted as before", [&] { ChangeByte(Signature(), 40); }, "", 0,
         ""},
        {"no trusted key, no signature: accepted as before", [&] { std::filesystem::remove(Signature()); },
         "", 0, ""},
    };
    // Kept so that every case starts from the unchanged package, since some arrange steps change
    // its bytes.
    const auto original = test::ReadFile(package_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restoring and signing afresh before each case means one case's changed byte or removed
        // signature never reaches the next.
        test::WriteFile(package_, original);
        ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("p256.key")}).code, 0);
        c.arrange();

        // verify needs --pub, so it runs only for cases with a --trust key; inspect and send get
        // the same key as --trust, or no option at all.
        std::vector<std::string> trust;
        if (!c.trust.empty()) trust = {"--trust", c.trust};
        if (!c.trust.empty()) {
            const ToolRun verify = Zvtool({"verify", package_.string(), "--pub", c.trust});
            EXPECT_EQ(verify.code, c.code) << verify.err;
            EXPECT_TRUE(Contains(verify.err, c.reason)) << verify.err;
        }
        std::vector<std::string> inspectArgs = {"inspect", package_.string()};
        inspectArgs.insert(inspectArgs.end(), trust.begin(), trust.end());
        const ToolRun inspect = Zvtool(inspectArgs);
        EXPECT_EQ(inspect.code, c.code) << inspect.err;
        EXPECT_TRUE(Contains(inspect.err, c.reason)) << inspect.err;
        // Only an accepted package reaches the slot summary; for refused ones stdout is not
        // checked.
        if (c.code == 0) {
            EXPECT_TRUE(Contains(inspect.out, "ready: 2 valid slots")) << inspect.out;
        }

#ifdef _WIN32
        // No simulator here: an accepted package gets as far as the port, which does not exist.
        std::vector<std::string> sendArgs = {"send", package_.string(), "--port", "COM250"};
        // COM250 is taken as a port that does not exist, so an accepted package fails with 6, as
        // for any missing port; a refused package must still fail with its own code, which shows
        // the check comes before the port is opened.
        const int sendCode = c.code == 0 ? 6 : c.code;
#else
        // A fresh simulator per case, so its frame count holds only what this case's send wrote.
        test::SimRunner sim;
        std::vector<std::string> sendArgs = {"send", package_.string(), "--port", sim.Path(),
                                             test::PatientSendOption};
        const int sendCode = c.code;
#endif
        sendArgs.insert(sendArgs.end(), trust.begin(), trust.end());
        const ToolRun send = Zvtool(sendArgs);
        EXPECT_EQ(send.code, sendCode) << send.err;
        EXPECT_TRUE(Contains(send.err, c.reason)) << send.err;
#ifndef _WIN32
        // A refused package sends nothing, not even the presence test.
        if (c.code != 0) {
            EXPECT_TRUE(sim.State().frames.empty());
        }
#endif
        // send puts ": rejected: " before a refused package's reason; verify and inspect are not
        // checked for that wording.
        if (c.code == 3) {
            EXPECT_TRUE(Contains(send.err, ": rejected: ")) << send.err;
        }
    }
}

// Each case removes the signature first, so the unsigned case really has none; the state must
// appear both as a text line and as the "signature" field of the JSON output.
TEST_F(ZvtoolSignature, InspectShowsWhetherASignatureIsPresent) {
    struct Case {
        const char* name;
        bool sign;
        std::vector<std::string> extra;
        std::string line;  // in the text output
        std::string json;  // in the JSON output
    };
    const std::vector<Case> cases = {
        {"unsigned", false, {}, "\nsignature: none\n", "\"signature\":\"none\""},
        {"signed, no trusted key",
         true,
         {},
         "\nsignature: present (not checked: no trusted key)\n",
         "\"signature\":\"present\""},
        {"signed, trusted key",
         true,
         {"--trust", Key("p256.pub")},
         "\nsignature: verified\n",
         "\"signature\":\"verified\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Signature());
        if (c.sign) {
            ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("p256.key")}).code, 0);
        }
        std::vector<std::string> args = {"inspect", package_.string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolRun text = Zvtool(args);
        EXPECT_EQ(text.code, 0) << text.err;
        EXPECT_TRUE(Contains(text.out, c.line)) << text.out;
        args.push_back("--json");
        const ToolRun json = Zvtool(args);
        EXPECT_TRUE(Contains(json.out, c.json)) << json.out;
    }
    // An empty signature file with a --trust key makes inspect refuse: exit 3, "ready" false and a
    // reason in the JSON, unlike the cases above, which all exit 0.
    test::WriteFile(Signature(), "");
    const ToolRun refused = Zvtool({"inspect", package_.string(), "--json", "--trust", Key("p256.pub")});
    EXPECT_EQ(refused.code, 3);
    EXPECT_TRUE(
        Contains(refused.out, "\"ready\":false,\"signature\":\"refused\",\"reason\":\"the signature "))
        << refused.out;
}

TEST_F(ZvtoolSignature, VerifyReportsInJson) {
    ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("p256.key"), "--json"}).code, 0);
    ToolRun r = Zvtool({"verify", package_.string(), "--pub", Key("p256.pub"), "--json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"verified\":true,\"state\":\"verified\"}\n")) << r.out;
    // With one byte of the package flipped, the JSON keeps the same shape but reports "mismatch"
    // and exit 3.
    ChangeByte(package_, 1000);
    r = Zvtool({"verify", package_.string(), "--pub", Key("p256.pub"), "--json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Contains(r.out, "\"verified\":false,\"state\":\"mismatch\",\"reason\":\"the signature "))
        << r.out;
    // A failure before any check is one JSON object too.
    r = Zvtool({"verify", package_.string(), "--pub", Key("p384.pub"), "--json"});
    EXPECT_EQ(r.code, 1);
    // JsonString builds the expected value, so the key path is escaped in the expected line
    // exactly as the JSON writer escapes it.
    EXPECT_EQ(
        r.out,
        "{\"error\":" + JsonString(Key("p384.pub") + ": not an ECDSA P-256 key (EC key on curve secp384r1)") +
            ",\"code\":1}\n");
    // Giving sign a public key is also caught before any work and reported as one JSON error
    // object with code 1.
    r = Zvtool({"sign", package_.string(), "--key", Key("p256.pub"), "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "{\"error\":" +
                         JsonString(Key("p256.pub") +
                                    ": a public key where a private key is expected (sign with NAME.key)") +
                         ",\"code\":1}\n");
}

// Among these keys only the SEC1 form of a P-256 private key is accepted; every other form fails
// with 1 and its own reason.
TEST_F(ZvtoolSignature, SignRefusesUnfitKeysAndRejectedPackages) {
    struct Case {
        const char* name;
        std::string key;
        int code;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a public key", Key("p256.pub"), 1, "a public key where a private key is expected"},
        {"a key on another curve", Key("p384.key"), 1, "not an ECDSA P-256 key (EC key on curve secp384r1)"},
        {"an RSA key", Key("rsa.key"), 1, "not an ECDSA P-256 key (RSA key)"},
        {"an RSA key in its own form", Key("rsa-traditional.key"), 1,
         "not an ECDSA P-256 key (PEM \"RSA PRIVATE KEY\")"},
        {"a key with a passphrase", Key("p256-encrypted.key"), 1, "protected by a passphrase"},
        {"a missing key", Key("absent.key"), 1,
         "zvtool: " + Key("absent.key") + ": " + test::NoSuchFileWords() + "\n"},
        {"a key in its SEC1 form", Key("p256-sec1.key"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the signature first lets the existence check show that a refused key leaves no
        // .sig behind.
        std::filesystem::remove(Signature());
        const ToolRun r = Zvtool({"sign", package_.string(), "--key", c.key});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(std::filesystem::exists(Signature()), c.code == 0);
    }
    // A package the programs would reject is not signed.
    ChangeByte(package_, 1000);
    std::filesystem::remove(Signature());
    const ToolRun r = Zvtool({"sign", package_.string(), "--key", Key("p256.key")});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Contains(r.err, ": rejected, not signed: CRC mismatch")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(Signature()));
}

// The build command writing the package under its usual name, with the signature beside it.
class ZvtoolBuildSigned : public test::ZvtoolBuild {
protected:
    // Sets output_ in the constructor, which runs after the base fixture's, so builds here write
    // Fw_Zv410k.bin and signature_ names the file beside it.
    ZvtoolBuildSigned() { output_ = dir_ / "Fw_Zv410k.bin"; }
    std::filesystem::path signature_ = dir_ / "Fw_Zv410k.bin.sig";
};

TEST_F(ZvtoolBuildSigned, WritesThePackageAndItsSignatureTogether) {
    ToolRun r = Build({"--sign", Key("p256.key")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\nsigned " + signature_.string() + "\n")) << r.out;
    EXPECT_EQ(Zvtool({"verify", output_.string(), "--pub", Key("p256.pub")}).code, 0);
    // A second build with --json replaces the pair and names the signature in its JSON; verify
    // again confirms the new pair still matches.
    r = Build({"--sign", Key("p256.key"), "--json"});
    EXPECT_TRUE(Contains(r.out, "\"signature\":" + JsonString(signature_.string()))) << r.out;
    EXPECT_EQ(Zvtool({"verify", output_.string(), "--pub", Key("p256.pub")}).code, 0);
}

// A good signed pair is built first and its bytes kept; each failing build, from a bad HEX file or
// an unusable key, must leave both files exactly as they were.
TEST_F(ZvtoolBuildSigned, AFailedBuildKeepsThePreviousPair) {
    ASSERT_EQ(Build({"--sign", Key("p256.key")}).code, 0);
    const auto package = test::ReadFile(output_);
    const auto signature = test::ReadFile(signature_);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string key;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a faulty HEX file",
         [&] { test::WriteFile(dir_.Path() / "Hex ZEO" / "HORAK.hex", ":0300000001020\n"); }, Key("p256.key"),
         "HORAK.hex:1: "},
        {"a public key to sign with", [] {}, Key("p256.pub"), "a public key where a private key is expected"},
        {"a key on another curve", [] {}, Key("p384.key"), "not an ECDSA P-256 key"},
        {"a missing key", [] {}, Key("absent.key"),
         "zvtool: " + Key("absent.key") + ": " + test::NoSuchFileWords() + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const ToolRun r = Build({"--sign", c.key});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(test::ReadFile(output_), package);
        EXPECT_EQ(test::ReadFile(signature_), signature);
        // After each failed build the folder must hold four entries, so no temporary file from an
        // interrupted write remains.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 4);  // no fragment
    }
}

// Removing DISPLEJ.hex changes the build's input, so an unsigned rebuild writes a different
// package while the old .sig stays; build still exits 0 with a warning, and inspect with the p256
// public key then refuses the package with 3.
TEST_F(ZvtoolBuildSigned, AnUnsignedBuildWarnsOfTheStaleSignature) {
    ASSERT_EQ(Build({"--sign", Key("p256.key")}).code, 0);
    std::filesystem::remove(dir_.Path() / "Hex ZEO" / "DISPLEJ.hex");
    const ToolRun r = Build({});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "zvtool: warning: " + signature_.string() +
                         " was made for an earlier build and is left as it was; sign the new package (zvtool "
                         "sign, or build --sign)\n");
    EXPECT_EQ(Zvtool({"inspect", output_.string(), "--trust", Key("p256.pub")}).code, 3);
}

TEST(ZvtoolKeygen, WritesAPairThatSignsAndVerifies) {
    test::TempDir dir;
    const std::string name = (dir / "maker").string();
    ToolRun r = Zvtool({"keygen", "--out", name});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "wrote " + name + ".key")) << r.out;
    // The private key must be readable by its owner only, checked by the OnlyOwnerMayRead helper.
    EXPECT_TRUE(test::OnlyOwnerMayRead(name + ".key"));
    const auto privateKey = test::ReadFile(name + ".key");
    // Existing keys are kept unless --force says otherwise.
    r = Zvtool({"keygen", "--out", name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: " + name + ".key: already exists (--force replaces it)\n");
    EXPECT_EQ(test::ReadFile(name + ".key"), privateKey);
    ASSERT_EQ(Zvtool({"keygen", "--out", name, "--force"}).code, 0);
    // The forced key differs from the first, so --force generated a new key rather than keeping
    // the old one.
    EXPECT_NE(test::ReadFile(name + ".key"), privateKey);

    test::Package p;
    test::MakeValidSlot(p, 2, 64, 8, 0);
    const auto package = dir / "p.bin";
    test::WritePackageFile(p, package);
    ASSERT_EQ(Zvtool({"sign", package.string(), "--key", name + ".key"}).code, 0);
    r = Zvtool({"verify", package.string(), "--pub", name + ".pub"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, package.string() + ": signature verified with " + name + ".pub\n");
    // The package is signed with the new key, so verifying it against the test suite's p256.pub
    // must fail with 3.
    EXPECT_EQ(Zvtool({"verify", package.string(), "--pub", Key("p256.pub")}).code, 3);
}

// An empty file name (an unset variable in a script) never quietly means "no key" or "the default".
TEST_F(ZvtoolSignature, AnEmptyFileNameIsAUsageError) {
    // The package is signed first, so the commands would otherwise find a signature; an empty
    // value must stop them as a usage error, exit 2, before any of that.
    ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("p256.key")}).code, 0);
    const std::string pkg = package_.string();
    struct Case {
        std::vector<std::string> args;
        std::string option;
        std::string why = "the value is empty (a file name is needed)";
    };
    // With "--trust=" the empty value never reaches zvtool's own check: the option parser reports
    // the missing text itself, so that case carries its own reason. COM250 needs no simulator,
    // since every run stops at its arguments.
    const std::vector<Case> cases = {
        {{"send", pkg, "--port", "COM250", "--trust", ""}, "--trust"},
        {{"send", pkg, "--port", "COM250", "--trust="}, "--trust", "1 required TEXT missing"},
        {{"inspect", pkg, "--trust", ""}, "--trust"},
        {{"verify", pkg, "--pub", ""}, "--pub"},
        {{"sign", pkg, "--key", ""}, "--key"},
        {{"keygen", "--out", ""}, "--out"},
        {{"keygen", "--out", "", "--force"}, "--out"},
        {{"build", "--sign", ""}, "--sign"},
        {{"build", "--output", ""}, "--output"},
        {{"build", "--config", ""}, "--config"},
        {{"build", "--hex-dir", ""}, "--hex-dir"},
        {{"inspect", ""}, "FILE"},
        {{"send", "", "--port", "COM250"}, "FILE"},
    };
    const auto before =
        std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.option);
        const ToolRun r = Zvtool(c.args);
        EXPECT_EQ(r.code, 2);
        // Every usage error is one stderr line followed by the pointer to --help, with nothing on
        // stdout.
        EXPECT_EQ(r.err, "zvtool: " + c.option + ": " + c.why + "\nRun 'zvtool --help' for usage.\n");
        EXPECT_EQ(r.out, "");
    }
    // Nothing was written where an empty name would lead (".key", ".pub" in the working folder).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(std::filesystem::current_path()), {}),
              before);
}

// A first keygen writes a pair, then NAME.pub is made impossible to replace in several ways;
// keygen --force must fail with 1, keep NAME.key byte for byte and leave nothing else in the
// folder.
TEST(ZvtoolKeygen, AFailedKeygenKeepsThePreviousPair) {
    struct Case {
        const char* name;
        std::function<void(const std::string& pub)> arrange;
        std::string reason;  // after "zvtool: NAME"; "DIR" stands for the folder
    };
    const std::vector<Case> cases = {
        {"NAME.pub is a folder",
         [](const std::string& pub) {
             std::filesystem::remove(pub);
             std::filesystem::create_directory(pub);
         },
         ".pub: " + test::FolderWords() + "\n"},
#ifndef _WIN32
        {"NAME.pub is a link into a folder that is not there",
         [](const std::string& pub) {
             std::filesystem::remove(pub);
             // The link points into a folder "gone" that is never created, so the temporary file
             // is expected beside the link's target, in DIR/gone, and cannot be made there.
             std::filesystem::create_symlink("gone/maker.pub", pub);
         },
         ".pub: the temporary file beside it cannot be created in DIR/gone: No such file or directory\n"},
        {"NAME.pub is a loop of links",
         [](const std::string& pub) {
             std::filesystem::remove(pub);
             // A link that names itself forms a loop, which the system reports as too many levels
             // of symbolic links.
             std::filesystem::create_symlink("maker.pub", pub);
         },
         ".pub: Too many levels of symbolic links\n"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string name = (dir / "maker").string();
        ASSERT_EQ(Zvtool({"keygen", "--out", name}).code, 0);
        const auto privateKey = test::ReadFile(name + ".key");
        c.arrange(name + ".pub");
        const ToolRun r = Zvtool({"keygen", "--out", name, "--force"});
        EXPECT_EQ(r.code, 1);
        std::string reason = c.reason;
        // The temporary folder is known only once the case runs, so "DIR" in the expected reason
        // is replaced with its path here.
        if (const auto at = reason.find("DIR"); at != std::string::npos)
            reason.replace(at, 3, dir.Path().string());
        EXPECT_EQ(r.err, "zvtool: " + name + reason);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(test::ReadFile(name + ".key"), privateKey);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // no temporary key
    }
}

#ifndef _WIN32
// Two keygens at once, as separate programs: one wins, the other fails and says why; the key that stays
// always matches the public key beside it, and no temporary file stays.
TEST(ZvtoolKeygen, TwoAtOnceNeverMixTheirPairs) {
    test::TempDir dir;
    const std::string name = (dir / "maker").string();
    test::Package p;
    test::MakeValidSlot(p, 2, 64, 8, 0);
    const auto package = dir / "p.bin";
    test::WritePackageFile(p, package);
    // Without --force both key files are removed first, so the two runs race to create them; with
    // --force the previous round's pair exists and both try to replace it.
    for (const bool force : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(force ? "--force" : "") + " round " + std::to_string(round));
            if (!force) {
                std::filesystem::remove(name + ".key");
                std::filesystem::remove(name + ".pub");
            }
            // Runs the built zvtool through the shell with stdout discarded and stderr appended to
            // one err file, so both runs' messages collect there.
            const std::string one = std::string("'") + ZV_ZVTOOL + "' keygen --out '" + name + "'" +
                                    (force ? " --force" : "") + " >/dev/null 2>>'" + (dir / "err").string() +
                                    "'";
            // Each copy runs in a background subshell that appends its exit code to the codes
            // file, and wait holds until both end, so the order of lines in codes is the order
            // they finished.
            const std::string both = "(" + one + "; echo $? >>'" + (dir / "codes").string() + "') & (" + one +
                                     "; echo $? >>'" + (dir / "codes").string() + "') & wait";
            // The shell's status comes from the final bare wait, so it is 0 whichever run failed;
            // the real exit codes are read from the file.
            ASSERT_EQ(std::system(both.c_str()), 0);
            const auto codes = test::ReadFile(dir / "codes");
            const std::string text(codes.begin(), codes.end());
            std::filesystem::remove(dir / "codes");
            // One success and one failure with 1, in either order; two successes are allowed only
            // with --force.
            EXPECT_TRUE(text == "0\n1\n" || text == "1\n0\n" || text == "0\n0\n") << text;
            if (!force) {
                EXPECT_NE(text, "0\n0\n");  // without --force only one may write the name
            }
            const auto errors = test::ReadFile(dir / "err");
            const std::string err(errors.begin(), errors.end());
            std::filesystem::remove(dir / "err");
            // The loser must say why: either the key pair is busy (KeyPairBusyText) or the key
            // already exists.
            if (text != "0\n0\n") {
                EXPECT_TRUE(Contains(err, std::string(KeyPairBusyText)) || Contains(err, "already exists"))
                    << err;
            }
            // The pair left behind must match: a package signed with NAME.key verifies with
            // NAME.pub.
            ASSERT_EQ(Zvtool({"sign", package.string(), "--key", name + ".key"}).code, 0);
            const ToolRun verify = Zvtool({"verify", package.string(), "--pub", name + ".pub"});
            EXPECT_EQ(verify.code, 0) << verify.err;
            std::filesystem::remove(package.string() + ".sig");
            // Three entries remain, p.bin and the two key files, once codes, err and the signature
            // are removed; a leftover temporary key would raise the count.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 3);
        }
    }
}

// A signing key that others may read is used, with a warning.
TEST_F(ZvtoolSignature, SignWarnsOfAKeyOthersMayRead) {
    const auto key = dir_ / "maker.key";
    std::filesystem::copy_file(Key("p256.key"), key);
    for (const auto mode : {std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                std::filesystem::perms::group_read | std::filesystem::perms::others_read}) {
        std::filesystem::permissions(key, mode);
        // The second mode is owner read and write (0600) plus group read (040) and others read
        // (004), which is 0644, the mode the warning quotes.
        const bool open = (mode & std::filesystem::perms::others_read) != std::filesystem::perms::none;
        SCOPED_TRACE(open ? "0644" : "0600");
        const ToolRun r = Zvtool({"sign", package_.string(), "--key", key.string()});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err,
                  open ? "zvtool: warning: " + key.string() +
                             ": others than its owner may read this private key (mode 0644); chmod 600 it\n"
                       : "");
    }
}

// Names and key files holding control characters reach the terminal escaped, as every other output does.
TEST_F(ZvtoolSignature, NamesAndKeyTextsArePrintedEscaped) {
    // The name holds control bytes; shown is the same name with each written as \x and two
    // upper-case hex digits, the form expected on every output below.
    const std::string evil = "ma\x1b]0;owned\x07ker";
    const std::string shown = "ma\\x1B]0;owned\\x07ker";
    const auto name = dir_ / evil;
    ToolRun r = Zvtool({"keygen", "--out", name.string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "wrote " + (dir_ / shown).string() + ".key (")) << r.out;
    r = Zvtool({"keygen", "--out", name.string()});
    EXPECT_EQ(r.err, "zvtool: " + (dir_ / shown).string() + ".key: already exists (--force replaces it)\n");
    const auto package = dir_ / (evil + ".bin");
    std::filesystem::copy_file(package_, package);
    r = Zvtool({"sign", package.string(), "--key", name.string() + ".key"});
    EXPECT_EQ(r.out, "wrote " + (dir_ / shown).string() + ".bin.sig\n");
    r = Zvtool({"verify", package.string(), "--pub", name.string() + ".pub"});
    EXPECT_EQ(r.out, (dir_ / shown).string() + ".bin: signature verified with " + (dir_ / shown).string() +
                         ".pub\n");
    std::filesystem::remove(package.string() + ".sig");
    r = Zvtool({"verify", package.string(), "--pub", name.string() + ".pub"});
    EXPECT_EQ(r.err, "zvtool: " + (dir_ / shown).string() + ".bin: not signed: " + (dir_ / shown).string() +
                         ".bin.sig is missing\n");
    // A key file whose PEM label holds an escape sequence.
    const auto label = dir_ / "label.pub";
    // A file with the shape of PEM but a label holding control bytes; inspect, send and sign must
    // quote that label escaped in their errors. send exits 1 here, not 6, so the key is refused
    // before port COM250 is tried.
    test::WriteFile(label, "-----BEGIN \x1b[2JEVIL-----\nAAAA\n-----END \x1b[2JEVIL-----\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"inspect", package_.string(), "--trust", label.string()},
          std::vector<std::string>{"send", package_.string(), "--port", "COM250", "--trust",
                                   label.string()}}) {
        SCOPED_TRACE(args[0]);
        r = Zvtool(args);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "zvtool: the trusted key cannot be used: " + label.string() +
                             ": not an ECDSA P-256 key (PEM \"\\x1B[2JEVIL\")\n");
    }
    r = Zvtool({"sign", package_.string(), "--key", label.string()});
    EXPECT_EQ(r.err, "zvtool: " + label.string() + ": not an ECDSA P-256 key (PEM \"\\x1B[2JEVIL\")\n");
}

// The build's stale-signature warning names the file escaped too.
TEST_F(ZvtoolBuildSigned, TheStaleSignatureWarningIsEscaped) {
    // The output's name holds control bytes; the second, unsigned build leaves the old signature
    // behind, and its warning must show the name escaped.
    output_ = dir_ / "Fw\x1b[2J.bin";
    ASSERT_EQ(Build({"--sign", Key("p256.key")}).code, 0);
    const ToolRun r = Build({});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "zvtool: warning: " + (dir_ / "Fw\\x1B[2J.bin").string() + ".sig was made"))
        << r.err;
}
#endif

// The signature is the openssl command line's own form, both ways.
TEST_F(ZvtoolSignature, InteroperatesWithTheOpensslCommandLine) {
    if (!HaveOpensslCommand()) GTEST_SKIP() << "no openssl command";
    // openssl signs, zvtool verifies.
    ASSERT_EQ(std::system(("openssl dgst -sha256 -sign " + Quoted(Key("p256.key")) + " -out " +
                           Quoted(Signature()) + " " + Quoted(package_))
                              .c_str()),
              0);
    ToolRun r = Zvtool({"verify", package_.string(), "--pub", Key("p256.pub")});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Zvtool({"inspect", package_.string(), "--trust", Key("p256.pub")}).code, 0);
    // zvtool signs with a key it made, openssl verifies.
    const auto name = (dir_ / "maker").string();
    ASSERT_EQ(Zvtool({"keygen", "--out", name}).code, 0);
    ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", name + ".key"}).code, 0);
    // The same command is used twice: to accept zvtool's signature now, and to refuse it once the
    // package changes.
    const std::string verify = "openssl dgst -sha256 -verify " + Quoted(name + ".pub") + " -signature " +
                               Quoted(Signature()) + " " + Quoted(package_) + " >/dev/null";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    // openssl reads the private key zvtool wrote, and refuses a changed package as zvtool does.
    EXPECT_EQ(std::system(("openssl pkey -in " + Quoted(name + ".key") + " -noout").c_str()), 0);
    ChangeByte(package_, 1000);
    // Adding 2>&1 after >/dev/null sends openssl's failure message to /dev/null as well; only its
    // non-zero status is checked.
    EXPECT_NE(std::system((verify + " 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace zv
