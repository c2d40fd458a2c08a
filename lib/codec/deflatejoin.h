#pragma once
// Joining raw DEFLATE streams that were compressed independently into one stream, the way a
// parallel compressor assembles its pieces: every piece but the last has its final-block flag
// cleared and ends with an empty stored block (the byte-aligned marker a sync flush writes), so
// that the next piece starts on a byte boundary and the decoder reads straight on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "codec/codec.h"

namespace zoze::codec {

/// Bit positions in a raw DEFLATE stream, counted from the first bit of its first byte.
struct FinalBlock {
  uint64_t headerBit = 0;  // the final block's BFINAL bit
  uint64_t endBit = 0;     // the bit after the final block's end-of-block code
};

/// Walks the blocks of a complete raw DEFLATE stream (symbols are decoded, no output is made)
/// to the final block; nothing when the data is not a valid stream or ends inside it.
std::optional<FinalBlock> findFinalBlock(std::string_view stream);

/// Makes the complete raw DEFLATE stream in `buffer` from byte `start` on a stream that another
/// can follow: its final-block flag is cleared, its padding bits zeroed and an empty stored
/// block appended. Returns false (leaving the buffer as it was) when the data is not a valid
/// stream, or memory runs out.
bool makeJoinable(ByteBuffer& buffer, size_t start);

}  // namespace zoze::codec
