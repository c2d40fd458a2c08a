#pragma once
// The version banner, self-update and the diagnostics report of the root command.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

/// The five-line version banner, with the SHA-256 of the running executable (empty when it
/// cannot be read); no line end after the last line.
std::string fullversion();

/// Prints "Downloading URL" and returns the update URL for this build's asset.
std::string GetUpdateURL();

enum class UpdateOutcome { Replaced, UpToDate };

/// The self-update from the asset at `url`: fetches the signed manifest beside it
/// (fetchManifest), takes it only when it is for this build's asset name and names a version
/// newer than buildVersion (the same version: UpToDate, nothing fetched or replaced), fetches the
/// asset, checks its SHA-256 against the manifest and only then replaces the running executable
/// (replaceExecutable). Every error begins "update: "; nothing is replaced on any of them.
/// Prints nothing.
Result<UpdateOutcome> doUpdate(const std::string& url);

/// Replaces the executable file at `executable` with `contents`, never writing into it: the
/// contents go to ".NAME.new" beside it (made afresh, mode 0755 less the umask, flushed), the
/// executable is renamed to ".NAME.old" (an earlier one removed first) and the new file renamed
/// into its place; if that fails the old file is renamed back. On success no ".old" file stays.
Error replaceExecutable(const std::string& executable, std::string_view contents);

/// The diagnostics report: build target, the real user's account, the process's ids and the
/// executable's path.
std::string diagnosticsReport();

/// The root command's action: the update (an error on standard error and status 1 when it
/// fails, after the report when both options are given), then the report.
void rootAction(bool updateAPP, bool debugAPP);

}  // namespace zoze
