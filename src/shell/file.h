#pragma once
// Small file and text helpers shared by many commands.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"
#include "format/size.h"

namespace zoze {

/// The last element of a slash-separated path: trailing "/" removed, then the text after the
/// last "/"; "/" when only slashes remain, "." for the empty text.
std::string baseName(const std::string& path);

/// True if the path exists (following links) and is not a directory. A path whose status
/// cannot be read for another reason than not existing counts as existing.
bool fileExists(const std::string& path);

/// Makes `dst` a copy of the regular file `src`: a hard link where possible, else a copy of the
/// contents. Same file: success, nothing done. Never ends the process.
Error CopyFile(const std::string& src, const std::string& dst);

/// Copies the contents of `src` into `dst` (created or truncated, mode 0666 less the umask) and
/// flushes it to stable storage.
Error copyFileContents(const std::string& src, const std::string& dst);

/// Creates a symbolic link at `linkPath` to `target`; on failure prints the error on standard
/// output and ends the process with status 1.
void symlink(const std::string& target, const std::string& linkPath);

/// Whether a file can be written in the directory, probed with DIR/kelwritetest, created
/// exclusively without following links (whatever stands there is removed first) and removed again.
/// Prints "Unable to write to DIR, permission denied" on a permission error.
bool writable(const std::string& directory);

/// The size of the file in bytes; on failure writes a standard log line with the error and ends
/// the process with status 1.
int64_t fileSize(const std::string& path);

/// The index of the first element equal to `text`, or the list's length.
size_t FindInArray(const std::vector<std::string>& list, const std::string& text);

/// True if some row's first element equals `text`; every row holds at least one element.
bool ValExistsInSlice(const std::string& text, const std::vector<std::vector<std::string>>& table);

/// The text with every run of (Unicode) white space removed.
std::string removeWhiteSpace(const std::string& text);

/// The distinct texts of the list, in no particular order.
std::vector<std::string> removeDuplicatesUnordered(const std::vector<std::string>& list);

/// Today's local date as "YYYY-M-D" without leading zeros.
std::string ISO8601DateFileSafe();

/// A label with the time it started.
struct RunningTime {
  std::string label;
  std::chrono::steady_clock::time_point start;
};

/// Writes the standard log line "Start:\t LABEL" and returns the label and the start time.
RunningTime runningtime(const std::string& label);

/// Writes the standard log line "End:\t LABEL took DURATION".
void track(const std::string& label, std::chrono::steady_clock::time_point start);

}  // namespace zoze
