# zv_man_page(TARGET NAME DESCRIPTION): a manual page for a command-line program, made by help2man from
# its own --help and --version, and installed beside the program. Skipped where the program cannot run
# on the build machine (a cross build) or help2man is missing.
find_program(ZV_HELP2MAN help2man)
function(zv_man_page target description)
    if(CMAKE_CROSSCOMPILING OR NOT ZV_HELP2MAN)
        return()
    endif()
    include(GNUInstallDirs)
    set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
    add_custom_command(OUTPUT ${page}
        COMMAND ${ZV_HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${description}
                --output=${page} $<TARGET_FILE:${target}>
        DEPENDS ${target}
        COMMENT "Manual page of ${target}")
    add_custom_target(${target}_man ALL DEPENDS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
