#pragma once
// The standard log line: "YYYY/MM/DD HH:MM:SS message" in local time, on standard error.

#include <string>
#include <string_view>

#include "format/print.h"

namespace zoze {

/// The local date and time as "year/month/day hours:minutes:seconds".
std::string logTimestamp();

/// Writes the standard log line with the message on standard error.
void logLine(std::string_view message);

/// Writes the standard log line with the operands joined by single blanks.
template <class... Args>
void logPrint(const Args&... args) {
  std::string line = sprintln(args...);
  line.pop_back();
  logLine(line);
}

/// Writes the standard log line and ends the process with status 1.
[[noreturn]] void logFatal(std::string_view message);

}  // namespace zoze
