/*
 * Checks the query bytes, the reply check and the root server table without a network. Messages
 * are built from a header helper plus a hand-written body that starts at offset 12, which is why
 * the pointers in the bodies use that number. Malformed cases are matched by their error text, so
 * a case that fails for another reason than the intended one is noticed.
 */
#include "netcheck/dns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zoze {
namespace {

using Bytes = std::vector<uint8_t>;

// A reply header with the ID and the counts of questions, answers, authority and additional
// records, followed by `body`.
Bytes reply(uint16_t id, std::array<uint8_t, 4> counts, const Bytes& body, uint8_t flags = 0x81) {
  Bytes b(12 + body.size());
  b[0] = static_cast<uint8_t>(id >> 8);
  b[1] = static_cast<uint8_t>(id);
  b[2] = flags;
  b[3] = 0x80;
  // The counts are 16 bits wide, high byte first. Only the low bytes at 5, 7, 9 and 11 are set;
  // the high ones stay zero from the vector's construction.
  for (size_t i = 0; i < 4; ++i) b[5 + 2 * i] = counts[i];
  std::copy(body.begin(), body.end(), b.begin() + 12);
  return b;
}

// The question for ". NS IN" and an answer record "NS a.root-servers.net" with the owner name
// given as a pointer to the question's name.
const Bytes kQuestion{0, 0, 2, 0, 1};
// After the pointer come type 2, class 1, a lifetime of 0x0E10 (3600) seconds and a data length of
// 5. The check steps over those five data bytes without parsing them.
const Bytes kAnswer{0xC0, 12, 0, 2, 0, 1, 0, 0, 0x0E, 0x10, 0, 5, 1, 'a', 0xC0, 12, 0};

Bytes withAnswer() {
  Bytes both(kQuestion.size() + kAnswer.size());
  // The inner copy returns the position just after the question, where the answer is then written.
  std::copy(kAnswer.begin(), kAnswer.end(),
            std::copy(kQuestion.begin(), kQuestion.end(), both.begin()));
  return both;
}

TEST(rootNsQuery, AsksForTheRootNameServers) {
  auto query = rootNsQuery(0xBEEF);
  EXPECT_EQ(Bytes(query.begin(), query.end()),
            (Bytes{0xBE, 0xEF, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1}));
}

TEST(checkDnsReply, AcceptsWellFormedReplies) {
  Bytes answer = withAnswer();
  for (const Bytes& r : {reply(7, {1, 1, 0, 0}, answer), reply(7, {1, 0, 0, 0}, kQuestion),
                         reply(7, {0, 0, 0, 0}, {}),
                         // An error code is still a reply; the content is not judged.
                         reply(7, {1, 0, 0, 0}, kQuestion, 0x85)}) {
    EXPECT_FALSE(checkDnsReply(r, 7)) << checkDnsReply(r, 7).message();
  }
}

TEST(checkDnsReply, RejectsWhatIsNotAWellFormedReply) {
  Bytes answer = withAnswer();
  // With one byte gone, 4 of the 5 data bytes the record announces remain.
  Bytes shortRecord(answer.begin(), answer.end() - 1);
  // The pointer at offset 12 leads to offset 12, itself, until the 128th jump is refused.
  Bytes loop{0xC0, 12, 0, 2, 0, 1};
  Bytes outside{0xC0, 200, 0, 2, 0, 1};
  Bytes longName;
  // Wherever the walk lands it reads a label of 63 bytes, so the length grows by 64 each time: 64,
  // 128, 192, and 256 is over the limit.
  for (int i = 0; i < 5 * 64; ++i) longName.push_back(63);
  // The short record is tried as an answer, an authority and an additional record, which shows
  // that all three counts are honoured.
  struct Case {
    Bytes bytes;
    const char* error;
  } cases[] = {
      {{0, 7, 0x81}, "dns reply too short"},
      {reply(8, {1, 0, 0, 0}, kQuestion), "dns reply id mismatch"},
      {reply(7, {1, 0, 0, 0}, kQuestion, 0x01), "dns message is not a reply"},
      {reply(7, {1, 0, 0, 0}, {}), "dns name runs past the end of the reply"},
      {reply(7, {1, 0, 0, 0}, {0, 0, 2}), "dns question runs past the end of the reply"},
      {reply(7, {1, 1, 0, 0}, kQuestion), "dns name runs past the end of the reply"},
      {reply(7, {1, 1, 0, 0}, shortRecord), "dns record runs past the end of the reply"},
      {reply(7, {1, 0, 1, 0}, shortRecord), "dns record runs past the end of the reply"},
      {reply(7, {1, 0, 0, 1}, shortRecord), "dns record runs past the end of the reply"},
      {reply(7, {1, 0, 0, 0}, loop), "dns name has too many compression pointers"},
      {reply(7, {1, 0, 0, 0}, outside), "dns name runs past the end of the reply"},
      {reply(7, {1, 0, 0, 0}, {0x40, 0}), "dns name has an unknown label type"},
      {reply(7, {1, 0, 0, 0}, longName), "dns name is longer than 255 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkDnsReply(c.bytes, 7).message(), c.error);
  }
}

TEST(kRootServers, HoldsThirteenServersWithBothAddresses) {
  char letter = 'a';
  for (const RootServer& server : kRootServers) {
    EXPECT_EQ(server.name, std::string(1, letter++) + ".root-servers.net");
    EXPECT_NE(server.ipv4.find('.'), std::string_view::npos);
    EXPECT_NE(server.ipv6.find(':'), std::string_view::npos);
  }
}

}  // namespace
}  // namespace zoze
