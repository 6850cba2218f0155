// Files through the wide Windows API: paths are UTF-8 in the program and UTF-16 here. The open handle is
// handed to the C library's streams, which do the buffering; what every system shares is in File.cpp.
#include <fcntl.h>
#include <io.h>
// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "platform/Win32Text.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// ERROR_DIRECTORY_NOT_SUPPORTED, "An operation is not supported on a directory", which the headers of older
// systems lack.
constexpr DWORD DirectoryNotSupported = 336;

// The Windows error an errno value of the C library stands for, where one does: its text is the system's,
// in the language Windows is installed in.
DWORD WindowsErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EISDIR:
            return DirectoryNotSupported;
        case ENOTDIR:
            return ERROR_DIRECTORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EMFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
            return ERROR_BUSY;
        case EPIPE:
            return ERROR_BROKEN_PIPE;
        case EIO:
            return ERROR_IO_DEVICE;
        default:
            return ERROR_SUCCESS;
    }
}

std::string WindowsErrorText(const fs::path& path, DWORD error) {
    return Utf8Of(path) + ": " + SystemErrorText(error);
}

// A name the system takes for a device wherever it stands and with any extension (COM1, nul.txt,
// C:\work\CON), or one in the device namespace (\\.\COM7): such a name's full path is the device's,
// and opening it would already open the device.
bool IsDeviceName(const fs::path& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return false;
    std::wstring full(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size) return false;
    full.resize(n);
    if (!full.starts_with(L"\\\\.\\")) return false;
    // \\.\C:\x is a file on drive C, reached through the device namespace.
    return !(full.size() >= 7 && full[5] == L':' && full[6] == L'\\');
}

// Whether a file exists that another program holds open without letting it be deleted or renamed over.
bool HeldByAnotherProgram(const fs::path& path) {
    const HANDLE handle =
        CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool IsFolder(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Hands an open handle over to a C stream, which then owns it; null (and the handle closed) on failure.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (file == nullptr) _close(fd);
    return file;
}

HANDLE HandleOf(std::FILE* file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

struct LocalRelease {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalPointer = std::unique_ptr<void, LocalRelease>;

// Rights for a file that only its owner may open: full access for the user running the program, nothing
// inherited from the folder, no other entry.
LocalPointer OwnerOnlyDescriptor() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    const BOOL ok = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!ok) return nullptr;
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid)) return nullptr;
    const std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
        return nullptr;
    }
    return LocalPointer(descriptor);
}

}  // namespace

std::string ErrnoReason(int error) {
    const DWORD windows = WindowsErrorOf(error);
    if (windows == ERROR_SUCCESS) return std::strerror(error);
    if (auto text = SystemText(windows)) return *text;
    // A system without a text for a folder opened as a file says what opening one gives there.
    if (windows == DirectoryNotSupported) return SystemErrorText(ERROR_ACCESS_DENIED);
    return SystemErrorText(windows);
}

std::string ErrorCodeText(const fs::path& path, const std::error_code& error) {
    // The standard library keeps a Windows error as the system's code, and a C library failure as errno.
    if (error.category() == std::system_category())
        return WindowsErrorText(path, static_cast<DWORD>(error.value()));
    return ErrnoText(path, error.value());
}

bool InputFile::Open(const fs::path& path, std::uint64_t largest) {
    Close();
    path_ = path;
    if (IsFolder(path)) {
        error_ = ErrnoText(path, EISDIR);
        return false;
    }
    if (IsDeviceName(path)) {
        error_ = NotRegularFileText(path);
        return false;
    }
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = WindowsErrorText(path, GetLastError());
        return false;
    }
    LARGE_INTEGER size{};
    // A device or a pipe has no size to load from and may never end.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        error_ = NotRegularFileText(path);
        return false;
    }
    if (!GetFileSizeEx(handle, &size)) {
        error_ = WindowsErrorText(path, GetLastError());
        CloseHandle(handle);
        return false;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > largest) {
        error_ = TooLargeText(path, static_cast<std::uint64_t>(size.QuadPart), largest);
        CloseHandle(handle);
        return false;
    }
    file_ = StreamOf(handle, _O_RDONLY, "rb");
    if (file_ == nullptr) {
        error_ = ErrnoText(path, errno);
        return false;
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
    error_.clear();
    return true;
}

bool InputFile::Seek(std::uint64_t offset) {
    return file_ != nullptr && offset <= size_ &&
           _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET) == 0;
}

bool OutputFile::Open(const fs::path& path) {
    path_ = path;
    failed_ = false;
    error_.clear();
    file_ = nullptr;
    if (IsFolder(path)) {
        Fail(EISDIR);
        return false;
    }
    if (IsDeviceName(path)) {
        error_ = NotReplacedText(path);
        failed_ = true;
        return false;
    }
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = WindowsErrorText(path, GetLastError());
        failed_ = true;
        return false;
    }
    file_ = StreamOf(handle, _O_WRONLY, "wb");
    if (file_ == nullptr) Fail(errno);
    return file_ != nullptr;
}

bool ReplacementFile::Open(const fs::path& target, ReplacementOptions options) {
    Abandon();
    target_ = target;
    writtenFile_ = target;
    options_ = options;
    failed_ = false;
    sealed_ = false;
    written_ = 0;
    error_.clear();
    if (options.keepExisting && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Fail(target, EEXIST);
        return false;
    }
    if (IsFolder(target)) {
        Fail(target, EISDIR);
        return false;
    }
    // The move in Commit replaces whatever has the target's name: a symbolic link there is replaced
    // itself, which is what replaceLink asks for.
    // The temporary name beside a device's name ("COM1.tmp-...") would name the device too.
    if (IsDeviceName(target)) {
        error_ = NotReplacedText(target);
        failed_ = true;
        return false;
    }
    LocalPointer descriptor;
    if (options.ownerOnly) {
        descriptor = OwnerOnlyDescriptor();
        if (!descriptor) {
            error_ = WindowsErrorText(target, GetLastError());
            failed_ = true;
            return false;
        }
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    // A name of its own beside the target, so that two builds into one folder cannot share it.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = target;
        candidate += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        const HANDLE handle =
            CreateFileW(candidate.c_str(), GENERIC_WRITE, 0, descriptor ? &security : nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS) continue;
            error_ = TemporaryNotCreatedText(target, target.parent_path(), SystemErrorText(error));
            failed_ = true;
            return false;
        }
        temporary_ = candidate;
        file_ = StreamOf(handle, _O_WRONLY, "wb");
        if (file_ == nullptr) {
            Fail(target, errno);
            DeleteFileW(temporary_.c_str());
            temporary_.clear();
            return false;
        }
        ticket_ = RememberTemporaryFile(Utf8Of(temporary_));
        return true;
    }
    Fail(target, EEXIST);
    return false;
}

bool ReplacementFile::Write(std::span<const std::byte> src) {
    if (failed_ || file_ == nullptr) return false;
    if (!src.empty() && std::fwrite(src.data(), 1, src.size(), file_) != src.size()) Fail(target_, errno);
    written_ += src.size();
    return !failed_;
}

bool ReplacementFile::Seal() {
    if (sealed_) return !failed_;
    if (file_ == nullptr) return false;
    if (std::fflush(file_) != 0) Fail(target_, errno);
    // On disk before the move, so that a crash cannot leave an empty file under the package's name.
    if (!failed_ && !FlushFileBuffers(HandleOf(file_))) {
        error_ = WindowsErrorText(target_, GetLastError());
        failed_ = true;
    }
    if (std::fclose(file_) != 0) Fail(target_, errno);
    file_ = nullptr;
    sealed_ = true;
    if (failed_) Abandon();
    return !failed_;
}

bool ReplacementFile::Commit() {
    if (!sealed_ && file_ == nullptr) return false;
    if (!Seal() || temporary_.empty()) return false;
    // Without MOVEFILE_REPLACE_EXISTING the move fails on any existing name instead of replacing it.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (options_.keepExisting ? 0 : MOVEFILE_REPLACE_EXISTING);
    if (!MoveFileExW(temporary_.c_str(), target_.c_str(), flags)) {
        const DWORD error = GetLastError();
        // Windows says "access denied" of a file another program holds open; the file's rights may be fine.
        error_ = WindowsErrorText(target_, error == ERROR_ACCESS_DENIED && HeldByAnotherProgram(target_)
                                               ? ERROR_SHARING_VIOLATION
                                               : error);
        failed_ = true;
    }
    if (failed_) DeleteFileW(temporary_.c_str());
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
    temporary_.clear();
    sealed_ = false;
    return !failed_;
}

void ReplacementFile::Abandon() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty()) DeleteFileW(temporary_.c_str());
    ForgetTemporaryFile(ticket_);
    ticket_ = -1;
    temporary_.clear();
}

std::optional<FileDate> LastWriteDate(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    SYSTEMTIME utc{}, local{};
    if (!FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        return std::nullopt;
    }
    return FileDate{local.wDay, local.wMonth, local.wYear};
}

bool SetLastWriteDate(const fs::path& path, FileDate date, std::string* error) {
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(date.year);
    local.wMonth = static_cast<WORD>(date.month);
    local.wDay = static_cast<WORD>(date.day);
    local.wHour = 12;
    SYSTEMTIME utc{};
    FILETIME when{};
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !SystemTimeToFileTime(&utc, &when)) {
        if (error != nullptr) *error = Utf8Of(path) + ": the date cannot be set";
        return false;
    }
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = WindowsErrorText(path, GetLastError());
        return false;
    }
    const bool set = SetFileTime(file, nullptr, nullptr, &when) != 0;
    const DWORD failure = GetLastError();
    CloseHandle(file);
    if (!set && error != nullptr) *error = WindowsErrorText(path, failure);
    return set;
}

namespace {

// The volume and the file's index on it, the file a link leads to; nothing when it cannot be opened.
std::optional<std::array<DWORD, 3>> FileIdentity(const fs::path& path) {
    // No access asked for: a file another program holds open can still say who it is.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return std::array<DWORD, 3>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

std::optional<bool> SameFileIdentity(const fs::path& a, const fs::path& b) {
    const auto left = FileIdentity(a);
    const auto right = FileIdentity(b);
    if (!left || !right) return std::nullopt;
    return *left == *right;
}

fs::path ExecutablePath(const char* argv0) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) break;
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
    std::error_code ec;
    return fs::absolute(PathFromUtf8(argv0 != nullptr ? argv0 : ""), ec);
}

}  // namespace zv
