#pragma once
// The tool installer: the go toolchain from the release catalogue, and this program itself.

#include <string>

namespace zoze {

/// What InstallChecks found.
struct InstallCheck {
  std::string directory;
  bool writable = false;
};

/// Probes the directory ("/usr/local" when empty) with `writable`; when that fails prints
/// "raruvive requires permissions to install go in DIR" and probes once more. Returns the
/// directory and the second probe's answer (the first one's when it succeeded).
InstallCheck InstallChecks(const std::string& directory);

/// Moves /usr/local/go aside under a dated name, downloads the current go release from the
/// catalogue into the working directory and decompresses it there (to goVERSION.tar), reporting
/// each step; the tar is not unpacked and the dated directory stays. Ends the process with status
/// 1 when the move fails, or when the download fails, after moving the dated directory back to
/// /usr/local/go ("Moving DATED back to /usr/local/go") and writing the downloader's error.
void installgolang();

/// Places a copy of the running executable in /usr/local/bin/ as "zoze" (mode 0755), written
/// under a temporary name and renamed into place, so that a copy that is running is never
/// written into; removes an old "raruvive" there. Prints what it does and any failure.
void installkeltools();

}  // namespace zoze
