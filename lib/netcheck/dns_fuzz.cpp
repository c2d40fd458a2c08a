// Feeds arbitrary replies to the DNS reply check: compression pointers, counts and record
// lengths may say anything, and the check must neither read outside the reply nor loop.
#include <cstddef>
#include <cstdint>
#include <span>

#include "netcheck/dns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> reply(data, size);
  // Check against the reply's own ID, so the parsing beyond the header is reached, and against
  // another one.
  uint16_t id = size >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : 0;
  (void)zoze::checkDnsReply(reply, id);
  (void)zoze::checkDnsReply(reply, static_cast<uint16_t>(id + 1));
  return 0;
}
