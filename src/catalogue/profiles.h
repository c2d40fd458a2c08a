#pragma once
// The profile installer: the tmux and vim profiles, and the archive extractor they unpack with.

#include <string>

#include "base/error.h"

namespace zoze {

/// Unpacks the zip archive into `destination` (created with its parents, 0755, if missing),
/// entry by entry in central-directory order, stopping at the first entry that fails; the
/// entries before it stay written. Every entry is checked before anything is written for it:
/// a name that is absolute or climbs out of the destination ("illegal file path: NAME"), a
/// symbolic link whose target would leave it ("illegal link target: NAME -> TARGET"), and paths
/// that would pass through a symbolic link to outside it are refused. Directories are made with
/// their parents (failures ignored); a file's directory must exist already. Files and
/// directories get the stored permission bits (less the umask). A CRC-32 mismatch or a size
/// other than declared fails at that entry. Prints nothing.
Error unzip(const std::string& archive, const std::string& destination);

/// Installs the tmux profile in the home directory of `currentUser`, showing the group of
/// `downloadsBar`, `streamBar` and `filesBar`: downloads tmux.zip and byobu.zip from the download
/// host, each only once its signed manifest holds and checked against the manifest's SHA-256
/// (shell/release.h; a build that trusts no key fetches nothing), moves ~/.tmux and ~/.byobu aside
/// (to "-old"), unpacks both archives into the home directory, removes the archives and the
/// moved-aside copies, replaces /usr/bin/tmux-mem-cpu-load with the one shipped in ~/.tmux/vendor/
/// and links ~/.tmux.conf to ~/.tmux/.tmux.conf; then prints "tmux installation Finished.". When an
/// archive cannot be unpacked, moves what it moved aside back (printing each move). Every failure
/// (no trusted key, a manifest that does not hold, a download, the unpacking, the link) ends the
/// process with status 1 and the reason on standard error, the archives this run downloaded
/// removed.
void profileTMUX();

/// Installs the vim profile the same way: vim.zip from the tools host, ~/.vim and ~/.vimrc moved
/// aside and removed at the end, new one-download and four-step bars; prints
/// "vim installation Finished.".
void profileVIM();

}  // namespace zoze
