#include "codec/deflatejoin.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/byteorder.h"

namespace zoze::codec {
namespace {

constexpr int kMaxCodeBits = 15;
// Table index bits: the literal/length codes and the distance codes up to this long are
// decoded with one lookup; longer ones (rare) bit by bit.
constexpr int kLiteralBits = 11;
constexpr int kDistanceBits = 9;
constexpr size_t kWalkLanes = kWalkedTogether;
static_assert(kWalkLanes == 3, "findFinalBlocks dispatches on 1, 2 or 3 lanes");

// Reads a stream's bits in DEFLATE's order (least significant bit of each byte first) through a
// 64-bit buffer. Bits past the end read as zero; position() then lies beyond the data, which the
// walk checks at each block's end.
struct BitReader {
  explicit BitReader(std::string_view data)
      : start(reinterpret_cast<const uint8_t*>(data.data())),
        next(start),
        end(start + data.size()) {}
  // Makes at least 56 bits available.
  void refill() {
    if (end - next >= 8) {
      buffer |= loadLE64(next) << count;
      next += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      if (next < end) buffer |= uint64_t{*next} << count;
      ++next;
      count += 8;
    }
  }
  uint32_t peek(unsigned n) const {
    return static_cast<uint32_t>(buffer & ((uint64_t{1} << n) - 1));
  }
  void skip(unsigned n) {
    buffer >>= n;
    count -= n;
  }
  uint32_t take(unsigned n) {
    if (count < n) refill();
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  uint64_t position() const {
    return static_cast<uint64_t>(next - start) * 8 - static_cast<uint64_t>(count);
  }
  // Moves to a bit position inside the data (or just past it).
  void seek(uint64_t bit) {
    next = start + bit / 8;
    buffer = 0;
    count = 0;
    const unsigned rest = static_cast<unsigned>(bit % 8);
    if (rest != 0) {
      refill();
      skip(rest);
    }
  }
  bool overrun() const { return position() > static_cast<uint64_t>(end - start) * 8; }
  size_t size() const { return static_cast<size_t>(end - start); }
  // True while eight bytes can be loaded at once.
  bool roomy() const { return end - next >= 8; }

  const uint8_t* start;
  const uint8_t* next;
  const uint8_t* end;
  uint64_t buffer = 0;
  unsigned count = 0;
};

constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// The extra bits that follow a symbol: of a length (257 to 285) in the literal/length code,
// of a distance in the distance code.
unsigned extraBits(unsigned symbol, bool distance) {
  if (distance) return symbol >= 4 && symbol < 30 ? symbol / 2 - 1 : 0;
  return symbol > 256 && symbol < 286 ? kLengthExtra[symbol - 257] : 0;
}

// A table entry: the bits its symbols take (codes and extra bits) in the low byte, the symbol
// from bit 8, its code's length from bit 20, and what kind of symbol it is in the top bits. A
// distance has no kind bit.
constexpr uint32_t kLiteral = 1u << 31;
constexpr uint32_t kEndOfBlock = 1u << 30;
// The code is longer than the table's index (or no code starts with these bits): decoded bit
// by bit.
constexpr uint32_t kLongCode = 1u << 29;
// A symbol no stream may hold: literal/length 286 and 287, distance 30 and 31.
constexpr uint32_t kForbidden = 1u << 28;
// A length: a distance follows.
constexpr int kMatchBit = 27;
constexpr uint32_t kMatch = 1u << kMatchBit;
// Where the walk's fast loop hands over to the careful one.
constexpr uint32_t kStop = kEndOfBlock | kLongCode | kForbidden;

constexpr unsigned kCodeLengthShift = 20;
unsigned codeLength(uint32_t entry) { return (entry >> kCodeLengthShift) & 15; }

uint32_t entryFor(unsigned symbol, unsigned length, bool distances) {
  uint32_t kind = 0;
  if (distances) {
    kind = symbol >= 30 ? kForbidden : 0;
  } else {
    kind = symbol < 256    ? kLiteral
           : symbol == 256 ? kEndOfBlock
           : symbol > 285  ? kForbidden
                           : kMatch;
  }
  return kind | length << kCodeLengthShift | symbol << 8 | (length + extraBits(symbol, distances));
}

// A canonical Huffman code: a table indexed by the next `Bits` stream bits for the short codes,
// and the counts and sorted symbols for decoding the longer ones bit by bit.
template <int Bits>
struct Huffman {
  static constexpr uint32_t kMask = (1u << Bits) - 1;
  std::array<uint32_t, size_t{1} << Bits> table{};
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
    table.fill(kLongCode);
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= Bits; ++len) {
      for (int i = 0; i < count[len]; ++i, ++code, ++index) {
        // The stream holds a code's bits most significant first, so the table index is the
        // code with its bits reversed.
        uint32_t reversed = 0;
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        const uint32_t entry = entryFor(symbols[index], static_cast<unsigned>(len), distances);
        for (uint32_t fill = reversed; fill < (1u << Bits); fill += 1u << len) table[fill] = entry;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol's entry with its bits (code and extra bits) skipped, or 0 when the bits
  // form no code. The reader must hold at least 28 bits.
  uint32_t decode(BitReader& in) const {
    uint32_t entry = table[in.peek(Bits)];
    if (entry & kLongCode) {
      entry = 0;
      const uint32_t bits = in.peek(kMaxCodeBits);
      int code = 0, first = 0, index = 0;
      for (int len = 1; len <= kMaxCodeBits; ++len) {
        code |= static_cast<int>((bits >> (len - 1)) & 1u);
        const int n = count[len];
        if (code - n < first) {
          entry = entryFor(symbols[index + (code - first)], static_cast<unsigned>(len), distance);
          break;
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
      }
      if (entry == 0) return 0;
    }
    in.skip(entry & 0xff);
    return entry;
  }
};

using DistanceCode = Huffman<kDistanceBits>;

// The literal/length code, with a second table for the walk in which an entry stands for all
// the codes that lie whole in its index bits: a run of literals, perhaps followed by a length
// (its extra bits counted, not read) or by the end of the block. The walk needs no literal's
// value, only how many bits to skip.
struct LiteralCode : Huffman<kLiteralBits> {
  std::array<uint32_t, size_t{1} << kLiteralBits> runs{};

  bool build(const uint8_t* lengths, int n) {
    if (!Huffman::build(lengths, n, false)) return false;
    for (uint32_t i = 0; i <= kMask; ++i) {
      const uint32_t head = table[i];
      if (!(head & kLiteral)) {
        runs[i] = head;
        continue;
      }
      unsigned used = codeLength(head);
      uint32_t entry = kLiteral | used;
      for (;;) {
        const uint32_t next = table[i >> used];
        if ((next & (kLongCode | kForbidden)) || used + codeLength(next) > kLiteralBits) break;
        if (next & kLiteral) {
          used += codeLength(next);
          entry = kLiteral | used;
          continue;
        }
        // A length or the end of the block ends the run.
        entry = (next & (kEndOfBlock | kMatch)) | (used + (next & 0xff));
        break;
      }
      runs[i] = entry;
    }
    return true;
  }
};

struct FixedCodes {
  LiteralCode literals;
  DistanceCode distances;
  FixedCodes() {
    uint8_t lengths[288];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    literals.build(lengths, 288);
    std::memset(lengths, 5, 30);
    distances.build(lengths, 30, true);
  }
};

const FixedCodes& fixedCodes() {
  static const FixedCodes codes;
  return codes;
}

bool readDynamicCodes(BitReader& in, LiteralCode& literals, DistanceCode& distances) {
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  const int nlen = static_cast<int>(in.take(5)) + 257;
  const int ndist = static_cast<int>(in.take(5)) + 1;
  const int ncode = static_cast<int>(in.take(4)) + 4;
  if (nlen > 286 || ndist > 30) return false;
  uint8_t lengths[320] = {};
  for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<uint8_t>(in.take(3));
  Huffman<7> codeLengths;
  if (!codeLengths.build(lengths, 19, false)) return false;
  std::memset(lengths, 0, sizeof lengths);
  for (int at = 0; at < nlen + ndist;) {
    in.refill();
    const uint32_t entry = codeLengths.decode(in);
    if (entry == 0 || in.overrun()) return false;
    const unsigned symbol = (entry >> 8) & 0x1ff;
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
  return literals.build(lengths, nlen) && distances.build(lengths + nlen, ndist, true);
}

// One stream being walked to its final block.
struct Walk {
  enum class State { Coded, Found, Invalid };

  explicit Walk(std::string_view stream) : in(stream) { startBlock(); }
  // Walks another stream from its start.
  void restart(std::string_view stream) {
    in = BitReader(stream);
    state = State::Invalid;
    startBlock();
  }

  BitReader in;
  State state = State::Invalid;
  // The block being walked.
  uint64_t header = 0;
  bool last = false;
  const LiteralCode* literals = nullptr;
  const DistanceCode* distances = nullptr;
  LiteralCode dynamicLiterals;
  DistanceCode dynamicDistances;
  FinalBlock found;

  bool coded() const { return state == State::Coded; }

  // Reads block headers (and skips stored blocks) up to the next Huffman-coded block, or to
  // the end of the final block.
  void startBlock() {
    for (;;) {
      header = in.position();
      last = in.take(1) != 0;
      const uint32_t type = in.take(2);
      if (type == 0) {
        const size_t at = static_cast<size_t>((in.position() + 7) / 8);
        if (at + 4 > in.size()) return fail();
        const uint16_t length = loadLE16(in.start + at);
        if (static_cast<uint16_t>(~loadLE16(in.start + at + 2)) != length) return fail();
        if (at + 4 + length > in.size()) return fail();
        in.seek((at + 4 + uint64_t{length}) * 8);
        if (!endBlock()) return;
        continue;
      }
      if (type == 1) {
        literals = &fixedCodes().literals;
        distances = &fixedCodes().distances;
      } else if (type == 2) {
        if (!readDynamicCodes(in, dynamicLiterals, dynamicDistances)) return fail();
        literals = &dynamicLiterals;
        distances = &dynamicDistances;
      } else {
        return fail();
      }
      if (in.overrun()) return fail();
      state = State::Coded;
      return;
    }
  }
  // At a block's end: true when another block follows.
  bool endBlock() {
    if (in.overrun()) {
      fail();
      return false;
    }
    if (last) {
      found = FinalBlock{header, in.position()};
      state = State::Found;
      return false;
    }
    return true;
  }
  void fail() { state = State::Invalid; }

  // One symbol the careful way (near the data's end, a long code, the end of the block).
  void carefulSymbol() {
    // 56 bits cover a length with its extra bits (20) and a distance with its own (28).
    in.refill();
    const uint32_t entry = literals->decode(in);
    // Past the end the bits read as zeros, which may well be a literal's code.
    if (entry == 0 || (entry & kForbidden) || in.overrun()) return fail();
    if (entry & kLiteral) return;
    if (entry & kEndOfBlock) {
      if (endBlock()) startBlock();
      return;
    }
    const uint32_t distance = distances->decode(in);
    if (distance == 0 || (distance & kForbidden) || in.overrun()) return fail();
  }
};

// A walk's reader in registers for the fast loops, which run while eight bytes at a time can
// be loaded.
struct Lane {
  explicit Lane(const Walk& w)
      : bits(w.in.buffer),
        count(w.in.count),
        next(w.in.next),
        limit(w.in.end - 8),
        lit(w.literals->runs.data()),
        dist(w.distances->table.data()) {}
  void store(Walk& w) const {
    w.in.buffer = bits;
    w.in.count = count;
    w.in.next = next;
  }
  bool roomy() const { return next <= limit; }
  // Makes at least 56 bits available; the lane must be roomy.
  void refill() {
    bits |= loadLE64(next) << count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  void consume(uint32_t entry) {
    bits >>= entry & 63;
    count -= entry & 63;
  }

  // Takes a run of literals, or one with the match after it, without a branch on which: the
  // distance's entry is masked out when no length came. False, with nothing taken, before a
  // symbol the careful way must take. The lane must be roomy and hold at least the table's
  // index bits; it then still does. The first lookup uses the bits from before the refill, so
  // that it need not wait for it.
  bool step() {
    const uint32_t entry = lit[bits & LiteralCode::kMask];
    refill();
    const uint64_t after = bits >> (entry & 63);
    const uint32_t distance =
        dist[after & DistanceCode::kMask] & (0u - ((entry >> kMatchBit) & 1u));
    if ((entry | distance) & kStop) return false;
    bits = after >> (distance & 63);
    count -= (entry & 63) + (distance & 63);
    return true;
  }

  uint64_t bits;
  unsigned count;
  const uint8_t* next;
  const uint8_t* limit;
  const uint32_t* lit;
  const uint32_t* dist;
};

// One stream's fast loop, with branches: a run of literals takes one lookup, a match two.
// Returns before a symbol the careful way must take.
void runAlone(Lane& lane) {
  while (lane.roomy()) {
    lane.refill();
    uint32_t entry = lane.lit[lane.bits & LiteralCode::kMask];
    if (entry & kLiteral) {
      // Two runs of literals (22 bits at most) per refill, or one and a match (44 bits).
      lane.consume(entry);
      entry = lane.lit[lane.bits & LiteralCode::kMask];
      if (entry & kLiteral) {
        lane.consume(entry);
        continue;
      }
    }
    if (entry & kStop) return;
    const uint32_t distance = lane.dist[(lane.bits >> (entry & 63)) & DistanceCode::kMask];
    if (distance & kStop) return;
    lane.consume(entry);
    lane.consume(distance);
  }
}

// Walks one stream to its end (or its first fault).
void walkAlone(Walk& w) {
  while (w.coded()) {
    if (w.in.roomy()) {
      Lane lane(w);
      runAlone(lane);
      lane.store(w);
    }
    w.carefulSymbol();
  }
}

// Walks N streams at once: each symbol's lookup waits for the one before it, so independent
// streams side by side keep the processor busy where one leaves it waiting. A lane whose walk
// is done takes the next stream from `refill` (false when none is left); when none is left, the
// rest go on with one lane fewer.
template <size_t N, class Refill>
void walkTogether(std::array<Walk*, N> walks, Refill& refill) {
  if constexpr (N == 1) {
    do {
      walkAlone(*walks[0]);
    } while (refill(*walks[0]));
  } else {
    for (;;) {
      bool coded = true, roomy = true;
      for (Walk* w : walks) {
        while (!w->coded() && refill(*w)) {
        }
        coded = coded && w->coded();
        roomy = roomy && w->in.roomy();
      }
      if (!coded) break;
      if (!roomy) {
        for (Walk* w : walks) {
          if (!w->in.roomy()) w->carefulSymbol();
        }
        continue;
      }
      std::array<Lane, N> lanes = [&]<size_t... I>(std::index_sequence<I...>) {
        return std::array<Lane, N>{Lane(*walks[I])...};
      }
      (std::make_index_sequence<N>());
      for (Lane& lane : lanes) lane.refill();
      std::array<bool, N> going;
      going.fill(true);
      for (;;) {
        bool room = true;
        for (const Lane& lane : lanes) room = room && lane.roomy();
        if (!room) break;
        bool all = true;
        for (size_t i = 0; i < N; ++i) {
          going[i] = lanes[i].step();
          all = all && going[i];
        }
        if (!all) break;
      }
      for (size_t i = 0; i < N; ++i) {
        lanes[i].store(*walks[i]);
        if (!going[i]) walks[i]->carefulSymbol();
      }
    }
    // The others go on without one that is done.
    std::array<Walk*, N - 1> rest{};
    size_t kept = 0, done = N;
    for (size_t i = 0; i < N; ++i) {
      if (walks[i]->coded() || done != N) {
        if (kept < N - 1) rest[kept++] = walks[i];
      } else {
        done = i;
      }
    }
    walkTogether<N - 1>(rest, refill);
  }
}

std::optional<FinalBlock> result(const Walk& w) {
  if (w.state != Walk::State::Found) return std::nullopt;
  return w.found;
}

// Clears the final-block flag of the stream in `buffer` from `start` whose final block is
// `final`, zeroes its padding and appends an empty stored block.
bool join(ByteBuffer& buffer, size_t start, const FinalBlock& final) {
  const size_t used = static_cast<size_t>((final.endBit + 7) / 8);
  const unsigned tail = static_cast<unsigned>(final.endBit % 8);
  // The empty stored block: three header bits (not final, type 0) where the stream ends, then
  // padding to the byte boundary, then LEN 0 and NLEN ffff.
  const size_t extra = (tail == 0 || tail > 5 ? 1 : 0) + 4;
  if (!buffer.resize(start + used + extra)) return false;
  auto* bytes = reinterpret_cast<uint8_t*>(buffer.data() + start);
  bytes[final.headerBit / 8] &= static_cast<uint8_t>(~(1u << (final.headerBit % 8)));
  if (tail != 0) bytes[used - 1] &= static_cast<uint8_t>((1u << tail) - 1);
  size_t at = used;
  if (extra == 5) bytes[at++] = 0;
  bytes[at++] = 0;
  bytes[at++] = 0;
  bytes[at++] = 0xff;
  bytes[at++] = 0xff;
  return true;
}

}  // namespace

std::optional<FinalBlock> findFinalBlock(std::string_view stream) {
  Walk walk(stream);
  walkAlone(walk);
  return result(walk);
}

void findFinalBlocks(std::span<const std::string_view> streams,
                     std::span<std::optional<FinalBlock>> found) {
  constexpr size_t kNone = SIZE_MAX;
  std::array<std::optional<Walk>, kWalkLanes> slots;
  // The stream each lane walks, kNone once its result is taken and none is left.
  std::array<size_t, kWalkLanes> walking{};
  size_t next = 0;
  std::array<Walk*, kWalkLanes> lanes{};
  for (size_t i = 0; i < kWalkLanes && next < streams.size(); ++i, ++next) {
    walking[i] = next;
    lanes[i] = &slots[i].emplace(streams[next]);
  }
  auto refill = [&](Walk& w) {
    size_t lane = 0;
    while (&*slots[lane] != &w) ++lane;
    if (walking[lane] != kNone) found[walking[lane]] = result(w);
    walking[lane] = kNone;
    if (next == streams.size()) return false;
    walking[lane] = next;
    w.restart(streams[next++]);
    return true;
  };
  switch (std::min(streams.size(), kWalkLanes)) {
    case 0:
      break;
    case 1:
      walkTogether<1>(std::array<Walk*, 1>{lanes[0]}, refill);
      break;
    case 2:
      walkTogether<2>(std::array<Walk*, 2>{lanes[0], lanes[1]}, refill);
      break;
    default:
      walkTogether<3>(lanes, refill);
      break;
  }
}

bool makeJoinable(ByteBuffer& buffer, size_t start) {
  auto final = findFinalBlock(buffer.view().substr(start));
  return final && join(buffer, start, *final);
}

bool makeJoinable(std::span<ByteBuffer* const> buffers) {
  std::vector<std::string_view> streams;
  for (const ByteBuffer* b : buffers) streams.push_back(b->view());
  std::vector<std::optional<FinalBlock>> found(buffers.size());
  findFinalBlocks(streams, found);
  // Nothing changes unless every one can be joined: the room is made first.
  for (size_t i = 0; i < buffers.size(); ++i) {
    const size_t size = buffers[i]->size();
    if (!found[i] || !buffers[i]->resize(size + 5)) return false;
    buffers[i]->resize(size);
  }
  for (size_t i = 0; i < buffers.size(); ++i) join(*buffers[i], 0, *found[i]);
  return true;
}

}  // namespace zoze::codec
