#pragma once
// Network tools: the NTP query, the connectivity check, Wake-on-LAN and the DHCP lease monitor.

#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

/// Queries the NTP server (the default pool server when `server` is empty) and returns, without a
/// final line end: the sixteen-line details block when `details` is set (the answer shown
/// unvalidated), else the corrected time as decimal Unix seconds when `unixTime` is set, else as
/// standard time text in the local zone with the monotonic suffix. On failure prints the error
/// and a line end on standard output and returns the empty text.
std::string ntpTime(std::string_view server, bool details, bool unixTime);

/// Runs the connectivity checker's five probes and prints whether the internet is reached at all,
/// over IPv4 and over IPv6, as a right-aligned table of three lines.
void checkInternet();

/// Sends the Wake-on-LAN magic packet for the MAC text to the destination ("host:port") twenty
/// times, 125 ms apart, resolving the destination for each packet. Prints "Sending Magic Packet
/// to MAC " and a dot per packet, without a line end. An unreadable MAC text or a socket that
/// cannot be opened ends the process with a standard log line and status 1. Returns the error of
/// the last send.
Error wakeUDP(std::string_view destination, std::string_view macText);

/// Monitors UDP port 67 for DHCP requests and logs one INFO line per lease asked for, on a
/// printing thread fed through a queue of 10. Ends the process with status 2 when the port cannot
/// be listened on; otherwise runs until the process is interrupted.
[[noreturn]] void reportLeases();

}  // namespace zoze
