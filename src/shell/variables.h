#pragma once
// The start-up state shared by the commands, built once before the arguments are parsed.

#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"
#include "progress/progress.h"
#include "sys/sys.h"

namespace zoze {

/// The last error a command stored; set first by the start-up user lookup.
extern Error lastErr;

/// Media types by file extension (no leading dot).
extern const std::map<std::string, std::string> mimeByExtension;

/// The bars of the profile installer and the downloader: "Downloads" (total 2), "Stream" (total
/// 100, driven by `download`) and "Files" (total 8); made at start, started by their users.
extern ProgressBar downloadsBar;
extern ProgressBar streamBar;
extern ProgressBar filesBar;

/// The account of the user running the program (fields empty where the lookup failed).
extern sys::UserAccount currentUser;

/// The absolute, cleaned path of the running executable (empty if it could not be told).
extern std::string executablePath;

/// Builds the start-up state: the executable's path, the bars and the user lookup.
void initStartupState();

}  // namespace zoze
