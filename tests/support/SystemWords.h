#pragma once
// What the system says of a failure, as its users read it: the C library's words on POSIX, and on
// Windows the text FormatMessageW gives for the Windows error (in the language Windows is installed in),
// asked of the system here, beside the program, without the full stop and line break it ends with.

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zv::test {

#ifdef _WIN32
// FormatMessageW's text for `error`; empty where the system has none.
inline std::string WindowsWords(DWORD error) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer != nullptr ? buffer : L"", n);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.'))
        text.pop_back();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}
#endif

// A file that is not there.
inline std::string NoSuchFileWords() {
#ifdef _WIN32
    return WindowsWords(ERROR_FILE_NOT_FOUND);
#else
    return "No such file or directory";
#endif
}

// A file in a folder that is not there.
inline std::string NoSuchFolderWords() {
#ifdef _WIN32
    return WindowsWords(ERROR_PATH_NOT_FOUND);
#else
    return "No such file or directory";
#endif
}

// A folder where a file was to be read or written: Windows' "not supported on a directory" (336), or
// where the system has no text for it, what opening a folder as a file gives there.
inline std::string FolderWords() {
#ifdef _WIN32
    const std::string words = WindowsWords(336);
    return words.empty() ? WindowsWords(ERROR_ACCESS_DENIED) : words;
#else
    return "Is a directory";
#endif
}

// A file where a folder was to be.
inline std::string NotAFolderWords() {
#ifdef _WIN32
    return WindowsWords(ERROR_DIRECTORY);
#else
    return "Not a directory";
#endif
}

// A disk with no room left.
inline std::string DiskFullWords() {
#ifdef _WIN32
    return WindowsWords(ERROR_DISK_FULL);
#else
    return "No space left on device";
#endif
}

// A name that is taken already.
inline std::string FileExistsWords() {
#ifdef _WIN32
    return WindowsWords(ERROR_FILE_EXISTS);
#else
    return "File exists";
#endif
}

}  // namespace zv::test
