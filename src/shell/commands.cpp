/*
 * Flushes standard output before the refusal, so earlier text comes first, then exits with status
 * 1.
 */
#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "format/print.h"

namespace zoze {

void notAvailable(std::string_view command) {
  flushStandardOutput();
  writeText(stderr, "zoze: " + std::string(command) + " is not available in this build\n");
  std::exit(1);
}

}  // namespace zoze
