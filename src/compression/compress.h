#pragma once
// The compression subsystem: the algorithm-name table, the compressor, format detection and the
// decompressor. The data formats themselves are in codec/formats.h.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/formats.h"

namespace zoze {

/// The short type ("gz", "zlib", "zstd", "s2", "sn", "br", "zip", "xz") of an algorithm name,
/// matched exactly and case-sensitively; the empty type for any other name.
std::string compressionExt(const std::string& name);

/// Every algorithm name that compress and decompress accept with -a, in table order.
std::vector<std::string> compressionAlgorithmNames();

/// The name the compressor writes to: SRC or NEW (or "compressed") followed by "." and the type.
std::string compressedName(const std::string& originalFile, const std::string& compressedFile,
                           const std::string& type, bool compressionstdin);

/// The data format of a short type ("gz" gives Gzip); None for the empty or an unknown type.
codec::Format compressionFormat(const std::string& type);

/// The `compress compress` worker: reads SRC (or standard input) in pieces, encodes it as it
/// goes (on every processor the process may use, for gzip, zlib, zip and zstd) and writes the
/// result beside SRC (or to standard output) as it is produced, in bounded memory, printing the
/// verbose report when asked. Returns
/// "File %s does NOT exist" or "File %s already exists" (also for a symbolic link there, even
/// one that leads nowhere) with lastErr untouched. An input that cannot be read whole, or an
/// output file that cannot be written whole, is a failure: nothing is written (the output file
/// appears only when complete, and never replaces anything), nothing more is printed, and the
/// error is returned and stored in lastErr, which the command reports on standard error with
/// status 1. With `compressionstdout` every message goes to standard error. A zip archive error
/// ends the process with status 1 after a standard log line.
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

/// The `compress decompress` worker: detects or takes the format, reads the input, decodes it
/// and writes the result to `originalFile` with the "File Out" report (or to standard output,
/// with every message on standard error). The file is written beside the destination and takes
/// its place only when the whole input decoded without error and was written; an existing
/// destination stays as it was until then. Damaged data still prints the report of what was
/// decoded; a failed read of the input or write of the file prints nothing of its own. Refuses
/// a destination that is the source file itself (also through a link) with the error "source
/// and destination are the same file", before anything is read or written, with lastErr
/// untouched. Otherwise returns the error stored in `lastErr` (the read or write failure, else
/// the decoder's error), which the command reports on standard error with status 1. Also called
/// by the tool installer.
Error decompressMyFile(const std::string& compressedFile, const std::string& originalFile,
                       const std::string& compressiontype, bool compressionstdin,
                       bool compressionstdout, bool compressionverbose);

}  // namespace zoze
