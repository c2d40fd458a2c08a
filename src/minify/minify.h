#pragma once
// The `minify` worker: works out a file's media type and minifies it into a new file.

#include <string>

#include "minify/minifier.h"

namespace zoze {

/// The media type for a file: `type` itself when it is not empty, else the type listed in
/// mimeByExtension for the name's extension. A name without an extension gives "". An unlisted
/// extension prints "cannot infer mimetype from extension in NAME" and gives "unknown".
std::string detectMimetype(const std::string& type, const std::string& name);

/// Minifies `source` into `destination` (created or truncated, mode 0666 less the umask) and
/// prints the detected type, both sizes, the saving and the time taken. The minifier's result
/// (a rejected input, a failed read or write) goes to lastErr without being printed; the command
/// reports it on standard error and exits with status 1. Returns false, after printing why, when the source is
/// missing or either file cannot be opened.
bool minifier(const std::string& source, const std::string& destination);

}  // namespace zoze
