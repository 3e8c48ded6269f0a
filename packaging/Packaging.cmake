# The Debian package: `cpack --config build/CPackConfig.cmake` writes korvane_VERSION_ARCH.deb
# into the build folder, with everything `cmake --install` puts under /usr.
set(KORVANE_MAINTAINER "Korvane developers <korvane@example.org>"
    CACHE STRING "The package's Maintainer, as \"Name <address>\"")
set(KORVANE_HOMEPAGE "" CACHE STRING "The package's Homepage (none when empty)")
if(NOT KORVANE_MAINTAINER MATCHES "^[^<>]*[^ <>] <[^<> ]+@[^<> ]+>$")
  message(FATAL_ERROR "KORVANE_MAINTAINER must be \"Name <address>\", not \"${KORVANE_MAINTAINER}\"")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "Korvane")
set(CPACK_PACKAGE_CONTACT "${KORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn colour-coded pictures into tile maps for games")
# Each line at most 80 columns once dpkg indents it by one.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Korvane reads a picture in which each pixel is one map cell and its exact\n"
       "colour the cell's class, gives every cell a tile by fixed rules and writes a\n"
       "tile map file. It has a window (korvane), a command-line converter\n"
       "(korvane-convert) and a CMake package that makes maps as build steps.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
if(NOT KORVANE_HOMEPAGE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KORVANE_HOMEPAGE}")
endif()

# The dependencies are read off the linked libraries where dpkg-dev can; without it
# they are named by hand, and must then follow what the targets link.
find_program(KORVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
# libspng and zlib are loaded on the first PNG, not linked, so no tool can see them.
if(KORVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libspng0, zlib1g")
else()
  message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): the package's dependencies are named by hand")
  set(depends "libc6" "libgcc-s1" "libstdc++6" "libspng0" "zlib1g")
  if(KORVANE_UI)
    list(APPEND depends "libqt6core6" "libqt6gui6" "libqt6widgets6")
  endif()
  list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()

include(CPack)
