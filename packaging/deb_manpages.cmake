# Run by cpack once everything is installed into its staging folder, before it packs: the
# manual pages made for the package (naming the installed files under its prefix) replace
# those made for `cmake --install`.
foreach(page IN LISTS CPACK_KORVANE_MANPAGES)
  get_filename_component(name ${page} NAME)
  set(staged ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KORVANE_MANDIR}/${name})
  if(NOT EXISTS ${staged})
    message(FATAL_ERROR "cpack staged no ${staged} to replace with ${page}")
  endif()
  file(COPY_FILE ${page} ${staged})
endforeach()
