#pragma once
// Handing bytes to helper threads: the producer writes them into a ring of memory (copied in
// with put(), or made in place through room() and commit()) and hands them over in pieces; each
// consumer (hashing, writing a file) runs on a thread of its own and sees every piece, in order,
// while the producer makes the next bytes. No piece is copied on the way, and the producer waits
// only while the consumers hold the room it needs, so memory stays at the ring's size whatever
// the amount of bytes. Bytes that never fill one piece are consumed on the producer's thread at
// finish(), and no thread starts. Not for use from several producing threads at once.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zoze::tasks {

class Handoff {
 public:
  /// A consumer runs on its own helper thread, on the pieces in order. After any consumer
  /// returns an error no consumer is called again, and the first error is the one finish()
  /// returns.
  using Consumer = std::function<Error(std::string_view bytes)>;

  struct Options {
    /// The ring's size.
    size_t capacity = size_t{4} << 20;
    /// Bytes put or committed are handed over once this many are together.
    size_t piece = size_t{1} << 20;
    /// How far the producer may run ahead of the slowest consumer (at most the capacity);
    /// smaller keeps the bytes in cache between the producer and the consumers.
    size_t lead = size_t{4} << 20;
  };

  explicit Handoff(Consumer consumer);
  Handoff(std::vector<Consumer> consumers, Options options);
  /// Finishes the helpers (consuming what is buffered) when finish() was not called.
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  /// Copies the bytes in; false once a consumer has failed (nothing more is consumed).
  bool put(std::string_view bytes);
  /// `size` contiguous writable bytes (at most half the capacity and the lead), right after the
  /// bytes committed before unless the ring's end comes first. Waits while consumers hold them.
  std::span<char> room(size_t size);
  /// Hands on the first `size` bytes written into the last room(); false once a consumer has
  /// failed.
  bool commit(size_t size);
  /// Consumes everything put, waits for the helpers, and returns the consumers' first error.
  /// Calling it again returns the same error; nothing else may be called afterwards.
  Error finish();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace zoze::tasks
