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

/// Fetches the release asset at `url` and its detached Ed25519 signature at `url` + ".sig" (64
/// bytes), checks the signature against the build's update key and only then replaces the
/// running executable (replaceExecutable). Errors: a transport failure, a status other than 200
/// ("bad http status from URL: 404 Not Found"), "update: this build trusts no signing key",
/// "update: the release's signature does not verify", and those of replaceExecutable.
/// Prints nothing.
Error doUpdate(const std::string& url);

/// Checks that `signature` is the Ed25519 signature of `asset` under the public key written as
/// 64 hexadecimal digits in `keyHex`; the errors as for doUpdate.
Error verifyRelease(std::string_view asset, std::string_view signature, std::string_view keyHex);

/// Replaces the executable file at `executable` with `contents`, never writing into it: the
/// contents go to ".NAME.new" beside it (made afresh, mode 0755 less the umask, flushed), the
/// executable is renamed to ".NAME.old" (an earlier one removed first) and the new file renamed
/// into its place; if that fails the old file is renamed back. On success no ".old" file stays.
Error replaceExecutable(const std::string& executable, std::string_view contents);

/// The diagnostics report: build target, the real user's account, the process's ids and the
/// executable's path.
std::string diagnosticsReport();

/// The root command's action.
void rootAction(bool updateAPP, bool debugAPP);

}  // namespace zoze
