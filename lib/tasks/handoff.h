#pragma once
// Handing bytes to a helper thread: the producer copies them into one of a few fixed buffers and
// hands each full one over, and the helper runs the consumer on it (hashing, writing a file)
// while the producer makes the next bytes. The producer waits only while every buffer is still
// being consumed, so memory stays at four 1 MiB buffers whatever the amount of bytes. Bytes that
// never fill one buffer are consumed on the producer's thread at finish(), and no thread starts.
// Not for use from several producing threads at once.

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace zoze::tasks {

class Handoff {
 public:
  /// The consumer runs on the helper thread, on the buffers in order; after it returns an
  /// error it is not called again, and the error is the one finish() returns.
  using Consumer = std::function<Error(std::string_view bytes)>;

  explicit Handoff(Consumer consumer);
  /// Finishes the helper (consuming what is buffered) when finish() was not called.
  ~Handoff();
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  /// Copies the bytes in; false once the consumer has failed (nothing more is consumed).
  bool put(std::string_view bytes);
  /// Consumes everything put, waits for the helper, and returns the consumer's first error.
  /// The object must not be used afterwards.
  Error finish();

 private:
  struct Shared;
  std::unique_ptr<Shared> shared_;
};

}  // namespace zoze::tasks
