#include "tasks/handoff.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace zoze::tasks {

struct Handoff::Shared {
  static constexpr size_t kSlots = 4;
  static constexpr size_t kSlotSize = size_t{1} << 20;

  explicit Shared(Consumer c) : consumer(std::move(c)) {}

  Consumer consumer;
  std::unique_ptr<char[]> slots[kSlots];
  size_t sizes[kSlots] = {};
  std::atomic<uint64_t> filled{0};
  std::atomic<uint64_t> consumed{0};
  std::atomic<bool> failed{false};
  Error error;  // written by the helper before `failed`, read after the join
  std::thread helper;
  // The producer's own view: buffers handed over, and the bytes in the one being filled.
  uint64_t handed = 0;
  size_t used = 0;
  bool finished = false;

  size_t slot() const { return handed % kSlots; }

  void consume(std::string_view bytes) {
    if (failed.load(std::memory_order_relaxed)) return;
    if (Error err = consumer(bytes)) {
      error = err;
      failed.store(true, std::memory_order_release);
    }
  }

  void run() {
    for (uint64_t next = 0;; ++next) {
      uint64_t seen;
      while ((seen = filled.load(std::memory_order_acquire)) == next) {
        filled.wait(seen, std::memory_order_acquire);
      }
      const size_t at = next % kSlots;
      if (sizes[at] == 0) return;
      consume(std::string_view(slots[at].get(), sizes[at]));
      consumed.store(next + 1, std::memory_order_release);
      consumed.notify_one();
    }
  }

  // Waits until the buffer to be filled next is no longer being consumed, and gives it memory.
  void acquire() {
    uint64_t done;
    while (handed - (done = consumed.load(std::memory_order_acquire)) >= kSlots) {
      consumed.wait(done, std::memory_order_acquire);
    }
    if (!slots[slot()]) slots[slot()].reset(new char[kSlotSize]);
  }

  // Hands the filled buffer (or, with nothing in it, the end) to the helper, starting it first.
  void handOver() {
    if (!helper.joinable()) helper = std::thread([this] { run(); });
    sizes[slot()] = used;
    ++handed;
    used = 0;
    filled.store(handed, std::memory_order_release);
    filled.notify_one();
  }

  Error finish() {
    if (finished) return error;
    finished = true;
    if (!helper.joinable()) {
      // Everything fitted one buffer: no thread was needed.
      if (used > 0) consume(std::string_view(slots[slot()].get(), used));
      return error;
    }
    if (used > 0) handOver();
    acquire();
    handOver();
    helper.join();
    return error;
  }
};

Handoff::Handoff(Consumer consumer) : shared_(std::make_unique<Shared>(std::move(consumer))) {}

Handoff::~Handoff() {
  if (shared_) ignore(shared_->finish());
}

bool Handoff::put(std::string_view bytes) {
  Shared& s = *shared_;
  while (!bytes.empty()) {
    if (s.failed.load(std::memory_order_acquire)) return false;
    if (s.used == 0) s.acquire();
    const size_t take = std::min(bytes.size(), Shared::kSlotSize - s.used);
    std::memcpy(s.slots[s.slot()].get() + s.used, bytes.data(), take);
    s.used += take;
    bytes.remove_prefix(take);
    if (s.used == Shared::kSlotSize) s.handOver();
  }
  return !s.failed.load(std::memory_order_acquire);
}

Error Handoff::finish() { return shared_->finish(); }

}  // namespace zoze::tasks
