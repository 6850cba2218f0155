#pragma once
// Whether a file is readable by its owner alone: mode 0600 on POSIX systems, an ACL that admits only the
// current user on Windows.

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
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    BYTE user[256];
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, user, sizeof user, &size);
    CloseHandle(token);
    const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    BYTE systemSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize);
    // Wine keeps no ACL of its own: it shows one made from the Unix mode, with an entry for SYSTEM too,
    // and one for Everyone when others may read. Entries for the owner and SYSTEM alone are accepted.
    bool owner = false, others = dacl == nullptr;
    for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
            ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        if (EqualSid(&ace->SidStart, self)) {
            owner = true;
        } else if (!EqualSid(&ace->SidStart, systemSid)) {
            others = true;
        }
    }
    LocalFree(descriptor);
    if (!owner || others) {
        return testing::AssertionFailure() << path.string() << ": the ACL lets others than the owner in";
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
