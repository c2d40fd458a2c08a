#pragma once
// The one download path of the program: `network download`, the release catalogue, the
// installers and the self-update all fetch their files through `download`.

#include <string>

#include "base/error.h"

namespace zoze {

/// Fetches `url` into the working directory, showing the transfer on `streamBar` (on its own
/// line, or with the group of bars being shown). A URL whose last element holds "?f=" (a
/// download script such as ".../download.php?f=tool.tar.gz") saves the file under the name after
/// "?f="; any other URL under the name the server gives (Content-Disposition) or the last element
/// of its path. A file of that name that is complete already is not fetched again; a shorter one
/// is resumed when the server takes ranges. Prints "Downloaded to: NAME" and returns NAME.
/// On failure writes "Error downloading URL: TEXT" on standard error and ends the process with
/// status 1, so callers go on only after a successful download.
std::string download(const std::string& url);

/// As `download`, but a failure is returned instead of ending the process: for callers that
/// must undo a step of their own before they end it with failDownload.
Result<std::string> tryDownload(const std::string& url);

/// Writes "Error downloading URL: TEXT" on standard error and ends the process with status 1.
[[noreturn]] void failDownload(const std::string& url, const Error& error);

/// The text after the first "?f=" of the URL's last element when it holds one, else
/// `savedName` (the name the downloader saved the file under).
std::string finalName(const std::string& url, const std::string& savedName);

}  // namespace zoze
