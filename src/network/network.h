#pragma once
// Network tools: the NTP query.

#include <string>
#include <string_view>

namespace zoze {

/// Queries the NTP server (the default pool server when `server` is empty) and returns, without a
/// final line end: the sixteen-line details block when `details` is set (the answer shown
/// unvalidated), else the corrected time as decimal Unix seconds when `unixTime` is set, else as
/// standard time text in the local zone with the monotonic suffix. On failure prints the error
/// and a line end on standard output and returns the empty text.
std::string ntpTime(std::string_view server, bool details, bool unixTime);

}  // namespace zoze
