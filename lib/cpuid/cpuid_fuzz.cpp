// Feeds arbitrary CPUID answers and kernel texts to the decoders: whatever a (virtual) processor
// or the kernel says, decoding must not crash, overflow or leave the record's ranges.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cpuid/cpuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zoze::cpuid;
  // The answers: 16 bytes per register set, handed out by a hash of leaf and subleaf, so that
  // every leaf the decoder asks for gets some of the input.
  size_t sets = size / 16;
  auto query = [&](uint32_t leaf, uint32_t sub) {
    Registers r;
    if (sets == 0) return r;
    size_t i = ((leaf * 2654435761u) ^ (sub * 40503u) ^ (leaf >> 16)) % sets;
    std::memcpy(&r, data + i * 16, 16);
    return r;
  };
  uint64_t xcr0 = size >= 8 ? data[size - 1] | uint64_t{data[size - 2]} << 8 : 0;
  CpuInfo info = decodeX86(query, xcr0);
  if (info.hz < 0 || info.logicalCores < 0 || info.physicalCores < 0) std::abort();
  (void)info.featureList();
  std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t hwcap = 0;
  std::memcpy(&hwcap, data, std::min<size_t>(size, 8));
  CpuInfo kernel = decodeKernelView(hwcap, text);
  if (kernel.hz < 0) std::abort();
  if (hzFromBrand(text) < 0 || hzFromCpuinfo(text) < 0) std::abort();
  return 0;
}
