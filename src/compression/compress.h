#pragma once
// The compression subsystem: the algorithm-name table, the compressor, format detection and the
// decompressor, with the codecs' pure byte transformations exposed for tests.

#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/codec.h"

namespace zoze {

/// The short type ("gz", "zlib", "zstd", "s2", "sn", "br", "zip", "xz") of an algorithm name,
/// matched exactly and case-sensitively; the empty type for any other name.
std::string compressionExt(const std::string& name);

/// The name the compressor writes to: SRC or NEW (or "compressed") followed by "." and the type.
std::string compressedName(const std::string& originalFile, const std::string& compressedFile,
                           const std::string& type, bool compressionstdin);

/// Encodes `input` as the type's format at `level` (already clamped to 1-11) into `out`.
/// `entryName` names the single entry of a zip archive. Returns false when the type has no
/// encoder or the encoder fails; a zip archive error is returned in `zipError` instead.
bool encodeBytes(const std::string& type, std::string_view input, int level,
                 const std::string& entryName, codec::ByteBuffer& out, Error& zipError);

/// The `compress compress` worker: reads SRC (or standard input), encodes it and writes the
/// result beside SRC (or to standard output), printing the verbose report when asked. Returns
/// "File %s does NOT exist" or "File %s already exists"; other problems are printed. A zip
/// archive error ends the process with status 1 after a standard log line.
Error compressMyFile(const std::string& originalFile, const std::string& compressedFile,
                     const std::string& compressiontype, long compressionlevel,
                     bool compressionstdin, bool compressionstdout, bool compressionsverbose);

/// The type named by a header's leading hexadecimal digits: the matching magic number's
/// detected name ("gzip", "zip", "zlib", "zstd", "snappy", "7z", "xz", "tar"), or empty.
std::string magicName(std::string_view headerHex);

/// The short type of the file's format by its first bytes (read through `getHeader`, which
/// prints its own messages), or by its extension when no magic number matched and
/// `useExtension` is set; empty when unknown or without a codec. Never fails.
std::string detectCompression(const std::string& path, bool useExtension);

/// The outcome of decoding one input.
struct Decoded {
  /// Whether there is an output (possibly empty) to write and report.
  bool output = false;
  /// The decoder's error: the creation error when there is no output, else the read error that
  /// stopped it after the bytes already delivered.
  Error error;
};

/// Decoders: each hands its output to `sink` as it is produced.
Decoded decodeGzip(std::string_view input, const codec::Sink& sink);
Decoded decodeZlib(std::string_view input, const codec::Sink& sink);
Decoded decodeBrotli(std::string_view input, const codec::Sink& sink);
Decoded decodeZstd(std::string_view input, const codec::Sink& sink);
Decoded decodeSnappy(std::string_view input, const codec::Sink& sink);
Decoded decodeS2(std::string_view input, const codec::Sink& sink);

/// The `compress decompress` worker: detects or takes the format, reads the input, decodes it
/// and writes the result to `originalFile` with the "File Out" report (or to standard output).
/// Returns the last error stored in `lastErr`. Also called by the tool installer.
Error decompressMyFile(const std::string& compressedFile, const std::string& originalFile,
                       const std::string& compressiontype, bool compressionstdin,
                       bool compressionstdout, bool compressionverbose);

}  // namespace zoze
