#pragma once
// The printing layer: Go-style value texts (%v for floats, %q) and print operations whose
// operands are joined by single blanks and followed by a line end.

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace zoze {

/// The %v text of a float: the shortest decimal that reads back to the same value, in exponent
/// form (1.5e+06, 1e-05) when the decimal exponent is below -4 or at least 6; "+Inf", "-Inf",
/// "NaN" for the special values.
std::string formatFloat(double value);

/// The %q text: the bytes between double quotes, with quotes, backslashes, control characters and
/// invalid UTF-8 escaped as Go's strconv.Quote does; printable Unicode stays as it is.
std::string quote(std::string_view text);

/// The %v text of one print operand.
inline std::string toText(std::string_view text) { return std::string(text); }
inline std::string toText(const char* text) { return std::string(text ? text : ""); }
inline std::string toText(const std::string& text) { return text; }
inline std::string toText(char c) { return std::string(1, c); }
inline std::string toText(bool value) { return value ? "true" : "false"; }
inline std::string toText(const Error& error) { return error ? error.message() : "<nil>"; }
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) std::string toText(T value) {
  return std::to_string(value);
}
template <std::floating_point T>
std::string toText(T value) {
  return formatFloat(static_cast<double>(value));
}

/// The operands' texts joined by single blanks and followed by a line end.
template <class... Args>
std::string sprintln(const Args&... args) {
  std::string line;
  bool first = true;
  ((line += (first ? "" : " "), line += toText(args), first = false), ...);
  line += '\n';
  return line;
}

/// Writes the text to the stream as it is.
inline void writeText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

namespace print_detail {
inline std::FILE* messages = nullptr;
}

/// Where println and print write: standard output, unless messagesToStandardError was called.
inline std::FILE* messageStream() {
  return print_detail::messages != nullptr ? print_detail::messages : stdout;
}

/// Sends what println and print write to standard error for the rest of the run: for a command
/// whose data goes to standard output, so that no message mixes into the data. The data itself
/// is written with writeText(stdout, ...), which this does not touch.
void messagesToStandardError();

/// Prints the operands joined by single blanks and a line end on standard output.
template <class... Args>
void println(const Args&... args) {
  writeText(messageStream(), sprintln(args...));
}

/// Prints the text on standard output without adding anything.
inline void print(std::string_view text) { writeText(messageStream(), text); }

/// How `exitWithMessage` ends the process: through exit(), which runs the exit handlers (the
/// standard output check, the bars' terminal restore, temporary-file cleanup), or at once with
/// _exit(), for a thread that ends the process while others still run.
enum class ExitHow { Normal, Immediate };

/// The one way a command ends the process with a message: flushes standard output, writes the
/// message and a line end on `stream` (standard error, or standard output where a report says so;
/// an empty message writes nothing) and ends the process with `status`. Never returns.
[[noreturn]] void exitWithMessage(std::FILE* stream, std::string_view message, int status = 1,
                                  ExitHow how = ExitHow::Normal);

/// Makes the process check, whenever it exits (returning from main or through exit()), that
/// standard output took all that was printed: when a write or the final flush failed (a full disk,
/// a closed descriptor), prints "zoze: write error: REASON" on standard error and ends the process
/// with status 1.
void checkStandardOutputAtExit();

/// Flushes standard output (before a message on standard error, say); a failure is remembered
/// for the check at exit, which reports it with its reason.
void flushStandardOutput();

}  // namespace zoze
