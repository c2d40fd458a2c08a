#pragma once
// The processor benchmark (digits of π with big integers) and the message-passing benchmark.

#include <gmpxx.h>

#include <cstdint>
#include <string>

namespace zoze {

/// The message benchmark's settings.
struct BenchConfig {
  int NumMessages = 10'000'000;
  int MessageSize = 1;
  int NumCores = 1;
  int BufferSize = 0;
  int NumGoroutines = 1;
  int NumGoroutineWork = 1;
};

/// arccot(x) times `unity`, by the alternating series with truncating integer divisions.
mpz_class arccot(int64_t x, const mpz_class& unity);

/// π with n significant digits: "3", a point and the next n - 1 digits, truncated (Machin's
/// formula with 10 guard digits). Empty for n below 1.
std::string Pi(int n);

/// Computes 50,000 digits of π between the standard log lines "Start:\t 50k π" and
/// "End:\t 50k π took DURATION" on standard error.
void benchmarkCPU();

/// Sends NumMessages messages through a rendezvous queue to worker tasks and prints the seconds,
/// messages per second and work per second, each line a tab, label, tab and value.
void KeloBench();

}  // namespace zoze
