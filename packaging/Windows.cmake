# The Windows ZIP: `cpack --config build-windows/CPackConfig.cmake` writes
# korvane-convert-1.0-win64.zip with korvane-convert.exe, README.md, the pages of docs/ a
# console user reads, LICENSE and the notices of the libraries built into the program.
install(TARGETS korvane-convert RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/korvane-convert.md
              ${PROJECT_SOURCE_DIR}/docs/formats.md DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows-notices.txt DESTINATION . RENAME NOTICES.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvane-convert)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvane-convert-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
