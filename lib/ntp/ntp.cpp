#include "ntp/ntp.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/byteorder.h"
#include "net/udp.h"
#include "sys/clock.h"
#include "sys/sys.h"

namespace zoze {
namespace {

using std::chrono::nanoseconds;

// Seconds from 1900-01-01 (the NTP epoch) to 1970-01-01 (the Unix epoch).
constexpr int64_t kNtpToUnixSeconds = 2208988800;
constexpr int64_t kNanosPerSecond = 1000000000;

// 2 to the power of a log2-seconds field as a duration, saturated at the duration's range.
nanoseconds powerOfTwoSeconds(int8_t exponent) {
  double ns = std::ldexp(1e9, exponent);
  // As a double the limit rounds up to 2^63, so `>=` catches each value the cast could not hold.
  // An exponent of 33 still fits and 34 saturates; -20 gives 953 ns.
  if (ns >= static_cast<double>(std::numeric_limits<int64_t>::max())) return nanoseconds::max();
  return nanoseconds(static_cast<int64_t>(ns));
}

// An NTP short-format value (16.16 seconds) as a duration.
nanoseconds shortFormat(uint32_t value) {
  // The product stays below 2^62, so nothing is lost before the shift: 0x00018000 becomes 1.5
  // seconds.
  return nanoseconds(static_cast<int64_t>((static_cast<uint64_t>(value) * kNanosPerSecond) >> 16));
}

// The request's transmit timestamp: random, so that it cannot be guessed by a spoofer.
uint64_t requestNonce() { return sys::randomBits(); }

}  // namespace

std::array<uint8_t, kNtpPacketSize> encodeNtpPacket(const NtpPacket& packet) {
  std::array<uint8_t, kNtpPacketSize> b{};
  // The masks keep an oversized field out of its neighbours' bits. Leap 3, version 4 and mode 3
  // give 0xE3.
  b[0] =
      static_cast<uint8_t>((packet.leap & 3) << 6 | (packet.version & 7) << 3 | (packet.mode & 7));
  b[1] = packet.stratum;
  b[2] = static_cast<uint8_t>(packet.poll);
  b[3] = static_cast<uint8_t>(packet.precision);
  storeBE32(&b[4], packet.rootDelay);
  storeBE32(&b[8], packet.rootDispersion);
  storeBE32(&b[12], packet.referenceId);
  storeBE64(&b[16], packet.referenceTime);
  storeBE64(&b[24], packet.originTime);
  storeBE64(&b[32], packet.receiveTime);
  storeBE64(&b[40], packet.transmitTime);
  return b;
}

Result<NtpPacket> decodeNtpPacket(std::span<const uint8_t> b) {
  if (b.size() < kNtpPacketSize) {
    return Error(fmt::format("short response: {} of {} bytes", b.size(), kNtpPacketSize));
  }
  NtpPacket p;
  p.leap = b[0] >> 6;
  p.version = (b[0] >> 3) & 7;
  p.mode = b[0] & 7;
  p.stratum = b[1];
  p.poll = static_cast<int8_t>(b[2]);
  p.precision = static_cast<int8_t>(b[3]);
  p.rootDelay = loadBE32(&b[4]);
  p.rootDispersion = loadBE32(&b[8]);
  p.referenceId = loadBE32(&b[12]);
  p.referenceTime = loadBE64(&b[16]);
  p.originTime = loadBE64(&b[24]);
  p.receiveTime = loadBE64(&b[32]);
  p.transmitTime = loadBE64(&b[40]);
  return p;
}

WallTime ntpToWallTime(uint64_t timestamp) {
  int64_t seconds = static_cast<int64_t>(timestamp >> 32);
  uint64_t fraction = timestamp & 0xFFFFFFFF;
  // Timestamps wrap in 2036; the values that would lie before 1968 are read as the next era.
  if (timestamp != 0 && seconds < 0x80000000LL) seconds += int64_t{1} << 32;
  // Adding half a unit rounds to the nearest nanosecond. The largest fraction rounds to a full
  // 1000000000, which the sum below carries into the next second.
  int64_t nanos = static_cast<int64_t>((fraction * kNanosPerSecond + (uint64_t{1} << 31)) >> 32);
  return WallTime(nanoseconds((seconds - kNtpToUnixSeconds) * kNanosPerSecond + nanos));
}

uint64_t wallTimeToNtp(WallTime time) {
  int64_t ns = time.time_since_epoch().count();
  int64_t seconds = ns / kNanosPerSecond;
  int64_t nanos = ns % kNanosPerSecond;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ns becomes second -1
  // and 999999999 ns.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    --seconds;
  }
  // The mask drops the era, so times from 2036 on start again at zero.
  uint64_t ntpSeconds = static_cast<uint64_t>(seconds + kNtpToUnixSeconds) & 0xFFFFFFFF;
  // Rounded to the nearest unit. Even 999999999 ns stays below 2^32, so the fraction cannot spill
  // into the seconds.
  uint64_t fraction =
      ((static_cast<uint64_t>(nanos) << 32) + kNanosPerSecond / 2) / kNanosPerSecond;
  return (ntpSeconds << 32) + fraction;
}

Result<NtpResponse> checkNtpResponse(const NtpPacket& answer, uint64_t sentTransmit,
                                     WallTime sendTime, nanoseconds elapsed) {
  if (answer.mode != 4) return Error("invalid mode in response");
  if (answer.transmitTime == 0) return Error("invalid transmit time in response");
  // A server copies the request's transmit timestamp into the origin field, which ties the answer
  // to this request.
  if (answer.originTime != sentTransmit) return Error("server response mismatch");
  WallTime t1 = sendTime;
  WallTime t2 = ntpToWallTime(answer.receiveTime);
  WallTime t3 = ntpToWallTime(answer.transmitTime);
  if (t3 < t2) return Error("server clock ticked backwards");
  if (elapsed < nanoseconds(0)) return Error("client clock ticked backwards");
  // The arrival time comes from the monotonic interval, so a step of the system clock during the
  // exchange does not distort it.
  WallTime t4 = t1 + elapsed;

  NtpResponse r;
  r.time = t3;
  // The two differences may each come near the range of a duration; their sum is formed wider.
  __int128 sum = static_cast<__int128>((t2 - t1).count()) + (t3 - t4).count();
  // With t1 = 0, t2 = 110, t3 = 120 and t4 = 30 ms, the offset is (110 + 90) / 2 = 100 ms and the
  // round trip below is 30 - 10 = 20 ms.
  r.clockOffset = nanoseconds(static_cast<int64_t>(sum / 2));
  // A server that claims to have held the request longer than the whole exchange took would make
  // this negative, hence the floor of zero.
  r.rtt = std::max((t4 - t1) - (t3 - t2), nanoseconds(0));
  r.precision = powerOfTwoSeconds(answer.precision);
  r.stratum = answer.stratum;
  r.referenceId = answer.referenceId;
  r.referenceTime = ntpToWallTime(answer.referenceTime);
  r.rootDelay = shortFormat(answer.rootDelay);
  r.rootDispersion = shortFormat(answer.rootDispersion);
  r.rootDistance = (r.rtt + r.rootDelay) / 2 + r.rootDispersion;
  r.leap = answer.leap;
  // A request received before it was sent, or an answer sent after it arrived, is possible only if
  // the clocks disagree by at least that much. The times above give 90 ms.
  r.minError = std::max({t1 - t2, t3 - t4, nanoseconds(0)});
  // At stratum 0 the reference ID holds four ASCII characters, first one in the high byte:
  // 0x52415445 reads "RATE". One unprintable byte empties the whole code.
  if (answer.stratum == 0) {
    std::string code;
    for (int shift = 24; shift >= 0; shift -= 8) {
      auto c = static_cast<char>((answer.referenceId >> shift) & 0xFF);
      if (c < 0x20 || c > 0x7E) {
        code.clear();
        break;
      }
      code += c;
    }
    r.kissCode = code;
  }
  r.poll = powerOfTwoSeconds(answer.poll);
  return r;
}

Error validateNtpResponse(const NtpResponse& r) {
  using std::chrono::seconds;
  if (r.stratum == 0) return Error("kiss of death received: " + r.kissCode);
  if (r.stratum > 15) return Error("invalid stratum in response");
  if (r.leap == 3) return Error("invalid leap second");
  // The limit is 131072 seconds, about 36 hours. A zero reference time reads as 1900 and fails
  // here; one later than the reported time gives a negative age and is left to the last check.
  if (r.time - r.referenceTime > seconds(1 << 17)) return Error("server clock not fresh");
  if (r.rootDelay / 2 + r.rootDispersion > seconds(16)) return Error("invalid dispersion");
  if (r.time < r.referenceTime) return Error("invalid time reported");
  return Error();
}

Result<NtpResponse> queryNtp(std::string_view server) {
  auto socket = udpDial(joinHostPort(server, "123"));
  if (!socket) return socket.error();
  // Taken after dialing, so name resolution does not use up the time for the exchange.
  Deadline deadline = monotonicNow() + kNtpTimeLimit;

  NtpPacket request;
  request.leap = 3;
  request.version = 4;
  request.mode = 3;
  request.transmitTime = requestNonce();
  auto bytes = encodeNtpPacket(request);

  // The send time is kept only here: the packet carries the random value instead.
  WallTime sendTime = std::chrono::time_point_cast<nanoseconds>(std::chrono::system_clock::now());
  // Both clocks are read after encoding and right before sending, which keeps the preparation out
  // of the round trip.
  auto start = monotonicNow();
  if (Error err = socket->send(bytes, deadline)) return err;
  std::array<uint8_t, kNtpPacketSize> answerBytes{};
  auto received = socket->receive(answerBytes, deadline);
  if (!received) return received.error();
  auto elapsed = std::chrono::duration_cast<nanoseconds>(monotonicNow() - start);

  // Passing just the bytes received makes a short answer fail instead of having its missing fields
  // read as zeros.
  auto answer = decodeNtpPacket(std::span<const uint8_t>(answerBytes.data(), *received));
  if (!answer) return answer.error();
  return checkNtpResponse(*answer, request.transmitTime, sendTime, elapsed);
}

}  // namespace zoze
