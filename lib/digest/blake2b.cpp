/*
 * Computes BLAKE2b in three steps over one Blake2b state: init sets the chaining words, update
 * absorbs bytes, and final pads the last block and writes the digest. Full 128-byte blocks go
 * through compress straight from the caller's memory, and only a remainder is copied into the
 * state's buffer. Once any byte has been fed, update leaves 1 to 128 bytes there, because the
 * closing block must be compressed with a different flag. Final changes the state, so a new
 * message needs a fresh init.
 */
#include "digest/blake2b.h"

#include <algorithm>
#include <cstring>

#include "base/byteorder.h"

namespace zoze {
namespace {

constexpr uint64_t kIv[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

// Rows 10 and 11 repeat rows 0 and 1, so the round number indexes the table directly, without a
// modulo.
constexpr uint8_t kSigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

inline uint64_t rotr(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// The compression function F of RFC 7693 section 3.2, over `blocks` consecutive blocks, each
// counted in full (`last` marks the final one of the message).
void compress(uint64_t h[8], uint64_t counter[2], const uint8_t* data, size_t blocks,
              uint64_t increment, bool last) {
  for (size_t b = 0; b < blocks; ++b, data += 128) {
    counter[0] += increment;
    // Unsigned addition wraps, so a sum below what was added means a carry into the high word.
    if (counter[0] < increment) ++counter[1];
    uint64_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = loadLE64(data + 8 * i);
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
      v[i] = h[i];
      v[i + 8] = kIv[i];
    }
    v[12] ^= counter[0];
    v[13] ^= counter[1];
    if (last && b + 1 == blocks) v[14] = ~v[14];
    auto g = [&](int a, int bb, int c, int d, uint64_t x, uint64_t y) {
      v[a] = v[a] + v[bb] + x;
      v[d] = rotr(v[d] ^ v[a], 32);
      v[c] = v[c] + v[d];
      v[bb] = rotr(v[bb] ^ v[c], 24);
      v[a] = v[a] + v[bb] + y;
      v[d] = rotr(v[d] ^ v[a], 16);
      v[c] = v[c] + v[d];
      v[bb] = rotr(v[bb] ^ v[c], 63);
    };
    // Unrolled, so that the schedule's indices become constants and the words stay in registers.
#pragma GCC unroll 12
    for (int r = 0; r < 12; ++r) {
      const uint8_t* s = kSigma[r];
      g(0, 4, 8, 12, m[s[0]], m[s[1]]);
      g(1, 5, 9, 13, m[s[2]], m[s[3]]);
      g(2, 6, 10, 14, m[s[4]], m[s[5]]);
      g(3, 7, 11, 15, m[s[6]], m[s[7]]);
      // The first four calls mix the columns of the 4x4 word matrix, these four its diagonals, so
      // each round spreads changes across columns.
      g(0, 5, 10, 15, m[s[8]], m[s[9]]);
      g(1, 6, 11, 12, m[s[10]], m[s[11]]);
      g(2, 7, 8, 13, m[s[12]], m[s[13]]);
      g(3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) h[i] ^= v[i] ^ v[i + 8];
  }
}

}  // namespace

void blake2bInit(Blake2b& state, size_t outputLength) {
  std::memcpy(state.h, kIv, sizeof kIv);
  // Parameter block: digest length, no key, fanout 1, depth 1.
  state.h[0] ^= 0x01010000ULL ^ outputLength;
  state.counter[0] = state.counter[1] = 0;
  state.used = 0;
  state.outputLength = outputLength;
}

void blake2bUpdate(Blake2b& state, std::string_view bytes) {
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t size = bytes.size();
  if (size == 0) return;
  // The last block is held back: only at the end is it known to be the final one.
  if (state.used > 0) {
    // With a full buffer this takes 0 bytes, and the held block is compressed below because more
    // input follows it.
    const size_t take = std::min(size, 128 - state.used);
    std::memcpy(state.block + state.used, data, take);
    state.used += take;
    data += take;
    size -= take;
    if (size == 0) return;
    compress(state.h, state.counter, state.block, 1, 128, false);
    state.used = 0;
  }
  // Size is at least 1 here, so the subtraction cannot wrap. 256 bytes give 1 whole block and 128
  // kept; 300 give 2 and 44.
  const size_t whole = (size - 1) / 128;
  compress(state.h, state.counter, data, whole, 128, false);
  data += whole * 128;
  size -= whole * 128;
  std::memcpy(state.block, data, size);
  state.used = size;
}

void blake2bFinal(Blake2b& state, uint8_t* out) {
  std::memset(state.block + state.used, 0, 128 - state.used);
  // Counts only the message bytes, not the zero padding; an empty message compresses one zero
  // block with counter 0.
  compress(state.h, state.counter, state.block, 1, state.used, true);
  // All eight words are serialised first, since outputLength may end inside a word.
  uint8_t bytes[64];
  for (int i = 0; i < 8; ++i) storeLE64(bytes + 8 * i, state.h[i]);
  std::memcpy(out, bytes, state.outputLength);
}

}  // namespace zoze
