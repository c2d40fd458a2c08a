# The shared objects opened on first use (lib/sys/dynlib.h), named by the SONAME of the library
# this build is compiled against: the headers' structs and constants hold for that ABI only, so
# the program never opens the unversioned development link or another version. Each SONAME is
# read from the development link's dynamic section, and the Debian package that ships it is
# looked up for the .deb's dependencies.
#
# Sets ZOZE_SONAME_<KEY> and ZOZE_SONAME_PACKAGE_<KEY> for every KEY below and writes
# generated/sys/sonames.h with the constant sys::k<Name>Soname for each.

set(ZOZE_OPENED_LIBRARIES CURL:Curl:curl:libcurl SSL:Ssl:ssl:libssl IDN2:Idn2:idn2:libidn2
  CRYPTO:Crypto:crypto:libcrypto GIT2:Git2:git2:libgit2 ZIP:Zip:zip:libzip ISAL:Isal:isal:libisal
  ZSTD:Zstd:zstd:libzstd)

if(NOT CMAKE_OBJDUMP)
  find_program(CMAKE_OBJDUMP objdump REQUIRED)
endif()

set(ZOZE_SONAME_DEFINES "")
foreach(entry ${ZOZE_OPENED_LIBRARIES})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 key)
  list(GET entry 1 constant)
  list(GET entry 2 library)
  list(GET entry 3 module)
  pkg_check_modules(ZOZE_OPENED_${key} QUIET ${module})
  find_library(ZOZE_DEVLINK_${key} NAMES lib${library}.so
    HINTS ${ZOZE_OPENED_${key}_LIBRARY_DIRS} NO_CACHE)
  if(NOT ZOZE_DEVLINK_${key})
    message(FATAL_ERROR "lib${library}.so not found: install its -dev package (scripts/setup)")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${ZOZE_DEVLINK_${key}}
    OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  string(REGEX MATCH "SONAME +([^\n ]+)" match "${dynamic}")
  if(NOT status EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${ZOZE_DEVLINK_${key}}")
  endif()
  set(ZOZE_SONAME_${key} ${CMAKE_MATCH_1})
  string(APPEND ZOZE_SONAME_DEFINES
    "inline constexpr const char* k${constant}Soname = \"${ZOZE_SONAME_${key}}\";\n")

  # The package that ships the shared object beside the development link (dpkg -S).
  get_filename_component(directory ${ZOZE_DEVLINK_${key}} DIRECTORY)
  get_filename_component(realDirectory ${directory} REALPATH)
  set(ZOZE_SONAME_PACKAGE_${key} "")
  foreach(candidate ${directory}/${ZOZE_SONAME_${key}} ${realDirectory}/${ZOZE_SONAME_${key}})
    if(ZOZE_SONAME_PACKAGE_${key})
      break()
    endif()
    execute_process(COMMAND dpkg-query -S ${candidate}
      OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
      set(ZOZE_SONAME_PACKAGE_${key} ${CMAKE_MATCH_1})
    endif()
  endforeach()
endforeach()

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/generated/sys/sonames.h CONTENT
"#pragma once
// Written by cmake/sonames.cmake: the SONAMEs of the libraries this build is compiled against.
namespace zoze::sys {
${ZOZE_SONAME_DEFINES}}  // namespace zoze::sys
")
