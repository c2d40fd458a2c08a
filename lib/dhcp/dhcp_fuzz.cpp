// Feeds arbitrary datagrams to the DHCP parser and the lease reading on top of it: nothing may
// read outside the datagram, crash or grow without bound, whatever the lengths say.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dhcp/dhcp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> datagram(data, size);
  auto message = zoze::parseDhcpMessage(datagram);
  if (message) {
    (void)zoze::dhcpMessageType(*message);
    (void)zoze::clientHardwareText(*message);
  }
  auto outcome =
      zoze::readLeaseDatagram(datagram, "0.0.0.0", std::chrono::system_clock::time_point(), {});
  if (outcome.event) (void)zoze::leaseText(*outcome.event);
  return 0;
}
