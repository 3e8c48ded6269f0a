# Runs lintian on the package the DebianPackage test left in PACKAGES: no error or
# warning may be found (notes and pedantic tags are shown, not failed).
#   -DPACKAGES=<folder holding the one .deb>
file(GLOB debs ${PACKAGES}/*.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .deb in ${PACKAGES}, found: ${debs}")
endif()
execute_process(COMMAND lintian --fail-on error,warning --display-info ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian finds fault with ${debs} (${rc})")
endif()
