#include "tasks/handoff.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace zoze::tasks {
namespace {

std::string bytes(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
  return s;
}

TEST(Handoff, ConsumesEverythingInOrderOnAnotherThread) {
  for (size_t size : {size_t{0}, size_t{10}, size_t{1} << 20, (size_t{9} << 20) + 3}) {
    const std::string input = bytes(size);
    std::string seen;
    bool elsewhere = false;
    const auto producer = std::this_thread::get_id();
    Handoff handoff([&](std::string_view piece) {
      seen += piece;
      elsewhere = elsewhere || std::this_thread::get_id() != producer;
      return Error();
    });
    // Uneven pieces, so that buffers fill across them.
    for (size_t at = 0; at < input.size(); at += 70001) {
      EXPECT_TRUE(handoff.put(std::string_view(input).substr(at, 70001)));
    }
    EXPECT_FALSE(handoff.finish());
    EXPECT_EQ(seen, input) << size;
    EXPECT_EQ(elsewhere, size >= (size_t{1} << 20)) << size;
  }
}

TEST(Handoff, StopsAtTheConsumersFirstError) {
  int calls = 0;
  Handoff handoff([&](std::string_view) {
    ++calls;
    return calls == 2 ? Error("write out: no space left on device") : Error();
  });
  const std::string piece = bytes(1 << 20);
  bool accepted = true;
  for (int i = 0; i < 50 && accepted; ++i) accepted = handoff.put(piece);
  EXPECT_FALSE(accepted);
  EXPECT_EQ(handoff.finish().message(), "write out: no space left on device");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace zoze::tasks

namespace zoze::tasks {
namespace {

// Bytes made in place in rooms of uneven sizes cross the ring's end many times; every consumer
// sees all of them in order, each on a thread of its own.
TEST(Handoff, RoomsAcrossTheRingReachEveryConsumer) {
  const std::string input = bytes((size_t{5} << 20) + 12345);
  for (size_t lead : {size_t{64} << 10, size_t{1} << 20}) {
    for (size_t pieceSize : {size_t{10000}, lead / 2}) {
      std::string seen[2];
      std::vector<Handoff::Consumer> consumers;
      for (std::string& s : seen) {
        consumers.emplace_back([&s](std::string_view piece) {
          s += piece;
          return Error();
        });
      }
      Handoff::Options options;
      options.capacity = lead + lead / 4;
      options.lead = lead;
      options.piece = pieceSize;
      Handoff handoff(std::move(consumers), options);
      // Uneven rooms, partly filled; then whole rooms that end exactly at the ring's end.
      for (size_t at = 0, step = 1; at < input.size(); step = step * 7 % 30011 + 1) {
        const bool whole = at > input.size() / 2;
        if (whole) step = options.capacity / 10;
        std::span<char> room = handoff.room(step);
        ASSERT_GE(room.size(), std::min(step, lead / 2));
        const size_t n =
            std::min({room.size(), input.size() - at, whole ? step : step * 3 / 4 + 1});
        std::copy_n(input.data() + at, n, room.data());
        EXPECT_TRUE(handoff.commit(n));
        at += n;
      }
      EXPECT_FALSE(handoff.finish());
      for (const std::string& s : seen) EXPECT_TRUE(s == input) << lead << " " << s.size();
    }
  }
}

}  // namespace
}  // namespace zoze::tasks
