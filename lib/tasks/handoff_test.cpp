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
