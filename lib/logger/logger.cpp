/*
 * Formats log messages and writes them to the attached console outputs. Outputs live in one
 * process-wide list that attachConsole extends and logAt walks without a lock, so attaching must
 * be finished before threads log. For each output, logAt has consoleLine build the complete line
 * first and then writes it in one call.
 */
#include "logger/logger.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <utility>

namespace zoze {
namespace {

struct ConsoleOutput {
  std::string separator;
  std::vector<LogField> fields;
};

// A local static is built on first use, so attaching also works during static initialization of
// other files.
std::vector<ConsoleOutput>& outputs() {
  static std::vector<ConsoleOutput> attached;
  return attached;
}

std::string timeField(std::chrono::system_clock::time_point time) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // Fills the caller's own struct, unlike localtime, whose shared result concurrent loggers would
  // overwrite.
  localtime_r(&seconds, &local);
  char text[64];
  size_t n = std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Z %Y", &local);
  return std::string(text, n);
}

}  // namespace

std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return "TRACE";
    case LogLevel::Debug:
      return "DEBUG";
    case LogLevel::Info:
      return "INFO";
    case LogLevel::Note:
      return "NOTE";
    case LogLevel::Warn:
      return "WARN";
    case LogLevel::Error:
      return "ERROR";
    case LogLevel::Fatal:
      return "FATAL";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

std::string consoleLine(std::chrono::system_clock::time_point time, LogLevel level,
                        std::string_view message, std::string_view separator,
                        const std::vector<LogField>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    // Separators go between fields only: Level and Message joined by "|" give " INFO|up".
    if (i > 0) line.append(separator);
    switch (fields[i]) {
      case LogField::Time:
        line += timeField(time);
        break;
      case LogField::Level:
        line += fmt::format("{:>5}", levelName(level));
        break;
      case LogField::Message:
        line.append(message);
        break;
    }
  }
  return line;
}

void attachConsole(std::string separator, std::vector<LogField> fields) {
  outputs().push_back({std::move(separator), std::move(fields)});
}

void logAt(LogLevel level, std::string_view message) {
  // Both comparisons rely on LogLevel being declared from lowest to highest.
  if (level < LogLevel::Info) return;
  std::FILE* stream = level >= LogLevel::Warn ? stderr : stdout;
  // Read once, so every output shows the same time for a message.
  auto now = std::chrono::system_clock::now();
  for (const ConsoleOutput& output : outputs()) {
    std::string line = consoleLine(now, level, message, output.separator, output.fields);
    line += '\n';
    // One locked write per line; standard output is flushed so that a line shows at once also
    // when it goes to a pipe or a file.
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
  }
}

}  // namespace zoze
