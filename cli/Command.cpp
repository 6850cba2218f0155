/*
 * Carries out the shared ways a command fails and loads a package. A failure prints its reason on
 * err, adds the JSON failure object when JSON was asked for, and returns its code. A load reads
 * the --trust key first, then loads the package with that key guarding it. It sorts what went
 * wrong into a reason and an exit code.
 */
#include "cli/Command.h"

#include "cli/Json.h"
#include "cli/Printable.h"
#include "platform/File.h"

namespace zv {

int CommandFailure::operator()(int code, std::string_view reason) const {
    err_ << "zvtool: " << Printable(reason) << "\n";
    if (json_) PrintJsonFailure(out_, code, reason);
    return code;
}

CommandTrust ReadTrustForCommand(const std::filesystem::path& trust) {
    CommandTrust read;
    // No --trust means no key and no error, so the load that follows is unguarded.
    if (trust.empty()) return read;
    read.key = ReadTrustedKey(trust);
    if (!read.key->Ok()) read.error = "the trusted key cannot be used: " + read.key->error;
    return read;
}

CommandLoad LoadForCommand(const std::filesystem::path& file, const std::filesystem::path& trust) {
    CommandLoad loaded;
    const CommandTrust key = ReadTrustForCommand(trust);
    if (!key.error.empty()) {
        loaded.failure = key.error;
        loaded.failureCode = ExitFailed;
        return loaded;
    }
    loaded.guarded = LoadPackageGuarded(file, key.Key(), *loaded.image, *loaded.directory);
    if (!loaded.guarded.readError.empty()) {
        loaded.failure = loaded.guarded.readError;
        loaded.failureCode = ExitFailed;
    } else if (loaded.SignatureRefused()) {
        loaded.failure = Utf8Of(file) + ": rejected: " + loaded.guarded.trust->reason;
        loaded.failureCode = ExitRejected;
    }
    return loaded;
}

}  // namespace zv
