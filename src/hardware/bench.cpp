#include "hardware/bench.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <string_view>

#include "format/print.h"
#include "shell/file.h"
#include "tasks/processors.h"
#include "tasks/tasks.h"

namespace zoze {
namespace {

// Sets `out` to value / divisor, truncated. The series only ever divides a long number by a
// small one: where the divisor fits in one limb, GMP's single-limb form is several times faster.
void quotient(mpz_class& out, const mpz_class& value, uint64_t divisor) {
  if (divisor <= std::numeric_limits<unsigned long>::max()) {
    mpz_tdiv_q_ui(out.get_mpz_t(), value.get_mpz_t(), static_cast<unsigned long>(divisor));
  } else {
    mpz_class big;
    mpz_import(big.get_mpz_t(), 1, 1, sizeof divisor, 0, 0, &divisor);
    mpz_tdiv_q(out.get_mpz_t(), value.get_mpz_t(), big.get_mpz_t());
  }
}

// Messages travel as views of the producer's text, which lives until the benchmark ends: like a
// string value in a language with immutable strings, a send hands over a pointer and a length.
using Message = std::string_view;

tasks::Task worker(tasks::Channel<Message>& queue, const BenchConfig& config) {
  for (;;) {
    Message message = co_await queue.receive();
    (void)message;
    for (int i = 0; i < config.NumGoroutineWork; ++i) tasks::emptyIteration();
  }
}

tasks::Task producer(tasks::Channel<Message>& queue, const BenchConfig& config,
                     std::chrono::nanoseconds& elapsed) {
  const std::string message(static_cast<size_t>(config.MessageSize), 'x');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < config.NumMessages; ++i) co_await queue.send(Message(message));
  elapsed = std::chrono::steady_clock::now() - start;
}

}  // namespace

mpz_class arccot(int64_t x, const mpz_class& unity) {
  mpz_class sum;
  quotient(sum, unity, static_cast<uint64_t>(x));
  mpz_class xpower = sum;
  const auto xx = static_cast<uint64_t>(x * x);
  mpz_class term;
  bool subtract = true;
  for (uint64_t n = 3;; n += 2) {
    quotient(xpower, xpower, xx);
    quotient(term, xpower, n);
    if (sgn(term) == 0) return sum;
    if (subtract) {
      sum -= term;
    } else {
      sum += term;
    }
    subtract = !subtract;
  }
}

std::string Pi(int n) {
  if (n < 1) return "";
  mpz_class unity;
  mpz_ui_pow_ui(unity.get_mpz_t(), 10, static_cast<unsigned long>(n) + 10);
  mpz_class pi = 4 * (4 * arccot(5, unity) - arccot(239, unity));
  std::string digits = pi.get_str();
  return digits.substr(0, 1) + "." + digits.substr(1, static_cast<size_t>(n) - 1);
}

void benchmarkCPU() {
  // The computation is single-threaded; the process may still use every processor for the rest.
  (void)tasks::useAllProcessors();
  auto timing = runningtime("50k π");
  // Log the end however the computation ends.
  struct EndLine {
    const RunningTime& timing;
    ~EndLine() { track(timing.label, timing.start); }
  } endLine{timing};
  std::string digits = Pi(50000);
  (void)digits;
}

void KeloBench() {
  const BenchConfig config;
  (void)tasks::limitProcessors(config.NumCores);
  // The producer and the workers are cooperative tasks on this one thread: a hand-over through
  // the rendezvous queue is a jump from one task to the other, not a wake-up of another thread.
  tasks::Scheduler scheduler;
  tasks::Channel<Message> queue(scheduler, static_cast<size_t>(config.BufferSize));
  for (int i = 0; i < config.NumGoroutines; ++i) scheduler.spawn(worker(queue, config));
  std::chrono::nanoseconds elapsed{0};
  scheduler.spawn(producer(queue, config, elapsed));
  scheduler.run();

  int64_t ns = elapsed.count();
  double seconds =
      static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
  double perSecond = config.NumMessages / seconds;
  print(fmt::format("\tSeconds\t{}\n", formatFloat(seconds)));
  print(fmt::format("\tMessage per Second\t{:.6f}\n", perSecond));
  print(fmt::format("\tWork per Second\t{:.6f}\n", perSecond * config.NumGoroutineWork));
}

}  // namespace zoze
