#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/Json.h"
#include "cli/Zvtool.h"
#include "tests/support/KeyFileRights.h"
#include "tests/support/SampleImages.h"
#ifndef _WIN32
#include "tests/support/SimRunner.h"
#endif
#include "tests/support/TempDir.h"
#include "tests/support/ZvtoolRunner.h"
#include "tests/ZvtoolBuildFixture.h"

namespace zv {
namespace {

using test::ToolRun;
using test::Zvtool;

const std::filesystem::path KeyDir = std::filesystem::path(ZV_TEST_DATA) / "signature";

std::string Key(std::string_view name) {
    return (KeyDir / name).string();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool HaveOpensslCommand() {
    return std::system("openssl version >/dev/null 2>&1") == 0;
}

std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

class ZvtoolSignature : public testing::Test {
protected:
    void SetUp() override {
        test::Package p;
        test::MakeValidSlot(p, 0, 100, 16, 1);
        test::MakeValidSlot(p, 5, 300, 0, 2);
        test::WritePackageFile(p, package_);
    }
    std::filesystem::path Signature() const { return package_.string() + ".sig"; }
    void ChangeByte(const std::filesystem::path& file, std::size_t at) const {
        auto bytes = test::ReadFile(file);
        bytes.at(at) ^= 0x01;
        test::WriteFile(file, bytes);
    }

    test::TempDir dir_;
    std::filesystem::path package_ = dir_ / "Fw_Zv410k.bin";
};

// What a technician meets: the package and its signature as they arrive, checked by `verify`, `inspect` and
// `send` against a trusted key.
TEST_F(ZvtoolSignature, AcceptsOnlyAPackageWhoseSignatureHolds) {
    struct Case {
        const char* name;
        std::function<void()> arrange;  // after the package was signed with p256.key
        std::string trust;              // the trusted public key; empty: none
        int code;                       // of verify, inspect and send
        std::string reason;             // on stderr
    };
    const std::string sig = Signature().string();
    const std::vector<Case> cases = {
        {"good signature", [] {}, Key("p256.pub"), 0, ""},
        {"one byte of the package changed", [&] { ChangeByte(package_, 1000); }, Key("p256.pub"), 3,
         "the signature " + sig +
             " does not hold: the package was changed or not signed with the trusted key"},
        {"one byte of the signature changed", [&] { ChangeByte(Signature(), 40); }, Key("p256.pub"), 3,
         "does not hold"},
        {"a signature from another key",
         [&] {
             ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("other-p256.key")}).code, 0);
         },
         Key("p256.pub"), 3, "does not hold"},
        {"truncated signature",
         [&] {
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
        {"missing trusted key", [] {}, Key("absent.pub"), 1, Key("absent.pub") + ": "},
        {"no trusted key, bad signature: accepted as before", [&] { ChangeByte(Signature(), 40); }, "", 0,
         ""},
        {"no trusted key, no signature: accepted as before", [&] { std::filesystem::remove(Signature()); },
         "", 0, ""},
    };
    const auto original = test::ReadFile(package_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(package_, original);
        ASSERT_EQ(Zvtool({"sign", package_.string(), "--key", Key("p256.key")}).code, 0);
        c.arrange();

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
        if (c.code == 0) {
            EXPECT_TRUE(Contains(inspect.out, "ready: 2 valid slots")) << inspect.out;
        }

#ifdef _WIN32
        // No simulator here: an accepted package gets as far as the port, which does not exist.
        std::vector<std::string> sendArgs = {"send", package_.string(), "--port", "COM250"};
        const int sendCode = c.code == 0 ? 6 : c.code;
#else
        test::SimRunner sim;
        std::vector<std::string> sendArgs = {"send", package_.string(), "--port", sim.Path()};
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
        if (c.code == 3) {
            EXPECT_TRUE(Contains(send.err, ": rejected: ")) << send.err;
        }
    }
}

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
    ChangeByte(package_, 1000);
    r = Zvtool({"verify", package_.string(), "--pub", Key("p256.pub"), "--json"});
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(Contains(r.out, "\"verified\":false,\"state\":\"mismatch\",\"reason\":\"the signature "))
        << r.out;
    // A failure before any check is one JSON object too.
    r = Zvtool({"verify", package_.string(), "--pub", Key("p384.pub"), "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(
        r.out,
        "{\"error\":" + JsonString(Key("p384.pub") + ": not an ECDSA P-256 key (EC key on curve secp384r1)") +
            ",\"code\":1}\n");
    r = Zvtool({"sign", package_.string(), "--key", Key("p256.pub"), "--json"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.out, "a public key where a private key is expected")) << r.out;
}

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
        {"a missing key", Key("absent.key"), 1, Key("absent.key") + ": "},
        {"a key in its SEC1 form", Key("p256-sec1.key"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
    ZvtoolBuildSigned() { output_ = dir_ / "Fw_Zv410k.bin"; }
    std::filesystem::path signature_ = dir_ / "Fw_Zv410k.bin.sig";
};

TEST_F(ZvtoolBuildSigned, WritesThePackageAndItsSignatureTogether) {
    ToolRun r = Build({"--sign", Key("p256.key")});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\nsigned " + signature_.string() + "\n")) << r.out;
    EXPECT_EQ(Zvtool({"verify", output_.string(), "--pub", Key("p256.pub")}).code, 0);
    r = Build({"--sign", Key("p256.key"), "--json"});
    EXPECT_TRUE(Contains(r.out, "\"signature\":" + JsonString(signature_.string()))) << r.out;
    EXPECT_EQ(Zvtool({"verify", output_.string(), "--pub", Key("p256.pub")}).code, 0);
}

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
        {"a missing key", [] {}, Key("absent.key"), Key("absent.key") + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const ToolRun r = Build({"--sign", c.key});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(test::ReadFile(output_), package);
        EXPECT_EQ(test::ReadFile(signature_), signature);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 4);  // no fragment
    }
}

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
    EXPECT_TRUE(test::OnlyOwnerMayRead(name + ".key"));
    const auto privateKey = test::ReadFile(name + ".key");
    // Existing keys are kept unless --force says otherwise.
    r = Zvtool({"keygen", "--out", name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "zvtool: " + name + ".key: already exists (--force replaces it)\n");
    EXPECT_EQ(test::ReadFile(name + ".key"), privateKey);
    ASSERT_EQ(Zvtool({"keygen", "--out", name, "--force"}).code, 0);
    EXPECT_NE(test::ReadFile(name + ".key"), privateKey);

    test::Package p;
    test::MakeValidSlot(p, 2, 64, 8, 0);
    const auto package = dir / "p.bin";
    test::WritePackageFile(p, package);
    ASSERT_EQ(Zvtool({"sign", package.string(), "--key", name + ".key"}).code, 0);
    r = Zvtool({"verify", package.string(), "--pub", name + ".pub"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, package.string() + ": signature verified with " + name + ".pub\n");
    EXPECT_EQ(Zvtool({"verify", package.string(), "--pub", Key("p256.pub")}).code, 3);
}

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
    const std::string verify = "openssl dgst -sha256 -verify " + Quoted(name + ".pub") + " -signature " +
                               Quoted(Signature()) + " " + Quoted(package_) + " >/dev/null";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    // openssl reads the private key zvtool wrote, and refuses a changed package as zvtool does.
    EXPECT_EQ(std::system(("openssl pkey -in " + Quoted(name + ".key") + " -noout").c_str()), 0);
    ChangeByte(package_, 1000);
    EXPECT_NE(std::system((verify + " 2>&1").c_str()), 0);
}

}  // namespace
}  // namespace zv
