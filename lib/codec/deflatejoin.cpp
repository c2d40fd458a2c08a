#include "codec/deflatejoin.h"

#include <array>
#include <cstring>

#include "base/byteorder.h"

namespace zoze::codec {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kTableBits = 10;

// Reads a stream's bits in DEFLATE's order (least significant bit of each byte first) at any
// bit position; bits past the end read as zero and are caught by the caller's bound check.
class BitReader {
 public:
  explicit BitReader(std::string_view data)
      : data_(reinterpret_cast<const uint8_t*>(data.data())), size_(data.size()) {}
  // Up to 32 bits from the current position, without consuming them.
  uint32_t peek(int count) const {
    const size_t at = pos_ >> 3;
    uint64_t word = 0;
    if (at + 8 <= size_) {
      word = loadLE64(data_ + at);
    } else if (at < size_) {
      uint8_t tail[8] = {};
      std::memcpy(tail, data_ + at, size_ - at);
      word = loadLE64(tail);
    }
    return static_cast<uint32_t>((word >> (pos_ & 7)) & ((uint64_t{1} << count) - 1));
  }
  void skip(uint64_t count) { pos_ += count; }
  uint32_t take(int count) {
    uint32_t v = peek(count);
    pos_ += static_cast<uint64_t>(count);
    return v;
  }
  void alignToByte() { pos_ = (pos_ + 7) & ~uint64_t{7}; }
  uint64_t position() const { return pos_; }
  bool overrun() const { return pos_ > uint64_t{size_} * 8; }
  const uint8_t* byteAt(size_t at) const { return data_ + at; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  uint64_t pos_ = 0;
};

// A canonical Huffman code: a table indexed by the next kTableBits stream bits for the short
// codes, and the counts and sorted symbols for decoding the longer ones bit by bit.
struct Huffman {
  // (symbol << 4) | length; length 0 marks a code longer than kTableBits (or no code).
  std::array<uint16_t, size_t{1} << kTableBits> table{};
  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint16_t, 288> symbols{};

  // Builds the code from the lengths; false for an over-subscribed set of lengths.
  bool build(const uint8_t* lengths, int n) {
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<uint16_t, kMaxCodeBits + 2> offset{};
    for (int len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbols[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    table.fill(0);
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      for (int i = 0; i < count[len]; ++i, ++code, ++index) {
        if (len > kTableBits) continue;
        // The stream holds a code's bits most significant first, so the table index is the
        // code with its bits reversed.
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        const auto entry = static_cast<uint16_t>(symbols[index] << 4 | len);
        for (uint32_t fill = reversed; fill < (1u << kTableBits); fill += 1u << len) {
          table[fill] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol, or -1 when the bits form no code.
  int decode(BitReader& in) const {
    const uint32_t bits = in.peek(kMaxCodeBits);
    const uint16_t entry = table[bits & ((1u << kTableBits) - 1)];
    if (entry & 15) {
      in.skip(entry & 15);
      return entry >> 4;
    }
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int n = count[len];
      if (code - n < first) {
        in.skip(static_cast<uint64_t>(len));
        return symbols[index + (code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Skips the symbols of one Huffman-coded block up to and including its end-of-block code.
bool skipCodedBlock(BitReader& in, const Huffman& literals, const Huffman& distances) {
  for (;;) {
    const int symbol = literals.decode(in);
    if (symbol < 0 || symbol > 285) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return !in.overrun();
    in.skip(kLengthExtra[symbol - 257]);
    const int distance = distances.decode(in);
    if (distance < 0 || distance > 29) return false;
    if (distance >= 4) in.skip(static_cast<uint64_t>(distance / 2 - 1));
    if (in.overrun()) return false;
  }
}

bool readDynamicCodes(BitReader& in, Huffman& literals, Huffman& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlen = static_cast<int>(in.take(5)) + 257;
  const int ndist = static_cast<int>(in.take(5)) + 1;
  const int ncode = static_cast<int>(in.take(4)) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  Huffman codeLengths;
  if (!codeLengths.build(lengths, 19)) return false;
  std::memset(lengths, 0, sizeof lengths);
  for (int at = 0; at < nlen + ndist;) {
    const int symbol = codeLengths.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (symbol == 16) {
      if (at == 0) return false;
      value = lengths[at - 1];
      repeat = 3 + static_cast<int>(in.take(2));
    } else if (symbol == 17) {
      repeat = 3 + static_cast<int>(in.take(3));
    } else {
      repeat = 11 + static_cast<int>(in.take(7));
    }
    if (at + repeat > nlen + ndist) return false;
    while (repeat-- > 0) lengths[at++] = value;
  }
  if (lengths[256] == 0) return false;
  return literals.build(lengths, nlen) && distances.build(lengths + nlen, ndist);
}

}  // namespace

std::optional<FinalBlock> findFinalBlock(std::string_view stream) {
  BitReader in(stream);
  Huffman literals, distances;
  Huffman fixedLiterals, fixedDistances;
  bool fixedBuilt = false;
  for (;;) {
    const uint64_t header = in.position();
    const bool last = in.take(1) != 0;
    const uint32_t type = in.take(2);
    if (type == 0) {
      in.alignToByte();
      const size_t at = in.position() / 8;
      if (at + 4 > in.size()) return std::nullopt;
      const uint16_t length = loadLE16(in.byteAt(at));
      if (static_cast<uint16_t>(~loadLE16(in.byteAt(at + 2))) != length) return std::nullopt;
      if (at + 4 + length > in.size()) return std::nullopt;
      in.skip((4 + uint64_t{length}) * 8);
    } else if (type == 1) {
      if (!fixedBuilt) {
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        uint8_t five[30];
        std::memset(five, 5, sizeof five);
        fixedLiterals.build(lengths, 288);
        fixedDistances.build(five, 30);
        fixedBuilt = true;
      }
      if (!skipCodedBlock(in, fixedLiterals, fixedDistances)) return std::nullopt;
    } else if (type == 2) {
      if (!readDynamicCodes(in, literals, distances)) return std::nullopt;
      if (!skipCodedBlock(in, literals, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (last) return FinalBlock{header, in.position()};
  }
}

bool makeJoinable(ByteBuffer& buffer, size_t start) {
  auto final = findFinalBlock(buffer.view().substr(start));
  if (!final) return false;
  const size_t used = static_cast<size_t>((final->endBit + 7) / 8);
  const unsigned tail = static_cast<unsigned>(final->endBit % 8);
  // The empty stored block: three header bits (not final, type 0) where the stream ends, then
  // padding to the byte boundary, then LEN 0 and NLEN ffff.
  const size_t extra = (tail == 0 || tail > 5 ? 1 : 0) + 4;
  if (!buffer.resize(start + used + extra)) return false;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data() + start);
  bytes[final->headerBit / 8] &= static_cast<uint8_t>(~(1u << (final->headerBit % 8)));
  if (tail != 0) bytes[used - 1] &= static_cast<uint8_t>((1u << tail) - 1);
  size_t at = used;
  if (extra == 5) bytes[at++] = 0;
  bytes[at++] = 0;
  bytes[at++] = 0;
  bytes[at++] = 0xff;
  bytes[at++] = 0xff;
  return true;
}

}  // namespace zoze::codec
