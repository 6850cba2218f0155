#pragma once
// The key pair's files: written together or not at all, the private key readable by its owner only.
// KeyFiles.cpp writes them alike on every system; the folder's lock and the check of a private key's
// rights are the system's own (KeyFilesPosix.cpp, KeyFilesWin32.cpp).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zv {

// Writes a key pair: the private key so that only its owner may read it (mode 0600; an owner-only ACL on
// Windows) from its first byte on, and the public key as any other file. Both are written in full under
// temporary names beside their targets and put in place only then, so that a failure anywhere (a target
// that is a folder, a loop of links, a link whose file cannot be made where it leads, a full disk) leaves
// the previous pair as it was and no temporary key behind. Without `replace` an existing file of either
// name is never replaced: a name that is taken makes the whole pair fail. One writer at a time per folder:
// a second one fails at once instead of mixing its pair with the first one's. Returns an empty text or the
// reason, naming the file.
std::string WriteKeyPairFiles(const std::filesystem::path& privateFile, std::string_view privatePem,
                              const std::filesystem::path& publicFile, std::string_view publicPem,
                              bool replace);

inline constexpr std::string_view KeyPairBusyText =
    "another zvtool keygen is writing a key pair there now; try again when it has finished";

// Held while a key pair is written into a folder: the system's lock on the folder (POSIX) or on a lock file
// beside the key that goes with its handle (Windows), so that a writer that dies leaves no lock behind.
class KeyPairLock {
public:
    explicit KeyPairLock(const std::filesystem::path& privateFile);
    ~KeyPairLock();
    KeyPairLock(const KeyPairLock&) = delete;
    KeyPairLock& operator=(const KeyPairLock&) = delete;
    // Empty when held; otherwise why not ("another zvtool keygen is writing a key pair there").
    const std::string& Error() const { return error_; }

private:
    std::intptr_t handle_ = -1;
    std::string error_;
};

// A warning when others than the owner may read the private key file (group or other permission bits on
// POSIX systems); empty otherwise, and where the system cannot tell.
std::string KeyFileExposure(const std::filesystem::path& privateFile);

}  // namespace zv
