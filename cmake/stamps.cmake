# Build stamps: the version from VERSION, the build time, and the checked-out commit (forty zeros
# outside a checkout). They are written at build time into one small source file, rewritten only
# when a stamp changes, so an unchanged tree relinks nothing but that file's object.
set(ZOZE_STAMPS_SOURCE ${PROJECT_BINARY_DIR}/generated/build_stamps.cpp)
add_custom_target(zoze_stamps
  COMMAND ${CMAKE_COMMAND}
    -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUTPUT=${ZOZE_STAMPS_SOURCE}
    -P ${PROJECT_SOURCE_DIR}/cmake/write_stamps.cmake
  BYPRODUCTS ${ZOZE_STAMPS_SOURCE}
  COMMENT "Build stamps")
