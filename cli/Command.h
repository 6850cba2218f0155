#pragma once
// What zvtool's commands share: their exit codes, the way a command fails, and the load of a package
// that a trusted key may guard.

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "image/FirmwareImage.h"
#include "signature/PackageSignature.h"

namespace zv {

// The exit codes of every command; send's results are the worst of its ports'.
enum ExitCode : int {
    ExitOk = 0,
    ExitFailed = 1,         // a failed operation
    ExitUsage = 2,          // a usage error
    ExitRejected = 3,       // a package file that was rejected
    ExitNoDevice = 4,       // the Dorvat did not answer the first end frame
    ExitRefused = 5,        // a request was refused or not answered
    ExitPortFailed = 6,     // the port could not be opened
    ExitOutputLost = 7,     // standard output closed or full before everything was written
    ExitHungUp = 129,       // SIGHUP (the terminal went away) stopped the upload after a frame
    ExitInterrupted = 130,  // Ctrl-C (SIGINT) did
    ExitTerminated = 143,   // SIGTERM did
};

// How a command fails before its result: the reason on stderr as "zvtool: REASON" and, when the caller
// asked for JSON, {"error":REASON,"code":CODE} on stdout as well. Returns the code for the command to
// return.
class CommandFailure {
public:
    CommandFailure(std::ostream& out, std::ostream& err, bool json) : out_(out), err_(err), json_(json) {}
    int operator()(int code, std::string_view reason) const;

private:
    std::ostream& out_;
    std::ostream& err_;
    bool json_;
};

// The key a command's --trust names, read and checked: nothing when no key is named.
struct CommandTrust {
    std::optional<TrustedKey> key;
    std::string error;  // "the trusted key cannot be used: ..."; empty when it can be

    const TrustedKey* Key() const { return key ? &*key : nullptr; }
};
CommandTrust ReadTrustForCommand(const std::filesystem::path& trust);

// A package loaded for a command, with the key of --trust (`trust` empty: none) guarding the load.
struct CommandLoad {
    // Why the command cannot go on, and its code: the key or the file cannot be used (ExitFailed), or
    // the signature does not hold ("FILE: rejected: REASON", ExitRejected). Empty when the loader ran:
    // whether it accepted the package is in `guarded.load`.
    std::string failure;
    int failureCode = ExitOk;
    GuardedLoad guarded;
    // The image starts as the desktop program's does: empty marks, so only the file can make a slot valid.
    std::unique_ptr<FirmwareImage> image = std::make_unique<FirmwareImage>();
    std::unique_ptr<PackageDirectory> directory = std::make_unique<PackageDirectory>();

    bool SignatureRefused() const { return guarded.trust && !guarded.trust->Verified(); }
};
CommandLoad LoadForCommand(const std::filesystem::path& file, const std::filesystem::path& trust);

}  // namespace zv
