#include "codec/deflatejoin.h"

#include <array>
#include <cstring>

#include "base/byteorder.h"

namespace zoze::codec {
namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kTableBits = 11;

// Reads a stream's bits in DEFLATE's order (least significant bit of each byte first) through a
// 64-bit buffer. Bits past the end read as zero; position() then lies beyond the data, which the
// walk checks at each block's end.
class BitReader {
 public:
  explicit BitReader(std::string_view data)
      : start_(reinterpret_cast<const uint8_t*>(data.data())),
        next_(start_),
        end_(start_ + data.size()) {}
  // Makes at least 56 bits available.
  void refill() {
    if (end_ - next_ >= 8) {
      buffer_ |= loadLE64(next_) << count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (next_ < end_) buffer_ |= uint64_t{*next_} << count_;
      ++next_;
      count_ += 8;
    }
  }
  uint32_t peek(int count) const {
    return static_cast<uint32_t>(buffer_ & ((uint64_t{1} << count) - 1));
  }
  void skip(int count) {
    buffer_ >>= count;
    count_ -= count;
  }
  uint32_t take(int count) {
    if (count_ < count) refill();
    const uint32_t v = peek(count);
    skip(count);
    return v;
  }
  uint64_t position() const {
    return static_cast<uint64_t>(next_ - start_) * 8 - static_cast<uint64_t>(count_);
  }
  // Moves to a bit position inside the data (or just past it).
  void seek(uint64_t bit) {
    next_ = start_ + bit / 8;
    buffer_ = 0;
    count_ = 0;
    const int rest = static_cast<int>(bit % 8);
    if (rest != 0) {
      refill();
      skip(rest);
    }
  }
  bool overrun() const { return position() > static_cast<uint64_t>(end_ - start_) * 8; }
  const uint8_t* byteAt(size_t at) const { return start_ + at; }
  size_t size() const { return static_cast<size_t>(end_ - start_); }
  int available() const { return count_; }

 private:
  const uint8_t* start_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The extra bits that follow a symbol: of a length (257 to 285) in the literal/length code,
// of a distance in the distance code.
int extraBits(int symbol, bool distance) {
  if (distance) return symbol >= 4 && symbol < 30 ? symbol / 2 - 1 : 0;
  return symbol > 256 && symbol < 286 ? kLengthExtra[symbol - 257] : 0;
}

// A canonical Huffman code: a table indexed by the next kTableBits stream bits for the short
// codes, and the counts and sorted symbols for decoding the longer ones bit by bit.
struct Huffman {
  // symbol << 16 | bits to skip (code and extra bits) << 4 | code length; a code length of 0
  // marks a code longer than kTableBits (or no code).
  std::array<uint32_t, size_t{1} << kTableBits> table{};
  std::array<uint16_t, kMaxCodeBits + 1> count{};
  std::array<uint16_t, 288> symbols{};
  bool distance = false;

  // Builds the code from the lengths; false for an over-subscribed set of lengths.
  bool build(const uint8_t* lengths, int n, bool distances) {
    distance = distances;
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
        const int symbol = symbols[index];
        const uint32_t entry = static_cast<uint32_t>(symbol) << 16 |
                               static_cast<uint32_t>(len + extraBits(symbol, distances)) << 4 |
                               static_cast<uint32_t>(len);
        for (uint32_t fill = reversed; fill < (1u << kTableBits); fill += 1u << len) {
          table[fill] = entry;
        }
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol with its extra bits skipped, or -1 when the bits form no code. The reader
  // must hold at least 28 bits.
  int decode(BitReader& in) const {
    const uint32_t entry = table[in.peek(kTableBits)];
    if (entry & 15) {
      in.skip(static_cast<int>((entry >> 4) & 63));
      return static_cast<int>(entry >> 16);
    }
    const uint32_t bits = in.peek(kMaxCodeBits);
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      const int n = count[len];
      if (code - n < first) {
        const int symbol = symbols[index + (code - first)];
        in.skip(len + extraBits(symbol, distance));
        return symbol;
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

// Skips the symbols of one Huffman-coded block up to and including its end-of-block code.
bool skipCodedBlock(BitReader& in, const Huffman& literals, const Huffman& distances) {
  for (;;) {
    // 56 bits cover a length with its extra bits (20) and a distance with its own (28).
    in.refill();
    const int symbol = literals.decode(in);
    if (symbol < 256) {
      if (symbol < 0) return false;
      continue;
    }
    if (symbol == 256) return !in.overrun();
    if (symbol > 285) return false;
    const int distance = distances.decode(in);
    if (distance < 0 || distance > 29) return false;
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
  if (!codeLengths.build(lengths, 19, false)) return false;
  std::memset(lengths, 0, sizeof lengths);
  for (int at = 0; at < nlen + ndist;) {
    in.refill();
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
  return literals.build(lengths, nlen, false) && distances.build(lengths + nlen, ndist, true);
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
      const size_t at = static_cast<size_t>((in.position() + 7) / 8);
      if (at + 4 > in.size()) return std::nullopt;
      const uint16_t length = loadLE16(in.byteAt(at));
      if (static_cast<uint16_t>(~loadLE16(in.byteAt(at + 2))) != length) return std::nullopt;
      if (at + 4 + length > in.size()) return std::nullopt;
      in.seek((at + 4 + uint64_t{length}) * 8);
    } else if (type == 1) {
      if (!fixedBuilt) {
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        uint8_t five[30];
        std::memset(five, 5, sizeof five);
        fixedLiterals.build(lengths, 288, false);
        fixedDistances.build(five, 30, true);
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
