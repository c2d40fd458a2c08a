#include "s2/s2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/byteorder.h"

namespace zoze {

namespace {

constexpr std::uint8_t kTagLiteral = 0;
constexpr std::uint8_t kTagCopy1 = 1;
constexpr std::uint8_t kTagCopy2 = 2;
constexpr std::uint8_t kTagCopy4 = 3;

// Inputs shorter than this are stored as one literal: no copy can pay for itself.
constexpr std::size_t kMinNonLiteralBlockSize = 32;
// The match finder stops this many bytes before the end so that its 8-byte loads stay inside.
constexpr std::size_t kInputMargin = 8;

// Multi-byte values in the format are little-endian (loadLE32, loadLE64, loadLE); reading them in
// that order on every host keeps hashes, match lengths found by counting trailing zero bits, and
// decoded numbers the same.
// Moves of fixed size whose byte order does not matter.
inline void copy8(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 8); }
inline void copy16(std::uint8_t* to, const std::uint8_t* from) { std::memcpy(to, from, 16); }

std::size_t putUvarint(std::uint8_t* dst, std::uint64_t v) {
  std::size_t i = 0;
  while (v >= 0x80) {
    dst[i++] = static_cast<std::uint8_t>(v) | 0x80;
    v >>= 7;
  }
  dst[i++] = static_cast<std::uint8_t>(v);
  return i;
}

std::size_t uvarintLen(std::uint64_t v) {
  std::size_t n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Bytes of the tag and length fields of a literal of n bytes.
std::size_t literalHeaderLen(std::size_t n) {
  if (n == 0) return 0;
  if (n <= 60) return 1;
  if (n <= 0x100) return 2;
  if (n <= 0x10000) return 3;
  if (n <= 0x1000000) return 4;
  return 5;
}

// ---- Encoder -----------------------------------------------------------------------------------

std::size_t emitLiteral(std::uint8_t* dst, const std::uint8_t* lit, std::size_t n) {
  if (n == 0) return 0;
  const std::uint32_t v = static_cast<std::uint32_t>(n - 1);
  std::size_t i;
  if (v < 60) {
    dst[0] = static_cast<std::uint8_t>(v << 2 | kTagLiteral);
    i = 1;
  } else if (v < (1u << 8)) {
    dst[0] = 60 << 2 | kTagLiteral;
    dst[1] = static_cast<std::uint8_t>(v);
    i = 2;
  } else if (v < (1u << 16)) {
    dst[0] = 61 << 2 | kTagLiteral;
    dst[1] = static_cast<std::uint8_t>(v);
    dst[2] = static_cast<std::uint8_t>(v >> 8);
    i = 3;
  } else if (v < (1u << 24)) {
    dst[0] = 62 << 2 | kTagLiteral;
    dst[1] = static_cast<std::uint8_t>(v);
    dst[2] = static_cast<std::uint8_t>(v >> 8);
    dst[3] = static_cast<std::uint8_t>(v >> 16);
    i = 4;
  } else {
    dst[0] = 63 << 2 | kTagLiteral;
    dst[1] = static_cast<std::uint8_t>(v);
    dst[2] = static_cast<std::uint8_t>(v >> 8);
    dst[3] = static_cast<std::uint8_t>(v >> 16);
    dst[4] = static_cast<std::uint8_t>(v >> 24);
    i = 5;
  }
  std::memcpy(dst + i, lit, n);
  return i + n;
}

// A copy from the previous offset (length at least 4). The offset itself is only needed for the
// one case where a short plain copy is as small as a repeat and saves the decoder a lookup.
std::size_t emitRepeat(std::uint8_t* dst, std::size_t offset, std::size_t length) {
  std::size_t written = 0;
  for (;;) {
    std::size_t n = length - 4;
    if (n <= 4) {
      dst[0] = static_cast<std::uint8_t>(n << 2 | kTagCopy1);
      dst[1] = 0;
      return written + 2;
    }
    if (n < 8 && offset < 2048) {
      dst[0] = static_cast<std::uint8_t>((offset >> 8) << 5 | n << 2 | kTagCopy1);
      dst[1] = static_cast<std::uint8_t>(offset);
      return written + 2;
    }
    if (n < (1u << 8) + 4) {
      n -= 4;
      dst[0] = 5 << 2 | kTagCopy1;
      dst[1] = 0;
      dst[2] = static_cast<std::uint8_t>(n);
      return written + 3;
    }
    if (n < (1u << 16) + (1u << 8)) {
      n -= 1u << 8;
      dst[0] = 6 << 2 | kTagCopy1;
      dst[1] = 0;
      dst[2] = static_cast<std::uint8_t>(n);
      dst[3] = static_cast<std::uint8_t>(n >> 8);
      return written + 4;
    }
    // Code 7 carries up to 2^24 - 1 on top of 65540; longer runs continue with another repeat,
    // always leaving at least 4 bytes for it.
    constexpr std::size_t kMaxRepeat = (1u << 24) - 1;
    n -= 1u << 16;
    std::size_t left = 0;
    if (n > kMaxRepeat) {
      left = n - kMaxRepeat + 4;
      n = kMaxRepeat - 4;
    }
    dst[0] = 7 << 2 | kTagCopy1;
    dst[1] = 0;
    dst[2] = static_cast<std::uint8_t>(n);
    dst[3] = static_cast<std::uint8_t>(n >> 8);
    dst[4] = static_cast<std::uint8_t>(n >> 16);
    written += 5;
    if (left == 0) return written;
    dst += 5;
    length = left;
  }
}

std::size_t emitCopy4(std::uint8_t* dst, std::size_t offset, std::size_t length) {
  dst[0] = static_cast<std::uint8_t>((length - 1) << 2 | kTagCopy4);
  dst[1] = static_cast<std::uint8_t>(offset);
  dst[2] = static_cast<std::uint8_t>(offset >> 8);
  dst[3] = static_cast<std::uint8_t>(offset >> 16);
  dst[4] = static_cast<std::uint8_t>(offset >> 24);
  return 5;
}

std::size_t emitCopy2(std::uint8_t* dst, std::size_t offset, std::size_t length) {
  dst[0] = static_cast<std::uint8_t>((length - 1) << 2 | kTagCopy2);
  dst[1] = static_cast<std::uint8_t>(offset);
  dst[2] = static_cast<std::uint8_t>(offset >> 8);
  return 3;
}

std::size_t emitCopy1(std::uint8_t* dst, std::size_t offset, std::size_t length) {
  dst[0] = static_cast<std::uint8_t>((offset >> 8) << 5 | (length - 4) << 2 | kTagCopy1);
  dst[1] = static_cast<std::uint8_t>(offset);
  return 2;
}

// A copy of length >= 4 at offset >= 1. S2 sends the part of a long match beyond the first
// element as a repeat, which costs 2 to 5 bytes whatever the length.
[[gnu::always_inline]] inline std::size_t emitCopyS2(std::uint8_t* dst, std::size_t offset,
                                                     std::size_t length) {
  if (offset >= 65536) {
    if (length > 64) {
      emitCopy4(dst, offset, 64);
      length -= 64;
      if (length >= 4) return 5 + emitRepeat(dst + 5, offset, length);
      return 5 + emitCopy4(dst + 5, offset, length);
    }
    return emitCopy4(dst, offset, length);
  }
  if (length > 64) {
    std::size_t i;
    if (offset < 2048) {
      i = emitCopy1(dst, offset, 8);
      length -= 8;
    } else {
      i = emitCopy2(dst, offset, 60);
      length -= 60;
    }
    return i + emitRepeat(dst + i, offset, length);
  }
  if (length >= 12 || offset >= 2048) return emitCopy2(dst, offset, length);
  return emitCopy1(dst, offset, length);
}

// The same copy in plain Snappy elements: long matches become chains of copies.
[[gnu::always_inline]] inline std::size_t emitCopySnappy(std::uint8_t* dst, std::size_t offset,
                                                         std::size_t length) {
  std::size_t i = 0;
  if (offset >= 65536) {
    while (length > 64) {
      i += emitCopy4(dst + i, offset, 64);
      length -= 64;
    }
    if (length > 0) i += emitCopy4(dst + i, offset, length);
    return i;
  }
  // Chunks of 60 keep at least 5 bytes for the last copy, so that it can use the 2-byte form.
  while (length > 64) {
    i += emitCopy2(dst + i, offset, 60);
    length -= 60;
  }
  if (length >= 12 || offset >= 2048) return i + emitCopy2(dst + i, offset, length);
  return i + emitCopy1(dst + i, offset, length);
}

template <int kBytes, int kBits>
inline std::uint32_t hashBytes(std::uint64_t u) {
  constexpr std::uint64_t kPrime = kBytes == 4   ? 2654435761ULL
                                   : kBytes == 5 ? 889523592379ULL
                                                 : 227718039650203ULL;
  return static_cast<std::uint32_t>(((u << (64 - 8 * kBytes)) * kPrime) >> (64 - kBits));
}

// Encodes src (at least kMinNonLiteralBlockSize bytes) into dst without the preamble and returns
// the bytes written, or 0 when the result would not be clearly smaller than the input (the caller
// then stores one literal). The match finder is a single-entry hash table of positions, probed at
// three neighbouring positions per step, with the step growing while no match turns up so that
// incompressible data is skipped quickly; before every probe it checks whether the data continues
// at the offset of the previous match, which S2 can send as a cheap repeat. dst must hold
// s2MaxEncodedLen(n) + 16 bytes: the bail-out checks keep the running size below that.
template <bool kSnappy, int kTableBits, int kSkipLog, int kHashLen>
std::size_t encodeBlock(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  std::array<std::uint32_t, std::size_t{1} << kTableBits> table{};
  const auto hash = [](std::uint64_t u) { return hashBytes<kHashLen, kTableBits>(u); };
  const auto emitCopy = [](std::uint8_t* d, std::size_t offset, std::size_t length) {
    return kSnappy ? emitCopySnappy(d, offset, length) : emitCopyS2(d, offset, length);
  };

  // Literals of up to 16 bytes, the most common ones, move as one 16-byte block where the input
  // has that many bytes left; dst always has room for it.
  const auto literal = [&](std::uint8_t* d, std::size_t from, std::size_t to) -> std::size_t {
    const std::size_t len = to - from;
    if (len - 1 < 16 && from + 16 <= n) {
      d[0] = static_cast<std::uint8_t>((len - 1) << 2 | kTagLiteral);
      copy16(d + 1, src + from);
      return len + 1;
    }
    return emitLiteral(d, src + from, len);
  };

  const std::size_t sLimit = n - kInputMargin;
  const std::size_t dstLimit = n - (n >> 5) - 5;
  std::size_t d = 0;
  std::size_t nextEmit = 0;
  std::size_t s = 1;
  std::uint64_t cv = loadLE64(src + s);
  // The offset of the last copy; 1 before any copy, which finds runs of one byte, but it is sent
  // as a plain copy then because the decoder has no previous offset yet.
  std::size_t repeat = 1;

  for (;;) {
    std::size_t candidate = 0;
    for (;;) {
      const std::size_t nextS = s + ((s - nextEmit) >> kSkipLog) + 4;
      if (nextS > sLimit) goto emitRemainder;
      const std::uint32_t hash0 = hash(cv);
      const std::uint32_t hash1 = hash(cv >> 8);
      candidate = table[hash0];
      const std::size_t candidate2 = table[hash1];
      table[hash0] = static_cast<std::uint32_t>(s);
      table[hash1] = static_cast<std::uint32_t>(s + 1);
      const std::uint32_t hash2 = hash(cv >> 16);

      // Does the data at s + 1 continue at the previous offset?
      if (static_cast<std::uint32_t>(cv >> 8) == loadLE32(src + s - repeat + 1)) {
        std::size_t base = s + 1;
        std::size_t i = base - repeat;
        while (base > nextEmit && i > 0 && src[i - 1] == src[base - 1]) {
          --i;
          --base;
        }
        if (d + (base - nextEmit) > dstLimit) return 0;
        d += literal(dst + d, nextEmit, base);

        std::size_t cand = s - repeat + 5;
        s += 5;
        while (s <= sLimit) {
          const std::uint64_t diff = loadLE64(src + s) ^ loadLE64(src + cand);
          if (diff != 0) {
            s += static_cast<std::size_t>(std::countr_zero(diff) >> 3);
            break;
          }
          s += 8;
          cand += 8;
        }
        if (kSnappy || nextEmit == 0) {
          d += emitCopy(dst + d, repeat, s - base);
        } else {
          d += emitRepeat(dst + d, repeat, s - base);
        }
        nextEmit = s;
        if (s >= sLimit) goto emitRemainder;
        if (d > dstLimit) return 0;
        cv = loadLE64(src + s);
        continue;
      }

      if (static_cast<std::uint32_t>(cv) == loadLE32(src + candidate)) break;
      candidate = table[hash2];
      if (static_cast<std::uint32_t>(cv >> 8) == loadLE32(src + candidate2)) {
        table[hash2] = static_cast<std::uint32_t>(s + 2);
        candidate = candidate2;
        ++s;
        break;
      }
      table[hash2] = static_cast<std::uint32_t>(s + 2);
      if (static_cast<std::uint32_t>(cv >> 16) == loadLE32(src + candidate)) {
        s += 2;
        break;
      }
      cv = loadLE64(src + nextS);
      s = nextS;
    }

    // Four bytes match at s; take in equal bytes before it too.
    while (candidate > 0 && s > nextEmit && src[candidate - 1] == src[s - 1]) {
      --candidate;
      --s;
    }
    if (d + (s - nextEmit) > dstLimit) return 0;
    d += literal(dst + d, nextEmit, s);

    // Emit the match, then as long as the next position matches again right away, emit that
    // one too without a literal in between.
    for (;;) {
      const std::size_t base = s;
      repeat = base - candidate;
      s += 4;
      candidate += 4;
      while (s <= n - 8) {
        const std::uint64_t diff = loadLE64(src + s) ^ loadLE64(src + candidate);
        if (diff != 0) {
          s += static_cast<std::size_t>(std::countr_zero(diff) >> 3);
          break;
        }
        s += 8;
        candidate += 8;
      }
      d += emitCopy(dst + d, repeat, s - base);
      nextEmit = s;
      if (s >= sLimit) goto emitRemainder;
      if (d > dstLimit) return 0;

      const std::uint64_t x = loadLE64(src + s - 2);
      const std::uint32_t m2Hash = hash(x);
      const std::uint32_t currHash = hash(x >> 16);
      candidate = table[currHash];
      table[m2Hash] = static_cast<std::uint32_t>(s - 2);
      table[currHash] = static_cast<std::uint32_t>(s);
      if (static_cast<std::uint32_t>(x >> 16) != loadLE32(src + candidate)) {
        cv = loadLE64(src + s + 1);
        ++s;
        break;
      }
    }
  }

emitRemainder:
  if (nextEmit < n) {
    if (d + (n - nextEmit) > dstLimit) return 0;
    d += emitLiteral(dst + d, src + nextEmit, n - nextEmit);
  }
  return d;
}

// Small inputs get smaller tables: clearing a large table would cost more than the search.
template <bool kSnappy>
std::size_t encodeBlockSized(std::uint8_t* dst, const std::uint8_t* src, std::size_t n) {
  if (n >= (16u << 10)) return encodeBlock<kSnappy, 14, 6, 6>(dst, src, n);
  if (n >= (4u << 10)) return encodeBlock<kSnappy, 12, 5, 5>(dst, src, n);
  if (n >= 512) return encodeBlock<kSnappy, 10, 5, 4>(dst, src, n);
  return encodeBlock<kSnappy, 8, 4, 4>(dst, src, n);
}

template <bool kSnappy>
std::size_t encodeInto(std::string_view input, std::uint8_t* dst) {
  const std::size_t n = input.size();
  const auto* src = reinterpret_cast<const std::uint8_t*>(input.data());
  std::size_t d = putUvarint(dst, n);
  std::size_t body = 0;
  if (n >= kMinNonLiteralBlockSize) body = encodeBlockSized<kSnappy>(dst + d, src, n);
  if (body == 0) body = emitLiteral(dst + d, src, n);
  return d + body;
}

template <bool kSnappy>
std::string encode(std::string_view input) {
  const std::size_t room = s2EncodeBufferSize(input.size());
  if (room == 0) return {};
  // The work buffer is left uninitialised (a string would be zero-filled first, touching every
  // page of the worst case) and the result is copied out at its real size.
  const std::unique_ptr<std::uint8_t[]> work(new (std::nothrow) std::uint8_t[room]);
  if (!work) return {};
  const std::size_t size = encodeInto<kSnappy>(input, work.get());
  try {
    return std::string(reinterpret_cast<const char*>(work.get()), size);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

std::size_t s2EncodeBufferSize(std::size_t inputSize) {
  const std::size_t bound = s2MaxEncodedLen(inputSize);
  // The slack is for the encoder, which may run a few bytes past the bound before it gives up.
  if (bound == 0 || bound > SIZE_MAX - 16) return 0;
  return bound + 16;
}

std::size_t s2EncodeInto(std::string_view input, char* dst) {
  if (s2EncodeBufferSize(input.size()) == 0) return 0;
  return encodeInto<false>(input, reinterpret_cast<std::uint8_t*>(dst));
}

namespace {

// ---- Decoder -----------------------------------------------------------------------------------

// What sets the two decoders apart: their error texts, and whether repeats are refused.
struct Dialect {
  const char* corrupt;
  const char* tooLarge;
  bool snappyOnly;
};
constexpr Dialect kS2Dialect{"s2: corrupt input", "s2: decoded block is too large", false};
constexpr Dialect kSnappyDialect{"snappy: corrupt input", "snappy: decoded block is too large",
                                 true};

// The most output that n bytes of elements can describe. In S2 the densest element is a repeat
// with length code 7: 5 bytes for up to 65540 + 2^24 - 1 bytes; a leftover of 2, 3 or 4 bytes is
// at best a 1-byte-offset copy (11 bytes), a repeat with code 5 (263) or with code 6 (65795).
// Without repeats it is a 2-byte-offset copy: 3 bytes for 64, a leftover of 2 bytes giving 11.
std::uint64_t maxDecodedFrom(std::uint64_t n, bool snappyOnly) {
  if (snappyOnly) {
    constexpr std::uint64_t kRest[3] = {0, 0, 11};
    return n / 3 * 64 + kRest[n % 3];
  }
  constexpr std::uint64_t kPerFive = 65540 + (1u << 24) - 1;
  constexpr std::uint64_t kRest[5] = {0, 0, 11, 263, 65795};
  return n / 5 * kPerFive + kRest[n % 5];
}

struct Preamble {
  std::size_t length = 0;
  std::size_t headerLen = 0;
  const char* error = nullptr;
};

Preamble readPreamble(std::string_view block, const Dialect& dialect) {
  // Like a Go uvarint: at most 10 bytes, the value has to fit 64 bits; the block format then
  // limits it to 32 bits.
  std::uint64_t v = 0;
  std::size_t i = 0;
  for (unsigned shift = 0;; shift += 7) {
    if (i == block.size() || i == 10) return {0, 0, dialect.corrupt};
    const auto b = static_cast<std::uint8_t>(block[i++]);
    if (i == 10 && b > 1) return {0, 0, dialect.corrupt};
    v |= std::uint64_t{b & 0x7fu} << shift;
    if (b < 0x80) break;
  }
  if (v > kS2MaxBlockInput) return {0, 0, dialect.corrupt};
  if (v > maxDecodedFrom(block.size() - i, dialect.snappyOnly)) return {0, 0, dialect.corrupt};
  // What a std::string on this machine can hold; 32-bit targets stop at 2^31 - 1.
  constexpr std::uint64_t kMaxHeld =
      sizeof(std::size_t) < 8 ? std::uint64_t{0x7fffffff} : kS2MaxBlockInput;
  if (v > kMaxHeld) return {0, 0, dialect.tooLarge};
  return {static_cast<std::size_t>(v), i, nullptr};
}

// Appends a copy of length bytes from offset bytes back. The caller has checked that the source
// starts inside the output and the copy ends inside it.
inline std::uint8_t* copyMatch(std::uint8_t* op, std::uint8_t* opEnd, std::size_t offset,
                               std::size_t length) {
  const std::uint8_t* from = op - offset;
  std::uint8_t* const end = op + length;
  if (static_cast<std::size_t>(opEnd - op) >= length + 15) {
    // Room to write up to 15 bytes past the end, which later elements overwrite: copy in whole
    // chunks no larger than the offset, so that each chunk reads only bytes already written.
    if (offset >= 16) {
      do {
        copy16(op, from);
        op += 16;
        from += 16;
      } while (op < end);
      return end;
    }
    if (offset < 8) {
      // Widen the distance: each 8-byte move repeats the pattern once more, so after at most
      // three moves source and destination are 8 or more bytes apart.
      while (op - from < 8) {
        const std::uint64_t v = [&] {
          std::uint64_t t;
          std::memcpy(&t, from, 8);
          return t;
        }();
        std::memcpy(op, &v, 8);
        op += op - from;
      }
    }
    while (op < end) {
      copy8(op, from);
      op += 8;
      from += 8;
    }
    return end;
  }
  // Near the end of the output: exact copies only.
  if (offset >= length) {
    std::memcpy(op, from, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) op[i] = from[i];
  }
  return end;
}

enum class Step { kDone, kCorrupt, kNeedRoom };

// Where decoding stands between calls of decodeElements: the next element, the output written
// so far and the last copy offset (for repeats).
struct DecodeState {
  const std::uint8_t* ip;
  std::size_t written = 0;
  std::size_t lastOffset = 0;
  // With kNeedRoom: the output size that the next element needs.
  std::size_t needed = 0;
};

// Decodes elements from st.ip up to ipEnd into base, which holds capacity bytes of the declared
// output length. Returns kDone when the input is used up, kCorrupt for any malformed element or
// one that would overrun the declared length, and kNeedRoom (with st at the start of the
// element that did not fit) when the buffer must grow before decoding can go on.
template <bool kSnappy>
Step decodeElements(DecodeState& st, const std::uint8_t* ipEnd, std::uint8_t* base,
                    std::size_t capacity, std::size_t declared) {
  const std::uint8_t* ip = st.ip;
  std::uint8_t* op = base + st.written;
  std::uint8_t* const opEnd = base + capacity;
  std::size_t lastOffset = st.lastOffset;

  // An element of length bytes does not fit the buffer: either it overruns the declared length
  // or the buffer has to grow first.
  const auto noRoom = [&](const std::uint8_t* elementStart, std::size_t length) {
    const std::size_t written = static_cast<std::size_t>(op - base);
    if (length > declared - written) return Step::kCorrupt;
    st = {elementStart, written, lastOffset, written + length};
    return Step::kNeedRoom;
  };

  // Moves up to 64 bytes in 16-byte chunks; the caller guarantees 64 readable and writable
  // bytes, and for an overlapping copy a distance of at least 16.
  const auto copyShort = [](std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
    copy16(to, from);
    if (length > 16) {
      copy16(to + 16, from + 16);
      if (length > 32) {
        copy16(to + 32, from + 32);
        copy16(to + 48, from + 48);
      }
    }
  };

  // Fast loop: while this much input and output remains, every element header can be read and
  // short literals and copies moved in whole chunks without bounds checks of their own. Copies
  // are still checked against the start of the output and the end of the buffer. The buffer
  // never extends past the declared length.
  while (ipEnd - ip >= 66 && opEnd - op >= 64) {
    const std::uint8_t* const elementStart = ip;
    const std::uint8_t tag = *ip;
    std::size_t offset;
    std::size_t length;
    switch (tag & 3) {
      case kTagLiteral:
        if (tag < (60 << 2)) {
          length = static_cast<std::size_t>(tag >> 2) + 1;
          copyShort(op, ip + 1, length);
          op += length;
          ip += 1 + length;
          continue;
        } else {
          const unsigned extra = static_cast<unsigned>(tag >> 2) - 59;
          length = std::size_t{loadLE(ip + 1, extra)} + 1;
          ip += 1 + extra;
          if (length > static_cast<std::size_t>(ipEnd - ip)) return Step::kCorrupt;
          if (length > static_cast<std::size_t>(opEnd - op)) return noRoom(elementStart, length);
          std::memcpy(op, ip, length);
          op += length;
          ip += length;
          continue;
        }
      case kTagCopy1:
        offset = std::size_t{tag & 0xe0u} << 3 | ip[1];
        length = (tag >> 2) & 7;
        ip += 2;
        if (!kSnappy && offset == 0) {
          switch (length) {
            case 5:
              length = std::size_t{ip[0]} + 8;
              ip += 1;
              break;
            case 6:
              length = std::size_t{loadLE(ip, 2)} + 260;
              ip += 2;
              break;
            case 7:
              length = std::size_t{loadLE(ip, 3)} + 65540;
              ip += 3;
              break;
            default:
              length += 4;
          }
          offset = lastOffset;
        } else {
          length += 4;
        }
        break;
      case kTagCopy2:
        offset = loadLE(ip + 1, 2);
        length = static_cast<std::size_t>(tag >> 2) + 1;
        ip += 3;
        break;
      default:
        offset = loadLE(ip + 1, 4);
        length = static_cast<std::size_t>(tag >> 2) + 1;
        ip += 5;
        break;
    }
    if (offset == 0 || offset > static_cast<std::size_t>(op - base)) return Step::kCorrupt;
    if (length > static_cast<std::size_t>(opEnd - op)) return noRoom(elementStart, length);
    lastOffset = offset;
    if (length <= 64 && offset >= 16) {
      copyShort(op, op - offset, length);
      op += length;
    } else {
      op = copyMatch(op, opEnd, offset, length);
    }
  }

  // The last elements, with every read checked.
  while (ip < ipEnd) {
    const std::uint8_t* const elementStart = ip;
    const std::uint8_t tag = *ip++;
    if ((tag & 3) == kTagLiteral) {
      std::size_t length = tag >> 2;
      if (length < 60) {
        ++length;
      } else {
        const unsigned extra = static_cast<unsigned>(length) - 59;
        if (static_cast<std::size_t>(ipEnd - ip) < extra) return Step::kCorrupt;
        length = std::size_t{loadLE(ip, extra)} + 1;
        ip += extra;
      }
      if (length > static_cast<std::size_t>(ipEnd - ip)) return Step::kCorrupt;
      if (length > static_cast<std::size_t>(opEnd - op)) return noRoom(elementStart, length);
      std::memcpy(op, ip, length);
      op += length;
      ip += length;
      continue;
    }

    std::size_t offset;
    std::size_t length;
    switch (tag & 3) {
      case kTagCopy1:
        if (ip == ipEnd) return Step::kCorrupt;
        offset = std::size_t{tag & 0xe0u} << 3 | *ip++;
        length = (tag >> 2) & 7;
        if (!kSnappy && offset == 0) {
          // A repeat: the length code may take extra bytes, and the offset is the last one used.
          switch (length) {
            case 5:
              if (ip == ipEnd) return Step::kCorrupt;
              length = std::size_t{*ip} + 8;
              ip += 1;
              break;
            case 6:
              if (ipEnd - ip < 2) return Step::kCorrupt;
              length = std::size_t{loadLE(ip, 2)} + 260;
              ip += 2;
              break;
            case 7:
              if (ipEnd - ip < 3) return Step::kCorrupt;
              length = std::size_t{loadLE(ip, 3)} + 65540;
              ip += 3;
              break;
            default:
              length += 4;
          }
          offset = lastOffset;
        } else {
          length += 4;
        }
        break;
      case kTagCopy2:
        if (ipEnd - ip < 2) return Step::kCorrupt;
        offset = loadLE(ip, 2);
        length = static_cast<std::size_t>(tag >> 2) + 1;
        ip += 2;
        break;
      default:
        if (ipEnd - ip < 4) return Step::kCorrupt;
        offset = loadLE(ip, 4);
        length = static_cast<std::size_t>(tag >> 2) + 1;
        ip += 4;
        break;
    }
    if (offset == 0 || offset > static_cast<std::size_t>(op - base)) return Step::kCorrupt;
    if (length > static_cast<std::size_t>(opEnd - op)) return noRoom(elementStart, length);
    lastOffset = offset;
    op = copyMatch(op, opEnd, offset, length);
  }
  st = {ip, static_cast<std::size_t>(op - base), lastOffset, 0};
  return Step::kDone;
}

// The buffer to start with. The declared length is only an upper bound that the input has not
// yet proven: a block of a few hundred bytes may announce gigabytes. Up to a generous ratio the
// declared length is taken at its word (one allocation, the common case); beyond it the buffer
// starts smaller and doubles as the elements actually produce output, so that memory follows
// the real output rather than the claim.
std::size_t initialCapacity(std::size_t declared, std::size_t blockBytes) {
  constexpr std::size_t kTrustedRatio = 16;
  constexpr std::size_t kMinStart = 1 << 20;
  const std::size_t trusted = blockBytes > (SIZE_MAX - kMinStart) / kTrustedRatio
                                  ? SIZE_MAX
                                  : blockBytes * kTrustedRatio + kMinStart;
  return declared < trusted ? declared : trusted;
}

template <bool kSnappy>
Result<std::string> decode(std::string_view block) {
  const Dialect& dialect = kSnappy ? kSnappyDialect : kS2Dialect;
  const Preamble p = readPreamble(block, dialect);
  if (p.error) return Error(p.error);
  const auto* ipEnd = reinterpret_cast<const std::uint8_t*>(block.data()) + block.size();
  DecodeState st{reinterpret_cast<const std::uint8_t*>(block.data()) + p.headerLen};

  // The trusted part of the output is allocated at once but exposed (and so zero-filled by the
  // string) a slice at a time, right before the decoder writes it: the slice is still in the
  // cache then, where a fill of the whole buffer up front would cost a second pass over memory.
  constexpr std::size_t kSlice = 256 << 10;
  const std::size_t trusted = initialCapacity(p.length, block.size() - p.headerLen);
  std::string out;
  try {
    out.reserve(trusted);
  } catch (const std::bad_alloc&) {
    return Error(dialect.tooLarge);
  }
  std::size_t capacity = std::min(trusted, kSlice);
  for (;;) {
    try {
      out.resize(capacity);
    } catch (const std::bad_alloc&) {
      return Error(dialect.tooLarge);
    }
    auto* const base = reinterpret_cast<std::uint8_t*>(out.data());
    const Step step = decodeElements<kSnappy>(st, ipEnd, base, capacity, p.length);
    if (step == Step::kCorrupt) return Error(dialect.corrupt);
    if (step == Step::kDone) {
      if (st.written != p.length) return Error(dialect.corrupt);
      return out;
    }
    // Within the trusted part the next slice, beyond it twice the size; both stay within the
    // declared length, and so does what the element needs.
    std::size_t grown;
    if (capacity < trusted) {
      grown = std::min(trusted, capacity + kSlice);
    } else {
      grown = capacity > p.length / 2 ? p.length : 2 * capacity;
    }
    capacity = std::max(st.needed, grown);
  }
}

}  // namespace

std::size_t s2MaxEncodedLen(std::size_t inputSize) {
  const std::size_t overhead = uvarintLen(inputSize) + literalHeaderLen(inputSize);
  // On 32-bit targets the sum itself may not fit.
  if (inputSize > kS2MaxBlockInput || inputSize > SIZE_MAX - overhead) return 0;
  return inputSize + overhead;
}

std::string s2Encode(std::string_view input) { return encode<false>(input); }

std::string snappyEncode(std::string_view input) { return encode<true>(input); }

Result<std::size_t> s2DecodedLength(std::string_view block) {
  const Preamble p = readPreamble(block, kS2Dialect);
  if (p.error) return Error(p.error);
  return p.length;
}

Result<std::string> s2Decode(std::string_view block) { return decode<false>(block); }

Result<std::string> snappyDecode(std::string_view block) { return decode<true>(block); }

}  // namespace zoze
