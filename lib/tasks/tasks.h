#pragma once
// Cooperative tasks on one thread: coroutines that a scheduler resumes one at a time, and
// channels that hand values between them. A send on a channel of capacity 0 is a rendezvous: it
// completes only when a receiver takes the value. A task that has to wait returns to the
// scheduler's loop, which resumes the next ready one: no thread or system call is involved, and
// the stack stays flat however many switches there are (resuming the next task straight from the
// waiting one would nest a frame per switch unless the compiler turns it into a tail call).

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace zoze::tasks {

class Scheduler;

/// A first-in first-out queue on a ring of slots that doubles when full; cheaper than a deque
/// for the few waiting tasks that a switch pushes and pops.
template <class T>
class Ring {
 public:
  bool empty() const { return head_ == tail_; }
  size_t size() const { return tail_ - head_; }
  T& front() { return slots_[head_ & mask_]; }
  void pop_front() { ++head_; }
  void push_back(T value) {
    if (size() == slots_.size()) grow();
    slots_[tail_++ & mask_] = std::move(value);
  }

 private:
  void grow() {
    std::vector<T> bigger(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = 0, n = size(); i < n; ++i) bigger[i] = std::move(slots_[(head_ + i) & mask_]);
    tail_ = size();
    head_ = 0;
    slots_ = std::move(bigger);
    mask_ = slots_.size() - 1;
  }
  std::vector<T> slots_;
  size_t mask_ = 0;
  size_t head_ = 0;
  size_t tail_ = 0;
};

/// The return type of a task's coroutine function; hand it to Scheduler::spawn.
class Task {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    Task get_return_object() { return Task(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };

  explicit Task(Handle handle) : handle_(handle) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  Task& operator=(Task&&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

 private:
  friend class Scheduler;
  Handle handle_;
};

/// Runs tasks one at a time on the calling thread, in the order in which they become ready.
class Scheduler {
 public:
  Scheduler() = default;
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;
  /// Destroys the frames of tasks that never finished (those still waiting on a channel).
  ~Scheduler() = default;

  /// Takes the task and makes it ready; it first runs when run() reaches it.
  void spawn(Task task) {
    ready_.push_back(task.handle_);
    tasks_.push_back(std::move(task));
  }

  /// Runs ready tasks until none is ready: every task has finished or waits on a channel.
  void run() {
    while (!ready_.empty()) {
      auto next = ready_.front();
      ready_.pop_front();
      next.resume();
    }
  }

  /// Marks a waiting task as ready again.
  void wake(std::coroutine_handle<> task) { ready_.push_back(task); }

 private:
  Ring<std::coroutine_handle<>> ready_;
  std::vector<Task> tasks_;
};

/// A queue of values between tasks of one scheduler, with a fixed capacity (0: rendezvous).
template <class T>
class Channel {
 public:
  Channel(Scheduler& scheduler, size_t capacity) : scheduler_(scheduler), capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  class SendAwaiter {
   public:
    SendAwaiter(Channel& channel, T value) : channel_(channel), value_(std::move(value)) {}
    bool await_ready() { return channel_.trySend(value_); }
    void await_suspend(std::coroutine_handle<> self) {
      channel_.senders_.push_back({self, &value_});
    }
    void await_resume() {}

   private:
    Channel& channel_;
    T value_;
  };

  class ReceiveAwaiter {
   public:
    explicit ReceiveAwaiter(Channel& channel) : channel_(channel) {}
    bool await_ready() { return channel_.tryReceive(slot_); }
    void await_suspend(std::coroutine_handle<> self) {
      channel_.receivers_.push_back({self, &slot_});
    }
    T await_resume() { return std::move(*slot_); }

   private:
    Channel& channel_;
    std::optional<T> slot_;
  };

  /// `co_await channel.send(v)`: completes once a receiver has the value or it is buffered.
  SendAwaiter send(T value) { return SendAwaiter(*this, std::move(value)); }
  /// `co_await channel.receive()`: the next value, waiting for a sender when there is none.
  ReceiveAwaiter receive() { return ReceiveAwaiter(*this); }

 private:
  struct WaitingSender {
    std::coroutine_handle<> task;
    T* value;
  };
  struct WaitingReceiver {
    std::coroutine_handle<> task;
    std::optional<T>* slot;
  };

  bool trySend(T& value) {
    if (!receivers_.empty()) {
      auto receiver = receivers_.front();
      receivers_.pop_front();
      receiver.slot->emplace(std::move(value));
      scheduler_.wake(receiver.task);
      return true;
    }
    if (buffer_.size() < capacity_) {
      buffer_.push_back(std::move(value));
      return true;
    }
    return false;
  }

  bool tryReceive(std::optional<T>& slot) {
    if (!buffer_.empty()) {
      slot.emplace(std::move(buffer_.front()));
      buffer_.pop_front();
      // A sender waiting for room now moves its value into the buffer and goes on.
      if (!senders_.empty()) {
        auto sender = senders_.front();
        senders_.pop_front();
        buffer_.push_back(std::move(*sender.value));
        scheduler_.wake(sender.task);
      }
      return true;
    }
    if (!senders_.empty()) {
      auto sender = senders_.front();
      senders_.pop_front();
      slot.emplace(std::move(*sender.value));
      scheduler_.wake(sender.task);
      return true;
    }
    return false;
  }

  Scheduler& scheduler_;
  size_t capacity_;
  std::deque<T> buffer_;
  Ring<WaitingSender> senders_;
  Ring<WaitingReceiver> receivers_;
};

/// One iteration of an empty loop that the compiler must keep.
inline void emptyIteration() { __asm__ __volatile__("" ::: "memory"); }

}  // namespace zoze::tasks
