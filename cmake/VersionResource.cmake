# The version resource of the Windows executables, made from the program's version table
# (version/VersionTable.cmake: ZV_VERSION_KEYS and ZV_VERSION_<key>), so that the resource Windows shows
# and the program's own about box always say the same.
function(zv_add_version_resource target)
    set(ZV_VERSION_VALUES "")
    foreach(key IN LISTS ZV_VERSION_KEYS)
        string(APPEND ZV_VERSION_VALUES "            VALUE \"${key}\", \"${ZV_VERSION_${key}}\"\n")
    endforeach()
    string(REPLACE "." "," ZV_VERSION_NUMBERS ${PROJECT_VERSION})
    string(REGEX REPLACE "^0x" "" language ${ZV_VERSION_LANGUAGE})
    string(REGEX REPLACE "^0x" "" codepage ${ZV_VERSION_CODEPAGE})
    set(ZV_VERSION_BLOCK "${language}${codepage}")
    math(EXPR ZV_VERSION_CODEPAGE_DECIMAL "${ZV_VERSION_CODEPAGE}")
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
