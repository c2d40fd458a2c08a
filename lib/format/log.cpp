/*
 * Stamps a message with the local time and writes it to standard error, either carrying on or
 * ending the process with status 1.
 */
#include "format/log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace zoze {

std::string logTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return buf;
}

void logLine(std::string_view message) {
  std::string line = logTimestamp();
  line += ' ';
  line.append(message);
  if (line.empty() || line.back() != '\n') line += '\n';
  // Printed output still in the buffer then appears before this line on a shared terminal.
  flushStandardOutput();
  writeText(stderr, line);
}

void logFatal(std::string_view message) {
  exitWithMessage(stderr, logTimestamp() + " " + std::string(message));
}

}  // namespace zoze
