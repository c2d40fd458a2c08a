#pragma once
// Encoders that stream: the input is pulled from a source in pieces and the output handed to a
// writer as it is produced, so memory stays bounded whatever the input size. gzip, zlib and
// zip's DEFLATE are compressed in independent chunks on several threads and joined into one
// stream (codec/deflatejoin.h), their CRC-32 or Adler-32 combined from the chunks' own;
// Zstandard runs libzstd's worker threads (still one frame with its content checksum); Brotli
// streams on one thread; Snappy and S2 encode bounded windows of the input into the elements of
// one block, whose length prefix needs the input's size first.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/formats.h"

namespace zoze::codec {

/// Fills up to `size` bytes of `buffer` with the next input and returns how many; 0 at the end.
using Source = std::function<Result<size_t>(char* buffer, size_t size)>;
/// Takes the next piece of output; an error stops the encoder.
using Writer = std::function<Error(std::string_view piece)>;

/// The input of one DEFLATE chunk: large enough that a chunk's missing history costs little,
/// small enough that two per thread stay within a few tens of MiB.
inline constexpr size_t kDeflateChunk = size_t{1} << 20;

struct StreamOptions {
  /// As for `encode`: DEFLATE level, Zstandard level, Brotli quality; zip deflates at 5.
  int level = 5;
  /// A zip archive's only entry.
  std::string entryName;
  /// Threads that may compress at the same time (gzip, zlib, zip, Zstandard).
  int threads = 1;
  /// The input's length when it is known beforehand (a regular file): Snappy and S2 write it
  /// first, Zstandard records it in the frame, zip takes Zip64 from 4 GiB on. Without it,
  /// Snappy and S2 hold the encoded block until the input ends (its first
  /// `heldInMemory` bytes in memory, the rest in a file without a name in `spillDirectory`), and a
  /// zip entry that reaches 4 GiB takes Zip64 in its descriptor and central directory only.
  /// Snappy and S2 fail when the input turns out to differ from it.
  std::optional<uint64_t> inputSize;
  /// Where Snappy and S2 keep the encoded block of an input of unknown length beyond its first
  /// `heldInMemory` bytes, in a file without a name.
  std::string spillDirectory = "/tmp";
  size_t heldInMemory = size_t{64} << 20;
  /// Input bytes per DEFLATE chunk; a whole input of at most one chunk is one plain stream.
  size_t deflateChunk = kDeflateChunk;
};

struct Encoding {
  uint64_t consumed = 0;  // input bytes read
  uint64_t produced = 0;  // output bytes handed to the writer
  /// The source's error: the output so far is incomplete.
  Error readError;
  /// The encoder's or the writer's error ("no encoder" for None and Xz; the zip writer's
  /// errors; "snappy: input too large", "s2: input too large" from 4 GiB on; "input changed
  /// size while it was read"); the output so far is incomplete.
  Error error;
};

/// How Zstandard runs on `threads` threads at `level`: `workers` libzstd workers (1: none), as
/// many as fit in about 96 MiB together, each with match tables of 2^`hashLog` entries (at most
/// one per four bytes of the window), on 2 MiB jobs that each also read the window before them
/// up to one job's size, or half of it below the lazy2 strategy (libzstd's `overlapLog`).
struct ZstdWorkers {
  int workers = 1;
  unsigned hashLog = 0;
  int overlapLog = 0;
};
ZstdWorkers zstdWorkers(int level, int threads);

/// Encodes the source in `format`, handing the output to `writer` in order.
Encoding encodeStream(Format format, const Source& source, const Writer& writer,
                      const StreamOptions& options);

}  // namespace zoze::codec
