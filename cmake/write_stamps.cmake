# Called by the zoze_stamps target: writes OUTPUT from the VERSION file, the time and git.
file(STRINGS ${SOURCE_DIR}/VERSION version LIMIT_COUNT 1)
string(STRIP "${version}" version)
string(TIMESTAMP build_time "%Y-%m-%dT%H:%M" UTC)
execute_process(COMMAND git rev-parse HEAD
  WORKING_DIRECTORY ${SOURCE_DIR}
  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE git_result ERROR_QUIET)
if(NOT git_result EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit "0000000000000000000000000000000000000000")
endif()
set(content "// Written by the build; do not edit.\n#include \"shell/stamps.h\"\n\nnamespace zoze {\nconst char* const buildVersion = \"${version}\";\nconst char* const buildTime = \"${build_time}\";\nconst char* const buildCommit = \"${commit}\";\n}  // namespace zoze\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
