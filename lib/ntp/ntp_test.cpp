/*
 * Checks the NTP code from wire bytes to verdict, with fixed times and no network or clock.
 * Packets go through encoding and decoding, timestamps through conversion both ways, and
 * goodAnswer supplies a valid reply that the later tests spoil one way at a time. Those replies
 * pass through checkNtpResponse, which derives the measurements, and then validateNtpResponse,
 * which judges them. An Error with an empty message means success.
 */
#include "ntp/ntp.h"

#include <gtest/gtest.h>

namespace zoze {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Sent as the request's transmit time and expected back as the answer's origin time. Its eight
// bytes all differ, so a swapped byte order shows.
constexpr uint64_t kNonce = 0x0123456789ABCDEFULL;

WallTime at(int64_t unixSeconds, int64_t nanos = 0) {
  return WallTime(seconds(unixSeconds)) + nanoseconds(nanos);
}

// A plausible answer: received 10 ms after sending, 1 s ahead of the client, stratum 2.
NtpPacket goodAnswer(WallTime sent) {
  NtpPacket p;
  p.leap = 0;
  p.version = 4;
  p.mode = 4;
  p.stratum = 2;
  p.poll = 3;
  p.precision = -20;
  // Root delay and dispersion are 16.16 fixed point: 0x8000 / 65536 = 0.5 and 0x14000 / 65536 =
  // 1.25.
  p.rootDelay = 0x00008000;       // 0.5 s
  p.rootDispersion = 0x00014000;  // 1.25 s
  p.referenceId = 0x7F000001;
  p.referenceTime = wallTimeToNtp(sent - seconds(60));
  // The origin must echo the nonce, not the sending time, or the answer is refused as a mismatch.
  p.originTime = kNonce;
  p.receiveTime = wallTimeToNtp(sent + seconds(1) + milliseconds(4));
  p.transmitTime = wallTimeToNtp(sent + seconds(1) + milliseconds(6));
  return p;
}

TEST(encodeNtpPacket, RequestBytesAndRoundTrip) {
  NtpPacket request;
  request.leap = 3;
  request.version = 4;
  request.mode = 3;
  request.transmitTime = kNonce;
  auto bytes = encodeNtpPacket(request);
  std::array<uint8_t, kNtpPacketSize> expected{};
  // Leap 3, version 4 and mode 3 share the first byte: 3 << 6 | 4 << 3 | 3 = 0xE3.
  expected[0] = 0xE3;
  const uint8_t nonce[] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // The transmit time fills the last eight bytes, 40 to 47, most significant first.
  std::copy(std::begin(nonce), std::end(nonce), expected.begin() + 40);
  EXPECT_EQ(bytes, expected);

  NtpPacket p = goodAnswer(at(1700000000));
  // Poll and precision are signed bytes while stratum is unsigned, so these values catch a lost
  // sign or a wrong sign extension.
  p.poll = -6;
  p.precision = -128;
  p.stratum = 255;
  auto back = decodeNtpPacket(encodeNtpPacket(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->leap, p.leap);
  EXPECT_EQ(back->version, 4);
  EXPECT_EQ(back->mode, 4);
  EXPECT_EQ(back->stratum, 255);
  EXPECT_EQ(back->poll, -6);
  EXPECT_EQ(back->precision, -128);
  EXPECT_EQ(back->rootDelay, p.rootDelay);
  EXPECT_EQ(back->rootDispersion, p.rootDispersion);
  EXPECT_EQ(back->referenceId, p.referenceId);
  EXPECT_EQ(back->referenceTime, p.referenceTime);
  EXPECT_EQ(back->originTime, kNonce);
  EXPECT_EQ(back->receiveTime, p.receiveTime);
  EXPECT_EQ(back->transmitTime, p.transmitTime);

  EXPECT_EQ(decodeNtpPacket(std::span<const uint8_t>(bytes.data(), 47)).error().message(),
            "short response: 47 of 48 bytes");
}

TEST(ntpToWallTime, ErasAndFractions) {
  // 2006-01-02 15:04:05.5 UTC in NTP seconds, with a half-second fraction.
  EXPECT_EQ(ntpToWallTime((uint64_t{3345203045} << 32) | 0x80000000), at(1136214245, 500000000));
  // An all-zero timestamp stays at the start of 1900, although a seconds field of 1 below already
  // counts from 2036.
  EXPECT_EQ(ntpToWallTime(0), at(-2208988800));
  // One second past the 2036 wrap lies in the next era.
  EXPECT_EQ(ntpToWallTime(uint64_t{1} << 32), at(2085978497));
  for (WallTime t : {at(1136214245, 123456789), at(1700000000, 999999999), at(2085978497, 1)}) {
    // One fraction step is about 0.23 ns, fine enough to restore each nanosecond, but rounding
    // down in both directions would lose one: 1 ns becomes 4 steps, or 0.93 ns, and then 0.
    EXPECT_EQ(ntpToWallTime(wallTimeToNtp(t)), t);
  }
}

TEST(checkNtpResponse, DerivesEveryValue) {
  WallTime sent = at(1700000000);
  NtpPacket p = goodAnswer(sent);
  auto r = checkNtpResponse(p, kNonce, sent, milliseconds(10));
  ASSERT_TRUE(r) << r.error().message();
  // T1 = 0, T2 = 1.004, T3 = 1.006, T4 = 0.010 (seconds after sending).
  EXPECT_EQ(r->time, sent + milliseconds(1006));
  // ((T2 - T1) + (T3 - T4)) / 2 = (1.004 + 0.996) / 2 = 1 s.
  EXPECT_EQ(r->clockOffset, milliseconds(1000));
  // The server's own 2 ms are taken off the 10 ms that elapsed.
  EXPECT_EQ(r->rtt, milliseconds(8));
  // 2^-20 s is 953.67 ns, cut to whole nanoseconds.
  EXPECT_EQ(r->precision, nanoseconds(953));
  EXPECT_EQ(r->stratum, 2);
  EXPECT_EQ(r->referenceId, 0x7F000001u);
  EXPECT_EQ(r->referenceTime, sent - seconds(60));
  EXPECT_EQ(r->rootDelay, milliseconds(500));
  EXPECT_EQ(r->rootDispersion, milliseconds(1250));
  // Half the round trip, half the root delay and the dispersion: 4 + 250 + 1250 ms.
  EXPECT_EQ(r->rootDistance, milliseconds(1504));
  EXPECT_EQ(r->leap, 0);
  // T3 - T4 = 1.006 - 0.010 s: the answer left the server later than it arrived here, so the
  // clocks differ by at least that much.
  EXPECT_EQ(r->minError, milliseconds(996));
  EXPECT_EQ(r->kissCode, "");
  // The poll field is a power of two: 2^3 s.
  EXPECT_EQ(r->poll, seconds(8));
  EXPECT_FALSE(validateNtpResponse(*r));

  // A server behind the client: the offset is negative and T1 - T2 gives the minimum error.
  p.receiveTime = wallTimeToNtp(sent - seconds(3));
  p.transmitTime = wallTimeToNtp(sent - seconds(3));
  r = checkNtpResponse(p, kNonce, sent, milliseconds(10));
  ASSERT_TRUE(r);
  // With T2 = T3 = -3 s, the offset is (-3 - 3.010) / 2 = -3.005 s.
  EXPECT_EQ(r->clockOffset, -milliseconds(3005));
  EXPECT_EQ(r->rtt, milliseconds(10));
  EXPECT_EQ(r->minError, seconds(3));

  // A server that answers faster than the client measured makes no negative round trip.
  p = goodAnswer(sent);
  // The server now claims 16 ms of its own against 10 ms elapsed; the difference of -6 ms is
  // raised to zero.
  p.transmitTime = wallTimeToNtp(sent + seconds(1) + milliseconds(20));
  r = checkNtpResponse(p, kNonce, sent, milliseconds(10));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rtt, nanoseconds(0));
}

TEST(checkNtpResponse, KissCodeOnlyForStratumZero) {
  WallTime sent = at(1700000000);
  NtpPacket p = goodAnswer(sent);
  p.stratum = 0;
  p.referenceId = 0x52415445;  // "RATE"
  auto r = checkNtpResponse(p, kNonce, sent, milliseconds(10));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kissCode, "RATE");
  EXPECT_EQ(validateNtpResponse(*r).message(), "kiss of death received: RATE");
  // With a zero as its last byte the identifier gives no code at all, not a shortened "RAT".
  p.referenceId = 0x52415400;
  EXPECT_EQ(checkNtpResponse(p, kNonce, sent, milliseconds(10))->kissCode, "");
  p.stratum = 1;
  p.referenceId = 0x47505300;  // "GPS" and a zero byte
  EXPECT_EQ(checkNtpResponse(p, kNonce, sent, milliseconds(10))->kissCode, "");
}

TEST(checkNtpResponse, ChecksInOrder) {
  WallTime sent = at(1700000000);
  // Every case but the last also breaks the rule that follows it, so the message proves which
  // check runs first.
  struct Case {
    const char* error;
    void (*spoil)(NtpPacket&);
    nanoseconds elapsed;
  } cases[] = {
      {"invalid mode in response", [](NtpPacket& p) { p.mode = 3, p.transmitTime = 0; },
       milliseconds(10)},
      {"invalid transmit time in response",
       [](NtpPacket& p) { p.transmitTime = 0, p.originTime = 1; }, milliseconds(10)},
      {"server response mismatch",
       [](NtpPacket& p) { p.originTime = kNonce ^ 1, p.transmitTime = p.receiveTime - 0x10000; },
       milliseconds(10)},
      {"server clock ticked backwards",
       [](NtpPacket& p) { p.transmitTime = p.receiveTime - 0x10000; }, -nanoseconds(1)},
      {"client clock ticked backwards", [](NtpPacket&) {}, -nanoseconds(1)},
  };
  for (const auto& c : cases) {
    NtpPacket p = goodAnswer(sent);
    // Each case spoils a fresh answer, so no damage carries over to the next.
    c.spoil(p);
    EXPECT_EQ(checkNtpResponse(p, kNonce, sent, c.elapsed).error().message(), c.error);
  }
}

TEST(validateNtpResponse, RulesInOrder) {
  WallTime sent = at(1700000000);
  // Spoils the derived response rather than the packet, so one field can change without the others
  // being recomputed.
  auto answer = [&](void (*spoil)(NtpResponse&)) {
    NtpResponse r = *checkNtpResponse(goodAnswer(sent), kNonce, sent, milliseconds(10));
    spoil(r);
    return validateNtpResponse(r).message();
  };
  // The code is empty because it was derived while the stratum was still 2.
  EXPECT_EQ(answer([](NtpResponse& r) { r.stratum = 0, r.leap = 3; }), "kiss of death received: ");
  EXPECT_EQ(answer([](NtpResponse& r) { r.stratum = 16, r.leap = 3; }),
            "invalid stratum in response");
  EXPECT_EQ(answer([](NtpResponse& r) { r.leap = 3, r.referenceTime = WallTime(); }),
            "invalid leap second");
  EXPECT_EQ(answer([](NtpResponse& r) { r.referenceTime = r.time - seconds(131073); }),
            "server clock not fresh");
  // The limit of 2^17 s is inclusive: only an older reference time is refused.
  EXPECT_EQ(answer([](NtpResponse& r) { r.referenceTime = r.time - seconds(131072); }), "");
  EXPECT_EQ(answer([](NtpResponse& r) {
              r.rootDelay = seconds(2), r.rootDispersion = seconds(15) + nanoseconds(1);
            }),
            "invalid dispersion");
  // Half the root delay plus the dispersion may reach 16 s exactly, 1 + 15; the nanosecond added
  // above exceeds it.
  EXPECT_EQ(
      answer([](NtpResponse& r) { r.rootDelay = seconds(2), r.rootDispersion = seconds(15); }), "");
  EXPECT_EQ(answer([](NtpResponse& r) { r.referenceTime = r.time + nanoseconds(1); }),
            "invalid time reported");
}

}  // namespace
}  // namespace zoze
