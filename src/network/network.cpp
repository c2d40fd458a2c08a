#include "network/network.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "dhcp/sniffer.h"
#include "format/duration.h"
#include "format/log.h"
#include "format/print.h"
#include "format/timetext.h"
#include "logger/logger.h"
#include "net/udp.h"
#include "netcheck/netcheck.h"
#include "ntp/ntp.h"
#include "sys/clock.h"
#include "tabwriter/tabwriter.h"
#include "wol/wol.h"

#ifndef ZOZE_DEFAULT_NTP_SERVER
#error "ZOZE_DEFAULT_NTP_SERVER must name the default NTP server (a build setting)"
#endif
#if !defined(ZOZE_CAPTIVE_PORTAL_URL) || !defined(ZOZE_CAPTIVE_PORTAL_SUCCESS) || \
    !defined(ZOZE_WEB_PROBE_URL) || !defined(ZOZE_PUBLIC_RESOLVER)
#error "the connectivity check's endpoints are build settings"
#endif

namespace zoze {
namespace {

constexpr std::string_view kDefaultNtpServer = ZOZE_DEFAULT_NTP_SERVER;

// The server is shown under the name that was queried, so an empty argument appears here as the
// default. The last line has no line end, as the caller adds it if wanted.
std::string detailsBlock(const NtpResponse& r, std::string_view server,
                         const std::string& correctedTime) {
  std::string block = correctedTime + "\n";
  block += std::string(server) + "\n";
  block += "Server Time " + standardTimeText(r.time, TimeZone::Utc) + "\n";
  block += "ClockOffset " + durationText(r.clockOffset) + "\n";
  block += "RTT " + durationText(r.rtt) + "\n";
  block += "Precision " + durationText(r.precision) + "\n";
  block += fmt::format("Stratum {}\n", r.stratum);
  block += fmt::format("Reference ID {}\n", r.referenceId);
  block += "Reference Time " + standardTimeText(r.referenceTime, TimeZone::Utc) + "\n";
  block += "Root Delay " + durationText(r.rootDelay) + "\n";
  block += "Root Dispersion " + durationText(r.rootDispersion) + "\n";
  block += "Root Distance " + durationText(r.rootDistance) + "\n";
  block += fmt::format("Leap {}\n", r.leap);
  block += "Minimum Error " + durationText(r.minError) + "\n";
  block += "Kiss Code " + r.kissCode + "\n";
  block += "Poll " + durationText(r.poll);
  return block;
}

}  // namespace

std::string ntpTime(std::string_view server, bool details, bool unixTime) {
  std::string_view name = server.empty() ? kDefaultNtpServer : server;
  auto response = queryNtp(name);
  if (!response) {
    println(response.error());
    return "";
  }
  // Validation is skipped for the details block, so that an answer unfit for setting a clock can
  // still be inspected, with its stratum, leap and kiss code.
  if (!details) {
    if (Error err = validateNtpResponse(*response)) {
      println(err);
      return "";
    }
  }

  // The local clock corrected by the offset; its monotonic reading moves by the same amount.
  auto offset = response->clockOffset;
  WallTime now =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) +
      offset;
  auto monotonic = monotonicSinceStart() + offset;
  std::string corrected = standardTimeText(now, TimeZone::Local, monotonic);

  if (details) return detailsBlock(*response, name, corrected);
  if (unixTime) {
    // Floor rounds towards the past even before 1970: half a second before the epoch gives -1,
    // where truncation would give 0.
    return std::to_string(std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count());
  }
  return corrected;
}

void checkInternet() {
  ProbeEndpoints endpoints{ZOZE_CAPTIVE_PORTAL_URL, ZOZE_CAPTIVE_PORTAL_SUCCESS, ZOZE_WEB_PROBE_URL,
                           ZOZE_PUBLIC_RESOLVER};
  ProbeOutcomes outcomes = runFullCheck(endpoints);
  // The web and resolver probes take their time but decide nothing.
  bool ipv4 = !outcomes.portal && !outcomes.rootIPv4;
  // A set outcome means the probe failed. IPv4 needs both the portal and the IPv4 root probe, so
  // with only the IPv6 root reached the table shows internet and IPv6 as up and IPv4 as down.
  bool ipv6 = !outcomes.rootIPv6;
  TabWriter table([](std::string_view text) { print(text); }, 8, 1, ' ', CellAlign::Right);
  table.write(sprintln("Internet/Network:\t", toText(ipv4 || ipv6) + "\t"));
  table.write(sprintln("IPv4:\t", toText(ipv4) + "\t"));
  table.write(sprintln("IPv6:\t", toText(ipv6) + "\t"));
  table.flush();
}

Error wakeUDP(std::string_view destination, std::string_view macText) {
  auto address = parseHardwareAddress(macText);
  if (!address) logFatal(address.error().message());
  auto socket = udpOpen(Broadcast::On);
  if (!socket) logFatal(socket.error().message());

  print("Sending Magic Packet to " + std::string(macText) + " ");
  // Each send overwrites this, so an early failure is forgotten once the last packet goes out. The
  // twenty pauses of 125 ms make the call last at least 2.5 seconds.
  Error last;
  for (int i = 0; i < 20; ++i) {
    print(".");
    // The dots have no line end, so without a flush they could stay buffered and appear all at
    // once.
    std::fflush(stdout);
    last = sendMagicPacket(*socket, destination, *address);
    std::this_thread::sleep_for(std::chrono::milliseconds(125));
  }
  return last;
}

void reportLeases() {
  attachConsole(" | ", {LogField::Time, LogField::Level, LogField::Message});
  LeaseSniffer sniffer;
  auto queue = std::make_shared<LeaseQueue>(10);
  // Subscribed before the sniffer starts, so no early lease misses the queue.
  sniffer.subscribers.push_back(queue);
  // The lambda copies the shared pointer, so the printing thread holds its own share of the queue.
  std::thread printer([queue] {
    for (;;) logAt(LogLevel::Info, "Lease: " + leaseText(queue->pop()));
  });
  // A true result means failure. The flush is needed because _Exit does not write out buffered
  // streams.
  if (startSniffer(sniffer)) {
    std::fflush(nullptr);
    // The printing thread waits on the queue for ever: end without unwinding under it.
    std::_Exit(2);
  }
  logAt(LogLevel::Info, "Monitoring ARP for DHCP Leases");
  // The listening thread ends only by ending the process.
  sniffer.listener.join();
  printer.join();
  std::_Exit(0);
}

}  // namespace zoze
