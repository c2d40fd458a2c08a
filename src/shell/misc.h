#pragma once
// The version banner, self-update and the diagnostics report of the root command.

#include <string>

namespace zoze {

/// The five-line version banner, with the SHA-256 of the running executable (empty when it
/// cannot be read); no line end after the last line.
std::string fullversion();

/// Prints "Downloading URL" and returns the update URL for this build's asset.
std::string GetUpdateURL();

/// The diagnostics report: build target, the real user's account, the process's ids and the
/// executable's path.
std::string diagnosticsReport();

/// The root command's action.
void rootAction(bool updateAPP, bool debugAPP);

}  // namespace zoze
