# Cross-building korvane-convert.exe for 64-bit Windows with Debian's mingw-w64 (the POSIX
# thread model, for std::thread and std::mutex). Tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
# The header-only libraries (CLI11, nlohmann-json, stb_image) and libspng's header, for its types,
# are Debian's host packages: copied with their CMake files into a prefix of their own,
# since the host's /usr/include as a whole would hide mingw-w64's C library headers.
set(host ${CMAKE_BINARY_DIR}/host-headers)
file(COPY /usr/include/CLI /usr/include/nlohmann /usr/include/spng.h DESTINATION ${host}/include)
file(COPY /usr/include/stb/stb_image.h DESTINATION ${host}/include/stb)
file(COPY /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json DESTINATION ${host}/share/cmake)
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${host})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
find_program(KORVANE_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(KORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVANE_WINE})
endif()
# GCC 12 warns of overlapping copies inside libstdc++'s own string code at -O2 (GCC bug
# 105329), a false alarm that KORVANE_WERROR would make fatal.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
