#pragma once
// The process-wide leveled logger: messages at seven levels go to the console outputs attached to
// it, each line made of the output's fields joined by its separator.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace zoze {

/// Levels, lowest first.
enum class LogLevel { Trace, Debug, Info, Note, Warn, Error, Fatal };

/// The fields a console output writes, in the order given.
enum class LogField { Time, Level, Message };

/// The level's name in capitals ("INFO").
std::string_view levelName(LogLevel level);

/// One console line without its line end: the fields joined by the separator, the time as local
/// "Tue Nov  2 09:05:07 EET 2021", the level right-aligned in five characters.
std::string consoleLine(std::chrono::system_clock::time_point time, LogLevel level,
                        std::string_view message, std::string_view separator,
                        const std::vector<LogField>& fields);

/// Attaches a console output to the process-wide logger. It drops lines below INFO and writes
/// INFO and NOTE on standard output, WARN, ERROR and FATAL on standard error. Attach outputs
/// before other threads log.
void attachConsole(std::string separator, std::vector<LogField> fields);

/// Logs the message at the level to every attached output, one whole line per write, so that
/// threads logging at once never interleave within a line. Never ends the process, also at
/// FATAL.
void logAt(LogLevel level, std::string_view message);

}  // namespace zoze
