# zlib for the page: Debian has no emscripten build of it and emscripten's own port would
# download one, so its sources are taken from binutils-source's tarball and built here.
set(tarball /usr/src/binutils/binutils-2.40.tar.xz)
set(zlib_dir ${CMAKE_BINARY_DIR}/zlib-src/binutils-2.40/zlib)
set(zlib_sources adler32.c compress.c crc32.c deflate.c inffast.c inflate.c inftrees.c trees.c
  uncompr.c zutil.c)
if(NOT EXISTS ${zlib_dir}/zutil.c)
  if(NOT EXISTS ${tarball})
    message(FATAL_ERROR "${tarball} is missing: scripts/setup web installs binutils-source")
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/zlib-src)
  execute_process(COMMAND tar -xJf ${tarball} --wildcards "binutils-2.40/zlib/*.[ch]"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/zlib-src RESULT_VARIABLE untar)
  if(NOT untar EQUAL 0)
    message(FATAL_ERROR "Cannot unpack zlib's sources from ${tarball}")
  endif()
endif()
list(TRANSFORM zlib_sources PREPEND ${zlib_dir}/)
enable_language(C)
add_library(korvane_zlib STATIC ${zlib_sources})
target_include_directories(korvane_zlib PUBLIC ${zlib_dir})
# Its own code, as zlib ships it: not held to the project's warnings.
target_compile_options(korvane_zlib PRIVATE -w)
target_compile_definitions(korvane_zlib PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
