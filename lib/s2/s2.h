#pragma once
// The S2 block codec (unframed: the decoded length as a uvarint, then literal and copy elements)
// and the Snappy block format it extends. The whole block is encoded or decoded in one call; there
// is no framing, no stream identifier and no checksum.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze {

/// The largest input one block can describe: its length must fit the 32-bit preamble.
inline constexpr std::size_t kS2MaxBlockInput = 0xffffffff;

/// The largest block that s2Encode or snappyEncode can return for an input of inputSize bytes
/// (the input stored as one literal: at most inputSize + 10); 0 when inputSize exceeds
/// kS2MaxBlockInput or the bound does not fit a size_t.
std::size_t s2MaxEncodedLen(std::size_t inputSize);

/// The room s2EncodeInto needs for an input of inputSize bytes: the largest block plus the few
/// bytes the encoder may write past it before it stores the input as one literal; 0 when
/// inputSize exceeds kS2MaxBlockInput.
std::size_t s2EncodeBufferSize(std::size_t inputSize);

/// Encodes input as one S2 block into dst, which holds s2EncodeBufferSize(input.size()) bytes,
/// and returns the block's size; 0 (never a valid block) when input exceeds kS2MaxBlockInput.
/// Pages of dst beyond the block are not written, so an untouched buffer costs no memory there.
std::size_t s2EncodeInto(std::string_view input, char* dst);

/// Encodes input as one S2 block, using S2's repeat-offset copies where they help; the result is
/// readable by s2Decode but in general not by Snappy decoders. Returns the empty text (never a
/// valid block) only when input is longer than kS2MaxBlockInput or memory runs out.
std::string s2Encode(std::string_view input);

/// Encodes input as one Snappy-compatible block (no repeat offsets), readable by any Snappy
/// decoder and by s2Decode. Returns the empty text only when input is longer than
/// kS2MaxBlockInput or memory runs out.
std::string snappyEncode(std::string_view input);

/// Reads the decoded length from the block's preamble. Fails with "s2: corrupt input" when the
/// preamble is cut short, overflows 32 bits, or announces more bytes than the rest of the block
/// could possibly expand to; with "s2: decoded block is too large" when the length cannot be held
/// in memory on this machine (above 2^31 - 1 on 32-bit targets; s2Decode also when the
/// allocation fails).
Result<std::size_t> s2DecodedLength(std::string_view block);

/// Decodes one S2 block, or one Snappy block (every Snappy block is a valid S2 block). Fails with
/// the errors of s2DecodedLength, and with "s2: corrupt input" for a truncated element, a copy
/// reaching before the start of the output or past its announced end, a repeat without an earlier
/// copy, trailing elements beyond the announced length, or too few bytes at the end. Never reads
/// or writes outside the given buffers. Memory follows the output actually produced: a short
/// block that announces far more than it plausibly holds does not get that much allocated up
/// front.
Result<std::string> s2Decode(std::string_view block);

/// Decodes one plain Snappy block: like s2Decode, but S2's repeat copies (a 1-byte-offset copy
/// with offset 0) are refused, as a Snappy decoder must, and the errors read "snappy: corrupt
/// input" and "snappy: decoded block is too large".
Result<std::string> snappyDecode(std::string_view block);

}  // namespace zoze
