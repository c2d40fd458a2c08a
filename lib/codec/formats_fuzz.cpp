// Feeds arbitrary bytes to the gzip and zlib readers: they must never crash, read out of bounds
// or allocate without bound, and what they deliver before an error must be what they report.
// A first byte below 128 also re-encodes the input and requires an exact round trip.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/formats.h"
#include "testing/fuzzcheck.h"

using zoze::testsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  for (auto decoder : {zoze::codec::decodeGzip, zoze::codec::decodeZlib, zoze::codec::decodeBrotli,
                       zoze::codec::decodeZstd}) {
    std::string out;
    auto decoded = decoder(input, [&](std::string_view piece) { out += piece; });
    check(decoded.output || out.empty());
  }
  if (!input.empty() && static_cast<uint8_t>(input[0]) < 128) {
    for (auto format : {zoze::codec::Format::Gzip, zoze::codec::Format::Zlib}) {
      zoze::codec::ByteBuffer packed;
      int level = 1 + static_cast<uint8_t>(input[0]) % 11;
      check(!zoze::codec::encode(format, input, level, "", packed));
      std::string out;
      auto decoded =
          zoze::codec::decode(format, packed.view(), [&](std::string_view piece) { out += piece; });
      check(decoded.output && !decoded.error && out == input);
    }
  }
  return 0;
}
