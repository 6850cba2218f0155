# libgcrypt, whose numbers and elliptic-curve arithmetic recover a signature's signer on every system, as
# the imported target Gcrypt::Gcrypt. The Windows programs run on a machine with nothing installed: the
# cross build links libgcrypt and libgpg-error statically, with the system libraries they call (user32 and
# advapi32 for libgcrypt's random gatherer, ws2_32 for libgpg-error). Elsewhere the system's shared
# library, found by pkg-config or else by libgcrypt-config.
if(TARGET Gcrypt::Gcrypt)
    return()
endif()
add_library(Gcrypt::Gcrypt INTERFACE IMPORTED GLOBAL)
if(MINGW)
    find_path(ZV_GCRYPT_INCLUDE gcrypt.h REQUIRED)
    find_library(ZV_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
    find_library(ZV_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
    target_include_directories(Gcrypt::Gcrypt SYSTEM INTERFACE ${ZV_GCRYPT_INCLUDE})
    target_link_libraries(Gcrypt::Gcrypt INTERFACE ${ZV_GCRYPT_LIBRARY} ${ZV_GPG_ERROR_LIBRARY} ws2_32 user32
                                                   advapi32)
    return()
endif()
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(ZV_GCRYPT QUIET IMPORTED_TARGET GLOBAL libgcrypt)
endif()
if(ZV_GCRYPT_FOUND)
    target_link_libraries(Gcrypt::Gcrypt INTERFACE PkgConfig::ZV_GCRYPT)
    return()
endif()
find_program(ZV_LIBGCRYPT_CONFIG libgcrypt-config REQUIRED)
execute_process(COMMAND ${ZV_LIBGCRYPT_CONFIG} --cflags OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${ZV_LIBGCRYPT_CONFIG} --libs OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
separate_arguments(libs UNIX_COMMAND "${libs}")
target_compile_options(Gcrypt::Gcrypt INTERFACE ${cflags})
target_link_libraries(Gcrypt::Gcrypt INTERFACE ${libs})
