# The Windows ZIP: `cpack --config build-windows/CPackConfig.cmake` writes
# korvane-1.0-win64.zip with korvane.exe and korvane-convert.exe, a README for Windows,
# the example picture, the palettes, the template and numbered tilesets, the tile
# reference and the pages of docs/ a console user reads, LICENSE and the notices of the
# libraries built into the programs.
install(TARGETS korvane korvane-convert RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows-readme.md DESTINATION . RENAME README.md)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/examples/town.bmp
              ${PROJECT_SOURCE_DIR}/examples/tileset.png
              ${PROJECT_SOURCE_DIR}/examples/tileset-numbered.png DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/palettes/ DESTINATION palettes)
install(FILES ${PROJECT_SOURCE_DIR}/docs/korvane-convert.md ${PROJECT_SOURCE_DIR}/docs/formats.md
              ${PROJECT_SOURCE_DIR}/docs/tiles.md ${PROJECT_SOURCE_DIR}/docs/report.schema.json
        DESTINATION docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/tiles/ DESTINATION docs/tiles)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows-notices.txt DESTINATION . RENAME NOTICES.txt)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME korvane-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
