# The Windows packages (./run dist: build/windows/WindowsDist.cmake; or cpack in build/windows for the
# zip alone): progzv.exe (app/win32) and zvtool.exe, libgcrypt's DLLs beside them, the language files in
# Language\, and README's "Windows" section as a text file.
install(TARGETS zvtool RUNTIME DESTINATION .)
# libgcrypt-20.dll and libgpg-error-0.dll (LGPL, cmake/Gcrypt.cmake) as Debian builds them: not stripped,
# not signed, replaceable by the user.
get_property(zv_gcrypt_dlls GLOBAL PROPERTY ZV_GCRYPT_DLLS)
install(FILES ${zv_gcrypt_dlls} DESTINATION .)
# Their licence goes with them: the LGPL's text and Debian's copyright notes of the two libraries.
set(zv_licences /usr/share/common-licenses/LGPL-2.1 /usr/share/doc/libgcrypt-mingw-w64-dev/copyright
    /usr/share/doc/libgpg-error-mingw-w64-dev/copyright)
foreach(zv_licence IN LISTS zv_licences)
    if(NOT EXISTS ${zv_licence})
        message(FATAL_ERROR "${zv_licence} is missing: the Windows packages must carry it (./run setup)")
    endif()
endforeach()
install(FILES /usr/share/common-licenses/LGPL-2.1 DESTINATION Licenses RENAME LGPL-2.1.txt)
install(FILES /usr/share/doc/libgcrypt-mingw-w64-dev/copyright DESTINATION Licenses RENAME libgcrypt.txt)
install(FILES /usr/share/doc/libgpg-error-mingw-w64-dev/copyright DESTINATION Licenses RENAME libgpg-error.txt)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Language DESTINATION . FILES_MATCHING PATTERN "*.lng")

file(READ ${PROJECT_SOURCE_DIR}/README.md zv_readme)
string(FIND "${zv_readme}" "\n## Windows\n" zv_start)
if(zv_start LESS 0)
    message(FATAL_ERROR "README.md has no \"## Windows\" section for the zip")
endif()
string(SUBSTRING "${zv_readme}" ${zv_start} -1 zv_section)
string(SUBSTRING "${zv_section}" 1 -1 zv_section)
string(FIND "${zv_section}" "\n## " zv_end)
if(zv_end GREATER 0)
    string(SUBSTRING "${zv_section}" 0 ${zv_end} zv_section)
endif()
string(REPLACE "\n" "\r\n" zv_section "${zv_section}\n")
file(WRITE ${CMAKE_BINARY_DIR}/README-Windows.txt "${zv_section}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
install(FILES ${CMAKE_BINARY_DIR}/README-Windows.txt DESTINATION . RENAME README.txt)

# The packages are named after the Windows they run on: x64 for 64-bit Windows, x86 for 32-bit Windows
# (and 64-bit Windows too, where the x64 ones are the better choice).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(ZV_WINDOWS_ARCH x64)
else()
    set(ZV_WINDOWS_ARCH x86)
endif()

# cmake/Packaging.cmake sets the rest and includes CPack.
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-${ZV_WINDOWS_ARCH})

# ./run dist makes the zip and the installer (progzv-VERSION-windows-x64.msi or -x86.msi, with wixl from
# cmake/progzv.wxs) with this script, and signs them when the maker gives a certificate.
configure_file(${PROJECT_SOURCE_DIR}/cmake/WindowsDist.cmake.in ${CMAKE_BINARY_DIR}/WindowsDist.cmake @ONLY)
