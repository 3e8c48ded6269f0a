# Building the page's WebAssembly module with Debian's emscripten: the same sources as the
# native programs, C++ exceptions as WebAssembly's own (-fwasm-exceptions).
include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)
# The header-only libraries (CLI11, nlohmann-json, stb_image) and libspng's header, for its
# types, are Debian's host packages, copied into a prefix of their own as for mingw-w64.
set(host ${CMAKE_BINARY_DIR}/host-headers)
file(COPY /usr/include/CLI /usr/include/nlohmann /usr/include/spng.h DESTINATION ${host}/include)
file(COPY /usr/include/stb/stb_image.h DESTINATION ${host}/include/stb)
file(COPY /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json DESTINATION ${host}/share/cmake)
list(APPEND CMAKE_FIND_ROOT_PATH ${host})
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions")
