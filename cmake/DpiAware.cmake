# Windows programs that draw at the display's own scale: the application
# manifest declaring them aware of it, per monitor, embedded by the resource
# compiler. The programs and the tests that look at their windows carry it,
# so that the tests see the coordinates the programs work in.
enable_language(RC)
set(ZIMBREL_DPI_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/../app/dpi-aware.manifest)
set(ZIMBREL_DPI_RC ${CMAKE_BINARY_DIR}/dpi-aware.rc)
# Resource 1 of type 24: the manifest the loader reads when the process starts.
file(WRITE ${ZIMBREL_DPI_RC}.in "1 24 \"@ZIMBREL_DPI_MANIFEST@\"\n")
configure_file(${ZIMBREL_DPI_RC}.in ${ZIMBREL_DPI_RC} @ONLY)

function(zimbrel_dpi_aware target)
  target_sources(${target} PRIVATE ${ZIMBREL_DPI_RC})
endfunction()
