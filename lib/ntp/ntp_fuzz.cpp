// Feeds arbitrary answers to the NTP decoder, checks and plausibility rules: none may crash or
// overflow, whatever the timestamps and exponents say.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ntp/ntp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto packet = zoze::decodeNtpPacket(std::span<const uint8_t>(data, size));
  if (!packet) return 0;
  // The request's nonce and timing come from the input too, so every check can be reached.
  uint64_t nonce = packet->originTime;
  if (size > 48 && (data[48] & 1)) nonce ^= 1;
  uint64_t sentStamp = 0;
  for (size_t i = 50; i < 58 && i < size; ++i) sentStamp = sentStamp << 8 | data[i];
  auto sent = zoze::ntpToWallTime(sentStamp);
  auto elapsed = std::chrono::nanoseconds(size > 49 ? static_cast<int8_t>(data[49]) * 1000 : 0);
  auto response = zoze::checkNtpResponse(*packet, nonce, sent, elapsed);
  if (response) (void)zoze::validateNtpResponse(*response);
  return 0;
}
