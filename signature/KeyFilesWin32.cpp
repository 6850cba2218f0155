// The key pair's files on Windows: a lock file beside the key that goes with its handle.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/File.h"
#include "platform/Win32Text.h"
#include "signature/KeyFiles.h"

namespace zv {

KeyPairLock::KeyPairLock(const std::filesystem::path& privateFile) {
    // A lock file beside the key, open without sharing and deleted with its last handle: a writer that
    // dies takes its lock with it.
    std::filesystem::path lock = privateFile;
    lock += L".lock";
    const HANDLE handle = CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        std::filesystem::path folder = privateFile.parent_path();
        if (folder.empty()) folder = ".";
        error_ = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED
                     ? Utf8Of(folder) + ": " + std::string(KeyPairBusyText)
                     : Utf8Of(lock) + ": " + SystemErrorText(error);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
}

KeyPairLock::~KeyPairLock() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::string KeyFileExposure(const std::filesystem::path&) {
    // The key file's ACL is the owner's own business on Windows; keygen writes it owner-only.
    return {};
}

}  // namespace zv
