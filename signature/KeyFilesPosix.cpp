// The key pair's files on POSIX systems: the folder's own lock, and the private key's permission bits.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/File.h"
#include "signature/KeyFiles.h"

namespace zv {

KeyPairLock::KeyPairLock(const std::filesystem::path& privateFile) {
    std::filesystem::path folder = privateFile.parent_path();
    if (folder.empty()) folder = ".";
    // The folder's own lock: nothing to create or remove, and it goes with the descriptor when the
    // process ends in any way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error_ = ErrnoText(folder, errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno == EWOULDBLOCK ? Utf8Of(folder) + ": " + std::string(KeyPairBusyText)
                                      : ErrnoText(folder, errno);
        ::close(fd);
        return;
    }
    handle_ = fd;
}

KeyPairLock::~KeyPairLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::string KeyFileExposure(const std::filesystem::path& privateFile) {
    struct stat info {};
    if (::stat(privateFile.c_str(), &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return Utf8Of(privateFile) + ": others than its owner may read this private key (mode " + mode +
           "); chmod 600 it";
}

}  // namespace zv
