# CLI11, the command-line parser of zvtool, dorvat-sim and progzv. It is header-only: the cross build
# takes Debian's headers, through a folder that holds them alone, so that no other header of this
# machine's system can stand in for the target's.
if(CMAKE_CROSSCOMPILING)
    find_path(ZV_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(zv_cli11_dir ${CMAKE_BINARY_DIR}/cli11-include)
    file(MAKE_DIRECTORY ${zv_cli11_dir})
    file(CREATE_LINK ${ZV_CLI11_INCLUDE}/CLI ${zv_cli11_dir}/CLI SYMBOLIC)
    add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
    target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${zv_cli11_dir})
else()
    find_package(CLI11 REQUIRED GLOBAL)
endif()
