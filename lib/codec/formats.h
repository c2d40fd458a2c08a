#pragma once
// The compressed data formats that the compression commands, the installer and the downloader
// read and write, by kind: the gzip (RFC 1952) and zlib (RFC 1950) containers around raw
// DEFLATE with their headers, checksums and gzip's member loop; Zstandard frames; Brotli
// streams; unframed Snappy and S2 blocks; single-entry zip archives. Decoders hand their output
// to a sink as it is produced, and stop at a damage after delivering every byte before it.

#include <string_view>

#include "base/error.h"
#include "codec/codec.h"

namespace zoze::codec {

/// A compressed data format. `None` stands for a name or file that selects no format.
enum class Format { None, Gzip, Zlib, Zstd, S2, Snappy, Brotli, Zip, Xz };

/// Appends `input` encoded in `format` at `level` (1 to 11) to `out`. The level is the DEFLATE
/// level of gzip and zlib (a gzip header's extra flags say 2 at level 9 and up, 4 at level 1),
/// Zstandard's level and Brotli's quality (window 2^22); S2, Snappy and zip do not use it (zip
/// deflates at level 5). `entryName` names a zip archive's only entry. Errors: "no encoder"
/// for None and Xz, "out of memory", the encoder's failure, and the zip writer's errors.
Error encode(Format format, std::string_view input, int level, std::string_view entryName,
             ByteBuffer& out);

/// The outcome of decoding one input.
struct Decoded {
  /// Whether there is an output (possibly empty): the decoder could start.
  bool output = false;
  /// The error that stopped the decoder: with no output, why it could not start; with output,
  /// the damage or truncation met after the bytes already delivered. Empty on success.
  Error error;
};

/// Every gzip member of the input in turn, each checked against its CRC-32 and size. Errors read
/// as Go's gzip reader words them: "EOF" (no bytes), "unexpected EOF", "gzip: invalid header",
/// "gzip: invalid checksum", "flate: corrupt input before offset N".
Decoded decodeGzip(std::string_view input, const Sink& sink);

/// One zlib stream without a preset dictionary, checked against its Adler-32. Errors: "EOF",
/// "unexpected EOF", "zlib: invalid header", "zlib: invalid dictionary", "zlib: invalid
/// checksum", "flate: corrupt input before offset N".
Decoded decodeZlib(std::string_view input, const Sink& sink);

/// One Brotli stream; errors "brotli: NAME" with the library's error name, "unexpected EOF".
Decoded decodeBrotli(std::string_view input, const Sink& sink);

/// Every Zstandard frame of the input; output exists once a byte was produced or a frame ended.
/// Errors "zstd: TEXT" with the library's text, "unexpected EOF".
Decoded decodeZstd(std::string_view input, const Sink& sink);

/// One unframed Snappy block, decoded whole; error "snappy: corrupt input" (and no output).
Decoded decodeSnappy(std::string_view input, const Sink& sink);

/// One unframed S2 (or Snappy) block, decoded whole; the S2 decoder's errors (and no output).
Decoded decodeS2(std::string_view input, const Sink& sink);

/// The decoder of `format`; None, Zip and Xz have none (no output, no error).
Decoded decode(Format format, std::string_view input, const Sink& sink);
/// The same, decoding into the memory the output lends where the decoder can.
Decoded decode(Format format, std::string_view input, OutputBuffer& out);

}  // namespace zoze::codec
