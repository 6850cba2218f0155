# ./run dist: a package of what `cmake --install` puts in place. On Linux a Debian package whose
# dependencies dpkg-shlibdeps finds from the programs' libraries; another system adds its own generator.
set(CPACK_PACKAGE_NAME progzv)
set(CPACK_PACKAGE_VENDOR "${ZV_VERSION_CompanyName}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Load firmware packages into the Dorvat, the ZV410k boiler programmer")
set(CPACK_PACKAGE_DESCRIPTION
    "progzv loads a firmware package and sends it to the Dorvat over a serial port, and builds packages from an INI file and Intel HEX files. zvtool does the same on the command line; dorvat-sim plays the Dorvat on a pseudo-terminal.")
set(CPACK_PACKAGE_CONTACT "${ZV_VERSION_CompanyName} <servis@example.com>")
set(CPACK_STRIP_FILES ON)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # The desktop entry is written while installing, with the prefix the files go to: the package's
    # /usr, not the folder CPack collects them in.
    set(CPACK_SET_DESTDIR ON)
    set(CPACK_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.com/progzv")
endif()
include(CPack)
