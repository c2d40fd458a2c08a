#pragma once
// The `minify` worker: works out a file's media type and minifies it into a new file.

#include <string>

#include "minifier/minifier.h"

namespace zoze {

/// The media type for a file: `type` itself when it is not empty, else the type listed in
/// mimeByExtension for the name's extension. A name without an extension gives "". An unlisted
/// extension prints "cannot infer mimetype from extension in NAME" and gives "unknown".
std::string detectMimetype(const std::string& type, const std::string& name);

/// Minifies `source` into `destination` (mode 0666 less the umask for a new file) and prints the
/// detected type, both sizes, the saving and the time taken. The output is written beside the
/// destination and takes its place only when complete; an existing destination stays as it was
/// until then. The minifier's result (a rejected input, no minifier for the type, a failed read
/// or write) goes to lastErr without being printed, and then nothing is left under the
/// destination's name; the command reports it on standard error and exits with status 1.
/// Returns false when it stopped before the report: after printing "File: SRC does not exist."
/// for a missing source, and with the error in lastErr (not printed) when the source cannot be
/// opened or the destination cannot be made.
bool minifier(const std::string& source, const std::string& destination);

}  // namespace zoze
