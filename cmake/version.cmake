# The version text "0.1.0 (abcdef12)": the release number and the first eight
# hex digits of the source revision, stamped at build time so a new commit
# shows without re-running CMake.
set(QUORVANE_VERSION_CPP ${CMAKE_BINARY_DIR}/generated/version.cpp)
add_custom_target(quorvane_version_stamp
  COMMAND ${CMAKE_COMMAND}
          -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${QUORVANE_VERSION_CPP}
          -DRELEASE=${PROJECT_VERSION}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_version.cmake
  BYPRODUCTS ${QUORVANE_VERSION_CPP}
  COMMENT "Stamping the version text"
  VERBATIM)
