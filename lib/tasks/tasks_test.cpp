#include "tasks/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zoze::tasks {
namespace {

Task producer(Channel<int>& channel, std::vector<std::string>& log, int count) {
  for (int i = 0; i < count; ++i) {
    log.push_back("send " + std::to_string(i));
    co_await channel.send(i);
    log.push_back("sent " + std::to_string(i));
  }
}

Task consumer(Channel<int>& channel, std::vector<std::string>& log, std::string name) {
  for (;;) {
    int value = co_await channel.receive();
    log.push_back(name + " got " + std::to_string(value));
  }
}

TEST(Channel, RendezvousSendWaitsForTheReceiver) {
  Scheduler scheduler;
  Channel<int> channel(scheduler, 0);
  std::vector<std::string> log;
  scheduler.spawn(producer(channel, log, 3));
  scheduler.run();
  // With nobody receiving, the first send never completes.
  EXPECT_EQ(log, (std::vector<std::string>{"send 0"}));
}

TEST(Channel, RendezvousHandsEveryValueOverInOrder) {
  Scheduler scheduler;
  Channel<int> channel(scheduler, 0);
  std::vector<std::string> log;
  scheduler.spawn(consumer(channel, log, "w"));
  scheduler.spawn(producer(channel, log, 3));
  scheduler.run();
  std::vector<std::string> got;
  for (const auto& line : log) {
    if (line.starts_with("w got")) got.push_back(line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"w got 0", "w got 1", "w got 2"}));
  EXPECT_NE(std::find(log.begin(), log.end(), "sent 2"), log.end());
}

TEST(Channel, BufferedSendsGoOnUntilTheBufferIsFull) {
  Scheduler scheduler;
  Channel<int> channel(scheduler, 2);
  std::vector<std::string> log;
  scheduler.spawn(producer(channel, log, 4));
  scheduler.run();
  EXPECT_EQ(log, (std::vector<std::string>{"send 0", "sent 0", "send 1", "sent 1", "send 2"}));
}

TEST(Channel, SeveralReceiversShareTheValues) {
  Scheduler scheduler;
  Channel<int> channel(scheduler, 0);
  std::vector<std::string> log;
  scheduler.spawn(consumer(channel, log, "a"));
  scheduler.spawn(consumer(channel, log, "b"));
  scheduler.spawn(producer(channel, log, 4));
  scheduler.run();
  int received = 0;
  for (const auto& line : log) received += line.find(" got ") != std::string::npos;
  EXPECT_EQ(received, 4);
  EXPECT_NE(std::find(log.begin(), log.end(), "a got 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "b got 1"), log.end());
}

Task counter(Channel<int>& channel, long& total) {
  for (;;) total += co_await channel.receive();
}

Task ones(Channel<int>& channel, int count) {
  for (int i = 0; i < count; ++i) co_await channel.send(1);
}

// Millions of switches must not pile up on the stack, whatever the optimisation level.
TEST(Scheduler, ManySwitchesKeepTheStackFlat) {
  Scheduler scheduler;
  Channel<int> channel(scheduler, 0);
  long total = 0;
  scheduler.spawn(counter(channel, total));
  scheduler.spawn(ones(channel, 3'000'000));
  scheduler.run();
  EXPECT_EQ(total, 3'000'000);
}

}  // namespace
}  // namespace zoze::tasks
