#pragma once
// Whether a file is readable by its owner alone: mode 0600 on POSIX systems, a protected ACL with one
// entry, for the current user, on Windows.

#include <gtest/gtest.h>

#include <filesystem>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <aclapi.h>
// clang-format on
#endif

namespace zv::test {

inline testing::AssertionResult OnlyOwnerMayRead(const std::filesystem::path& path) {
#ifdef _WIN32
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return testing::AssertionFailure() << "no security information for " << path.string();
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE user[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    ACCESS_ALLOWED_ACE* ace = nullptr;
    const bool one = dacl != nullptr && dacl->AceCount == 1 &&
                     GetAce(dacl, 0, reinterpret_cast<void**>(&ace)) &&
                     ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&ace->SidStart, self);
    const bool isProtected = (control & SE_DACL_PROTECTED) != 0;
    LocalFree(descriptor);
    if (!one || !isProtected) {
        return testing::AssertionFailure()
               << path.string() << ": the ACL is not one entry for the owner alone";
    }
    return testing::AssertionSuccess();
#else
    using std::filesystem::perms;
    const perms mode = std::filesystem::status(path).permissions() & perms::all;
    if (mode != (perms::owner_read | perms::owner_write)) {
        return testing::AssertionFailure()
               << path.string() << ": mode " << std::oct << static_cast<int>(mode);
    }
    return testing::AssertionSuccess();
#endif
}

}  // namespace zv::test
