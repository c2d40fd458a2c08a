# The Debian package (scripts/package): the installed files under /usr, built with the libraries
# linked as shared objects (ZOZE_PACKAGE forces ZOZE_STATIC_DEPS off), so that Debian's security
# updates of those libraries reach the program. dpkg-shlibdeps finds what the binary links; the
# libraries opened on first use are declared here, by the packages that ship their SONAMEs
# (cmake/sonames.cmake):
# - Depends: libcrypto and libssl (hashing, TLS), libcurl (downloads, web, versions, install,
#   profile, self-update: most commands that reach the network), libidn2 (international host
#   names in those requests; libcurl depends on it as well) and libzip (unpacking profiles).
#   Without them those commands cannot work at all.
# - Recommends: libgit2, needed by the git commands only and pulling in a TLS and SSH stack of its
#   own, and ISA-L, which only speeds up gzip and zlib decoding (zlib takes over without it).
#   apt installs recommended packages by default.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoze)
set(CPACK_PACKAGE_VERSION ${ZOZE_VERSION})
set(CPACK_PACKAGE_CONTACT "zoze maintainers <maintainers@zoze.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "command-line multi-tool for administrators and web developers")
set(CPACK_PACKAGE_DESCRIPTION "One program with a tree of commands: compression, hashing, file\n\
identification, one-time passwords, hardware reports, web inspection, network\n\
checks, downloads, toolchain and profile installers, a git client and\n\
minifiers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)

function(zoze_package_list out)
  set(packages)
  foreach(key ${ARGN})
    if(NOT ZOZE_SONAME_PACKAGE_${key})
      message(WARNING "no Debian package ships ${ZOZE_SONAME_${key}}: left out of the .deb's relations")
      continue()
    endif()
    list(APPEND packages ${ZOZE_SONAME_PACKAGE_${key}})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages ", " joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()
zoze_package_list(CPACK_DEBIAN_PACKAGE_DEPENDS CRYPTO SSL CURL IDN2 ZIP)
zoze_package_list(CPACK_DEBIAN_PACKAGE_RECOMMENDS GIT2 ISAL)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")

# The changelog of this native package: one entry for the version, dated by the checked-out
# commit (the build time outside a checkout), so that the same commit gives the same file.
execute_process(COMMAND git log -1 --format=%aD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
  OUTPUT_VARIABLE ZOZE_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR ZOZE_CHANGELOG_DATE STREQUAL "")
  string(TIMESTAMP ZOZE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(ZOZE_PACKAGE_DIR ${PROJECT_BINARY_DIR}/package)
file(CONFIGURE OUTPUT ${ZOZE_PACKAGE_DIR}/changelog CONTENT
"zoze (${ZOZE_VERSION}) unstable; urgency=medium

  * Release ${ZOZE_VERSION}; the changes are in the project's git history.

 -- ${CPACK_PACKAGE_CONTACT}  ${ZOZE_CHANGELOG_DATE}
")
find_program(ZOZE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${ZOZE_PACKAGE_DIR}/changelog.gz ${ZOZE_DOCS_DIR}/zoze.1.gz
  COMMAND ${ZOZE_GZIP} -9n -c ${ZOZE_PACKAGE_DIR}/changelog > ${ZOZE_PACKAGE_DIR}/changelog.gz
  COMMAND ${ZOZE_GZIP} -9n -c ${ZOZE_DOCS_DIR}/zoze.1 > ${ZOZE_DOCS_DIR}/zoze.1.gz
  DEPENDS ${ZOZE_PACKAGE_DIR}/changelog ${ZOZE_DOCS_DIR}/zoze.1
  COMMENT "Compressed manual page and changelog")
add_custom_target(zoze_package_files ALL
  DEPENDS ${ZOZE_PACKAGE_DIR}/changelog.gz ${ZOZE_DOCS_DIR}/zoze.1.gz)

if(ZOZE_PACKAGE)
  install(FILES ${ZOZE_PACKAGE_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zoze)
endif()

include(CPack)
