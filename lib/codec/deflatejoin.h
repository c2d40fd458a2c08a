#pragma once
// Joining raw DEFLATE streams that were compressed independently into one stream, the way a
// parallel compressor assembles its pieces: every piece but the last has its final-block flag
// cleared and ends with an empty stored block (the byte-aligned marker a sync flush writes), so
// that the next piece starts on a byte boundary and the decoder reads straight on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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

/// How many streams `findFinalBlocks` walks side by side: beyond that the processor gains little.
inline constexpr size_t kWalkedTogether = 3;

/// The same for several streams, walked side by side: on one processor three take about the
/// time of one and a half (the walk of a stream waits on each of its lookups in turn; several
/// interleave). A lane whose stream is done takes the next, so give it many at once.
void findFinalBlocks(std::span<const std::string_view> streams,
                     std::span<std::optional<FinalBlock>> found);

/// Makes the complete raw DEFLATE stream in `buffer` from byte `start` on a stream that another
/// can follow: its final-block flag is cleared, its padding bits zeroed and an empty stored
/// block appended. Returns false (leaving the buffer as it was) when the data is not a valid
/// stream, or memory runs out.
bool makeJoinable(ByteBuffer& buffer, size_t start);

/// The same for several whole buffers, walked side by side; false (all left as they were)
/// unless every one can be made joinable.
bool makeJoinable(std::span<ByteBuffer* const> buffers);

}  // namespace zoze::codec
