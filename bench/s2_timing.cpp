// Timing and cross-check driver for bench/s2 (built by that script, not part of zoze).
//
//   s2_timing bench IN OUT_S2 OUT_SN   time our S2 and Snappy-compatible encoders, our decoder
//                                      and libsnappy on IN; write our two blocks for the
//                                      cross-check; print "name bytes seconds" lines
//   s2_timing check BLOCK EXPECTED     decode BLOCK with s2Decode and compare with EXPECTED
#include <malloc.h>
#include <snappy.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "s2/s2.h"

namespace {

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const char* path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The best of several runs, at least 3 and until 2 seconds have been spent.
template <class F>
double best(F&& f) {
  using Clock = std::chrono::steady_clock;
  double bestSeconds = 1e30;
  const auto start = Clock::now();
  for (int i = 0; i < 3 || Clock::now() - start < std::chrono::seconds(2); ++i) {
    const auto t0 = Clock::now();
    f();
    bestSeconds = std::min(bestSeconds, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return bestSeconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "bench") {
    // Keep freed buffers in the heap for the next run, as the Go runtime does, so that both sides
    // are timed in the same steady state rather than ours paying fresh page faults every run.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    const std::string input = readFile(argv[2]);
    std::string s2, sn, snappyOut, back;
    const double s2Enc = best([&] { s2 = zoze::s2Encode(input); });
    const double snEnc = best([&] { sn = zoze::snappyEncode(input); });
    const double s2Dec = best([&] { back = std::move(*zoze::s2Decode(s2)); });
    if (back != input) {
      std::fprintf(stderr, "s2 round trip failed\n");
      return 1;
    }
    // Each run gets a fresh output string, as with our functions, which return a new one.
    const double lsEnc = best([&] {
      std::string out;
      snappy::Compress(input.data(), input.size(), &out);
      snappyOut = std::move(out);
    });
    const double lsDec = best([&] {
      std::string out;
      snappy::Uncompress(snappyOut.data(), snappyOut.size(), &out);
      back = std::move(out);
    });
    const double snDec = best([&] { back = std::move(*zoze::s2Decode(snappyOut)); });
    if (back != input) {
      std::fprintf(stderr, "decoding libsnappy's block failed\n");
      return 1;
    }
    writeFile(argv[3], s2);
    writeFile(argv[4], sn);
    std::printf("zoze-s2-encode %zu %.6f\n", s2.size(), s2Enc);
    std::printf("zoze-s2-decode %zu %.6f\n", s2.size(), s2Dec);
    std::printf("zoze-snappy-encode %zu %.6f\n", sn.size(), snEnc);
    std::printf("zoze-decode-libsnappy-block %zu %.6f\n", snappyOut.size(), snDec);
    std::printf("libsnappy-encode %zu %.6f\n", snappyOut.size(), lsEnc);
    std::printf("libsnappy-decode %zu %.6f\n", snappyOut.size(), lsDec);
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "check") {
    auto decoded = zoze::s2Decode(readFile(argv[2]));
    if (!decoded.ok()) {
      std::fprintf(stderr, "%s\n", decoded.error().message().c_str());
      return 1;
    }
    return *decoded == readFile(argv[3]) ? 0 : 1;
  }
  std::fprintf(stderr, "usage: s2_timing bench IN OUT_S2 OUT_SN | check BLOCK EXPECTED\n");
  return 2;
}
