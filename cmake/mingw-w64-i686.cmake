# Cross build for 32-bit Windows (the service laptops with a 32-bit Windows 10, on which no x64 program
# starts). Debian's i686 compiler targets the Pentium Pro: no SSE2, so the CRC takes its table path.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Test programs run under a 32-bit Wine of its own that ./run setup unpacks from Debian's wine32:i386
# and runs through qemu-i386, since this machine's kernel runs no 32-bit code (tests/wine/wine32-setup.sh).
# Its wrapper sets WINEARCH=win32; each build keeps its own prefix.
find_program(ZV_WINE NAMES wine PATHS /opt/progzv-wine32/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(ZV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_WINE})
endif()
