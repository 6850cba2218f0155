# nlohmann/json writes every JSON document the programs print (header-only; Debian's nlohmann-json3-dev).
# The cross build takes Debian's headers as well, through a folder that holds them alone, so that no
# other header of this machine's system can stand in for the target's.
if(CMAKE_CROSSCOMPILING)
    find_path(ZV_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(zv_json_dir ${CMAKE_BINARY_DIR}/nlohmann-json-include)
    file(MAKE_DIRECTORY ${zv_json_dir})
    file(CREATE_LINK ${ZV_NLOHMANN_JSON_INCLUDE}/nlohmann ${zv_json_dir}/nlohmann SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${zv_json_dir})
else()
    find_package(nlohmann_json 3.10 REQUIRED)
endif()
