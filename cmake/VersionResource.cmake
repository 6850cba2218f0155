# The version resource of the Windows executables, made from the table the about box reads
# (the VersionString rows of app/VersionResource.cpp) and the project's version numbers, so that the
# resource Windows shows and the program's own about box always say the same.
set(ZV_VERSION_TABLE ${PROJECT_SOURCE_DIR}/app/VersionResource.cpp)

function(zv_add_version_resource target)
    file(STRINGS ${ZV_VERSION_TABLE} rows ENCODING UTF-8 REGEX "VersionString{\"[A-Za-z]+\", ")
    set(ZV_VERSION_VALUES "")
    foreach(row IN LISTS rows)
        if(row MATCHES "VersionString{\"([A-Za-z]+)\", \"([^\"]*)\"}")
            string(APPEND ZV_VERSION_VALUES "            VALUE \"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\"\n")
        elseif(row MATCHES "VersionString{\"([A-Za-z]+)\", ProgramFileVersion}")
            string(APPEND ZV_VERSION_VALUES "            VALUE \"${CMAKE_MATCH_1}\", \"${PROJECT_VERSION}\"\n")
        endif()
    endforeach()
    if(ZV_VERSION_VALUES STREQUAL "")
        message(FATAL_ERROR "no VersionString rows found in ${ZV_VERSION_TABLE}")
    endif()
    string(REPLACE "." "," ZV_VERSION_NUMBERS ${PROJECT_VERSION})
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in ${rc} @ONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZV_VERSION_TABLE})
    target_sources(${target} PRIVATE ${rc})
endfunction()
