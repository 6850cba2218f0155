# Cross build for 64-bit Windows. The programs run under Wine on this machine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

# Test programs run under Wine (ctest, gtest discovery); wine64 directly, since the wrapper script
# asks for the 32-bit half that this machine does not have.
find_program(ZV_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZV_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_WINE})
endif()
