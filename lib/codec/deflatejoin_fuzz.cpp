// Feeds arbitrary bytes to the DEFLATE block walker: it must never crash, hang or read out of
// bounds, a final block it finds lies inside the data, and walking streams side by side finds
// what walking each alone does. The input is also compressed as two chunks joined into one
// stream, which zlib must decode to the input twice.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "codec/deflatejoin.h"
#include "testing/fuzzcheck.h"

using zoze::testsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (auto final = zoze::codec::findFinalBlock(input)) {
    check(final->headerBit < final->endBit && final->endBit <= uint64_t{size} * 8);
  }
  const std::string_view parts[] = {input, input.substr(size / 2), input.substr(0, size / 2),
                                    input.substr(size / 3)};
  std::optional<zoze::codec::FinalBlock> together[std::size(parts)];
  zoze::codec::findFinalBlocks(parts, together);
  for (size_t i = 0; i < std::size(parts); ++i) {
    const auto alone = zoze::codec::findFinalBlock(parts[i]);
    check(alone.has_value() == together[i].has_value());
    check(!alone ||
          (alone->headerBit == together[i]->headerBit && alone->endBit == together[i]->endBit));
  }
  zoze::codec::ByteBuffer joined;
  const int level = size == 0 ? 6 : 1 + bytes[0] % 12;
  check(!zoze::codec::deflateRaw(input, level, joined));
  check(zoze::codec::makeJoinable(joined, 0));
  check(!zoze::codec::deflateRaw(input, level, joined));
  std::string out(2 * size + 1, '\0');
  z_stream s{};
  check(inflateInit2(&s, -15) == Z_OK);
  s.next_in = reinterpret_cast<Bytef*>(joined.data());
  s.avail_in = static_cast<uInt>(joined.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  check(inflate(&s, Z_FINISH) == Z_STREAM_END && s.avail_in == 0);
  check(std::string_view(out.data(), s.total_out) == std::string(input) + std::string(input));
  inflateEnd(&s);
  return 0;
}
