// Fuzz target for the S2 block codec. Every input is used twice:
// - as a block: both decoders must fail cleanly or produce exactly the announced length, agree
//   with each other, and agree with libsnappy on what it accepts;
// - as data: both encoders' blocks must decode back to it, the Snappy-compatible one with
//   libsnappy too, and neither may exceed the documented bound.
#include <snappy.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "s2/s2.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void decodeArbitrary(std::string_view block) {
  const auto length = zoze::s2DecodedLength(block);
  const auto s2 = zoze::s2Decode(block);
  const auto sn = zoze::snappyDecode(block);
  if (s2.ok()) check(length.ok() && *length == s2->size());
  // A block without repeats means the same to both decoders.
  if (sn.ok()) check(s2.ok() && *s2 == *sn);

  // libsnappy's Uncompress allocates whatever length the block declares, so ask it first whether
  // the block is valid (which it answers without allocating). Whatever libsnappy accepts we must
  // accept too, with one exception: libsnappy computes a literal's length in 32 bits, so a length
  // field of 2^32 - 1 (fc ff ff ff ff) wraps to an empty literal there, while the Go reference
  // and we refuse it as running past the input.
  const bool snappyValid = snappy::IsValidCompressedBuffer(block.data(), block.size());
  if (snappyValid) {
    std::string bySnappy;
    check(snappy::Uncompress(block.data(), block.size(), &bySnappy));
    check((sn.ok() && *sn == bySnappy) ||
          block.find(std::string_view("\xfc\xff\xff\xff\xff", 5)) != std::string_view::npos);
  }
  // And whatever we accept as Snappy, libsnappy accepts, unless the preamble is longer than the
  // 5 bytes libsnappy reads (the Go reference allows up to 10).
  if (sn.ok() && !snappyValid) {
    std::size_t preamble = 0;
    while (preamble < block.size() && (static_cast<unsigned char>(block[preamble]) & 0x80)) {
      ++preamble;
    }
    check(preamble >= 5);
  }
}

void roundTrip(std::string_view data) {
  const std::string s2 = zoze::s2Encode(data);
  check(s2.size() <= zoze::s2MaxEncodedLen(data.size()));
  const auto back = zoze::s2Decode(s2);
  check(back.ok() && *back == data);

  const std::string sn = zoze::snappyEncode(data);
  check(sn.size() <= zoze::s2MaxEncodedLen(data.size()));
  const auto snBack = zoze::snappyDecode(sn);
  check(snBack.ok() && *snBack == data);
  std::string bySnappy;
  check(snappy::Uncompress(sn.data(), sn.size(), &bySnappy) && bySnappy == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  decodeArbitrary(bytes);
  roundTrip(bytes);
  return 0;
}
