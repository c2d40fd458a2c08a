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

}  // namespace zoze
