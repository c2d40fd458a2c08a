#include "tasks/handoff.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

namespace zoze::tasks {

// Positions count every byte the producer has passed since the start, including the ends of the
// ring it skipped to keep a room contiguous, so that position p lives at p % capacity.
struct Handoff::Shared {
  static constexpr size_t kQueue = 1024;  // pieces handed over and not yet consumed by all

  struct Piece {
    uint64_t start = 0;
    size_t size = 0;
  };
  struct Reader {
    Consumer consumer;
    uint64_t next = 0;      // the next piece to consume
    uint64_t released = 0;  // the position up to which it is done
    std::thread thread;
  };

  Shared(std::vector<Consumer> consumers, Options o) : options(o) {
    options.capacity = std::max<size_t>(options.capacity, 2);
    options.lead = std::clamp<size_t>(options.lead, 1, options.capacity);
    options.piece = std::clamp<size_t>(options.piece, 1, options.capacity / 2);
    ring.reset(new char[options.capacity]);
    readers.resize(consumers.size());
    for (size_t i = 0; i < consumers.size(); ++i) readers[i].consumer = std::move(consumers[i]);
  }

  Options options;
  std::unique_ptr<char[]> ring;
  std::vector<Reader> readers;
  Piece queue[kQueue];

  std::mutex mutex;
  std::condition_variable toReaders;
  std::condition_variable toProducer;
  uint64_t published = 0;  // pieces handed over
  bool closed = false;
  bool producerWaiting = false;
  int readersWaiting = 0;
  std::atomic<bool> failed{false};
  Error error;  // the first consumer error, under the mutex

  // The producer's own view: the piece being filled runs from `open` to `head`.
  uint64_t open = 0;
  uint64_t head = 0;
  bool started = false;
  bool finished = false;

  char* at(uint64_t position) { return ring.get() + position % options.capacity; }

  void fail(Error err) {
    std::lock_guard lock(mutex);
    if (!error) error = std::move(err);
    failed.store(true, std::memory_order_release);
  }

  void consume(Reader& reader, std::string_view bytes) {
    if (failed.load(std::memory_order_acquire)) return;
    if (Error err = reader.consumer(bytes)) fail(std::move(err));
  }

  void run(Reader& reader) {
    std::unique_lock lock(mutex);
    for (;;) {
      while (reader.next == published && !closed) {
        ++readersWaiting;
        toReaders.wait(lock);
        --readersWaiting;
      }
      if (reader.next == published) return;
      const Piece piece = queue[reader.next % kQueue];
      lock.unlock();
      consume(reader, std::string_view(at(piece.start), piece.size));
      lock.lock();
      ++reader.next;
      reader.released = piece.start + piece.size;
      if (producerWaiting) toProducer.notify_one();
    }
  }

  // Hands the piece being filled to the readers, starting them first.
  void publish() {
    if (head == open) return;
    if (!started) {
      started = true;
      for (Reader& reader : readers) reader.thread = std::thread([this, &reader] { run(reader); });
    }
    std::unique_lock lock(mutex);
    // A slot of the queue is free once every reader has passed it.
    auto queueFree = [&] {
      for (const Reader& reader : readers) {
        if (published - reader.next >= kQueue) return false;
      }
      return true;
    };
    if (!queueFree()) {
      producerWaiting = true;
      toProducer.wait(lock, queueFree);
      producerWaiting = false;
    }
    queue[published % kQueue] = Piece{open, static_cast<size_t>(head - open)};
    ++published;
    open = head;
    if (readersWaiting > 0) toReaders.notify_all();
  }

  // Whether the readers have left the bytes up to `end` free; under the mutex. A reader that
  // consumed every piece handed over is done up to the producer's position.
  bool freeUpTo(uint64_t end) const {
    for (const Reader& reader : readers) {
      const uint64_t done = reader.next == published ? open : reader.released;
      if (done + options.lead < end) return false;
    }
    return true;
  }

  std::span<char> room(size_t size) {
    size = std::clamp<size_t>(size, 1, std::min(options.capacity / 2, options.lead));
    if (head % options.capacity + size > options.capacity) {
      // Too close to the ring's end: the room starts over at its beginning.
      publish();
      head = open = (head / options.capacity + 1) * options.capacity;
    } else if (head % options.capacity == 0) {
      // A piece never runs across the ring's end.
      publish();
    }
    std::unique_lock lock(mutex);
    if (!freeUpTo(head + size)) {
      // The bytes being filled cannot be released before they are handed over.
      lock.unlock();
      publish();
      lock.lock();
      producerWaiting = true;
      toProducer.wait(lock, [&] { return freeUpTo(head + size); });
      producerWaiting = false;
    }
    return {at(head), size};
  }

  void commit(size_t size) {
    head += size;
    if (head - open >= options.piece) publish();
  }

  Error finish() {
    if (finished) return error;
    finished = true;
    if (!started) {
      // Everything fitted one piece: no thread was needed.
      for (Reader& reader : readers) {
        if (head > open) consume(reader, std::string_view(at(open), head - open));
      }
      return error;
    }
    publish();
    {
      std::lock_guard lock(mutex);
      closed = true;
      toReaders.notify_all();
    }
    for (Reader& reader : readers) reader.thread.join();
    return error;
  }
};

Handoff::Handoff(Consumer consumer) : Handoff(std::vector<Consumer>{std::move(consumer)}, {}) {}

Handoff::Handoff(std::vector<Consumer> consumers, Options options)
    : shared_(std::make_unique<Shared>(std::move(consumers), options)) {}

Handoff::~Handoff() {
  if (shared_) ignore(shared_->finish());
}

bool Handoff::put(std::string_view bytes) {
  Shared& s = *shared_;
  while (!bytes.empty()) {
    if (s.failed.load(std::memory_order_acquire)) return false;
    const size_t take = std::min(bytes.size(), s.options.piece - (s.head - s.open));
    std::span<char> space = s.room(take);
    std::memcpy(space.data(), bytes.data(), space.size());
    s.commit(space.size());
    bytes.remove_prefix(space.size());
  }
  return !s.failed.load(std::memory_order_acquire);
}

std::span<char> Handoff::room(size_t size) { return shared_->room(size); }

bool Handoff::commit(size_t size) {
  shared_->commit(size);
  return !shared_->failed.load(std::memory_order_acquire);
}

Error Handoff::finish() { return shared_->finish(); }

}  // namespace zoze::tasks
