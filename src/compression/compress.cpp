#include "compression/compress.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/byteorder.h"
#include "base/text.h"
#include "digest/digest.h"
#include "format/log.h"
#include "format/print.h"
#include "inspect/crypto.h"
#include "inspect/filecli.h"
#include "s2/s2.h"
#include "shell/file.h"
#include "shell/variables.h"
#include "sys/mapped.h"
#include "sys/sys.h"
#include "zip/zipwriter.h"

namespace zoze {
namespace {

struct TypeNames {
  std::string_view type;
  std::array<std::string_view, 3> names;
};

// Every accepted algorithm name and the one short type it selects, which is also the extension
// of the compressor's output.
constexpr TypeNames kCompressionTypes[] = {
    {"gz", {"gz", "tgz", "gzip"}},          {"zlib", {"zl", "zlib", ""}},
    {"zstd", {"zst", "zstd", "zstandard"}}, {"s2", {"s2", "snappy2", ""}},
    {"sn", {"sn", "snp", "snappy"}},        {"br", {"br", "brotli", ""}},
    {"zip", {"zip", "pkzip", ""}},          {"xz", {"xz", "", ""}},
};

struct Magic {
  std::string_view hex;
  std::string_view name;
};

// Magic numbers at the start of a file, as lower-case hexadecimal. The zlib entries are the
// stream starts that the compressor writes; the snappy entry is the framing format's stream
// identifier; tar archives carry "ustar" at offset 257 of their first header, which is also
// looked for there (see detectCompression).
constexpr Magic kMagicNumbers[] = {
    {"1f8b", "gzip"},
    {"504b", "zip"},
    {"7801", "zlib"},
    {"785e", "zlib"},
    {"789c", "zlib"},
    {"78da", "zlib"},
    {"28b52ffd", "zstd"},
    {"ff060000734e61507059", "snappy"},
    {"377abcaf271c", "7z"},
    {"fd377a585a00", "xz"},
    {"7573746172003030", "tar"},
    {"7573746172202000", "tar"},
};

constexpr long kTarMagicOffset = 257;
constexpr long kTarMagicLength = 8;
constexpr int64_t kTarBlock = 512;

constexpr uint64_t kMebibyte = 1048576;

constexpr int kBrotliWindowBits = 22;
constexpr int kZipDeflateLevel = 5;

double ratio(uint64_t part, uint64_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

uint8_t byteAt(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// A gzip member: a 10-byte header with method deflate, no flags, no time stamp, the extra flags
// that tell the level, operating system unknown; the DEFLATE data; CRC-32 and size.
bool gzipEncode(std::string_view input, int level, codec::ByteBuffer& out) {
  uint8_t extraFlags = level >= 9 ? 2 : (level == 1 ? 4 : 0);
  const uint8_t header[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, extraFlags, 0xff};
  if (!out.resize(sizeof header)) return false;
  std::copy(header, header + sizeof header, out.data());
  if (!codec::deflateRaw(input, level, out)) return false;
  size_t at = out.size();
  if (!out.resize(at + 8)) return false;
  storeLE32(out.data() + at, codec::crc32(0, input));
  storeLE32(out.data() + at + 4, static_cast<uint32_t>(input.size()));
  return true;
}

// A zlib stream: 78 and the level byte (whose check bits make the pair a multiple of 31), the
// DEFLATE data, the Adler-32 of the input in big-endian order.
bool zlibEncode(std::string_view input, int level, codec::ByteBuffer& out) {
  uint8_t levelByte = level == 1 ? 0x01 : level <= 5 ? 0x5e : level == 6 ? 0x9c : 0xda;
  if (!out.resize(2)) return false;
  out.data()[0] = static_cast<char>(0x78);
  out.data()[1] = static_cast<char>(levelByte);
  if (!codec::deflateRaw(input, level, out)) return false;
  uint32_t adler = codec::adler32(1, input);
  size_t at = out.size();
  if (!out.resize(at + 4)) return false;
  storeBE32(out.data() + at, adler);
  return true;
}

// The length of the gzip member header at the start of `input`, or the error a gzip reader
// gives for it: "EOF" for no bytes at all, "unexpected EOF" when it is cut short.
Result<size_t> gzipHeaderLength(std::string_view input) {
  constexpr uint8_t kHeaderCrc = 1 << 1, kExtra = 1 << 2, kName = 1 << 3, kComment = 1 << 4;
  if (input.empty()) return Error("EOF");
  if (input.size() < 10) return Error("unexpected EOF");
  if (byteAt(input, 0) != 0x1f || byteAt(input, 1) != 0x8b || byteAt(input, 2) != 8) {
    return Error("gzip: invalid header");
  }
  uint8_t flags = byteAt(input, 3);
  size_t at = 10;
  if (flags & kExtra) {
    if (input.size() - at < 2) return Error("unexpected EOF");
    size_t length = loadLE16(input.data() + at);
    at += 2;
    if (input.size() - at < length) return Error("unexpected EOF");
    at += length;
  }
  for (uint8_t text : {kName, kComment}) {
    if (!(flags & text)) continue;
    size_t end = input.find('\0', at);
    if (end == std::string_view::npos) return Error("unexpected EOF");
    at = end + 1;
  }
  if (flags & kHeaderCrc) {
    if (input.size() - at < 2) return Error("unexpected EOF");
    uint32_t want = loadLE16(input.data() + at);
    if ((codec::crc32(0, input.substr(0, at)) & 0xffff) != want) {
      return Error("gzip: invalid header");
    }
    at += 2;
  }
  return at;
}

Error inflateError(const codec::InflateOutcome& outcome) {
  switch (outcome.status) {
    case codec::InflateStatus::Truncated:
      return Error("unexpected EOF");
    case codec::InflateStatus::NoMemory:
      return Error("out of memory");
    default:
      return Error(fmt::format("flate: corrupt input before offset {}", outcome.consumed));
  }
}

// The error of a Brotli or Zstandard stream decoder, as the readers of `name` word it.
Error streamError(const codec::StreamOutcome& outcome, std::string_view name) {
  if (outcome.truncated) return Error("unexpected EOF");
  if (!outcome.error.empty()) return Error(fmt::format("{}: {}", name, outcome.error));
  return Error();
}

// Pieces of decoded output counted and checked as they pass on to the sink.
struct Tally {
  uint32_t crc = 0;
  uint32_t adler = 1;
  uint64_t size = 0;
};

// One raw DEFLATE stream from the start of `body`, its output checked (CRC-32 and size for gzip,
// Adler-32 for zlib) and delivered to `sink` as it is produced. The fast decoder runs first;
// when it meets a damage, the exact decoder runs again from the start, delivering only what goes
// beyond the bytes already out, so that the output is every byte before the damage and the error
// names its exact place.
codec::InflateOutcome inflateChecked(std::string_view body, bool adler, Tally& tally,
                                     const codec::Sink& sink) {
  auto count = [&](std::string_view piece) {
    if (adler) {
      tally.adler = codec::adler32(tally.adler, piece);
    } else {
      tally.crc = codec::crc32(tally.crc, piece);
    }
    tally.size += piece.size();
  };
  auto fast = codec::inflateRawFast(body, [&](std::string_view piece) {
    count(piece);
    sink(piece);
  });
  if (fast.status == codec::InflateStatus::End) return fast;
  const uint64_t delivered = tally.size;
  tally = Tally{};
  return codec::inflateRawStream(body, [&](std::string_view piece) {
    uint64_t before = tally.size;
    count(piece);
    if (tally.size <= delivered) return;
    sink(piece.substr(before < delivered ? delivered - before : 0));
  });
}

// One member's DEFLATE data and trailer, from `body` (which starts at the data). Returns the
// bytes used, or the error after the bytes decoded so far have been delivered.
Result<size_t> gzipMember(std::string_view body, const codec::Sink& sink) {
  constexpr size_t kTrailer = 8;
  Tally tally;
  auto outcome = inflateChecked(body, false, tally, sink);
  if (outcome.status != codec::InflateStatus::End) return inflateError(outcome);
  std::string_view trailer = body.substr(outcome.consumed);
  if (trailer.size() < kTrailer) return Error("unexpected EOF");
  if (loadLE32(trailer.data()) != tally.crc ||
      loadLE32(trailer.data() + 4) != static_cast<uint32_t>(tally.size)) {
    return Error("gzip: invalid checksum");
  }
  return outcome.consumed + kTrailer;
}

// Where decoded bytes go: standard output, or the destination file opened at the first write
// (so that a decoding without output leaves the file alone). Write failures are not reported,
// but the count goes on.
struct Output {
  std::string path;
  bool toStdout = false;
  // The file's SHA-256, taken from the bytes as they are written so the report need not read the
  // file back; it stands for the file only while every write succeeded.
  Digest digest{DigestKind::SHA256};
  std::optional<sys::File> file;
  bool opened = false;
  bool failed = false;
  uint64_t size = 0;

  void open() {
    opened = true;
    auto created = sys::File::open(path, sys::File::Mode::WriteTruncate, 0644);
    if (created) {
      file.emplace(std::move(*created));
    } else {
      failed = true;
    }
  }
  void write(std::string_view piece) {
    size += piece.size();
    if (toStdout) {
      writeText(stdout, piece);
      return;
    }
    if (!opened) open();
    if (!failed && file->write(piece)) failed = true;
    if (!failed) digest.update(piece);
  }
  void finish() {
    if (toStdout) {
      std::fflush(stdout);
      return;
    }
    if (!opened) open();
    if (file && file->close()) failed = true;
  }

  /// The written file's SHA-256 as hexadecimal, or the empty text when it cannot be read.
  std::string fileDigest() {
    if (!failed) return hexEncode(digest.finish());
    auto fromFile = hashFile(path, "sha2", false);
    return fromFile ? *fromFile : std::string();
  }
};

}  // namespace

std::string compressionExt(const std::string& name) {
  for (const auto& row : kCompressionTypes) {
    for (auto alias : row.names) {
      if (!alias.empty() && alias == name) return std::string(row.type);
    }
  }
  return {};
}

std::string compressedName(const std::string& originalFile, const std::string& compressedFile,
                           const std::string& type, bool compressionstdin) {
  if (!originalFile.empty()) {
    return (compressedFile.empty() ? originalFile : compressedFile) + "." + type;
  }
  if (!compressedFile.empty() && compressionstdin) return compressedFile + "." + type;
  return "compressed." + type;
}

bool encodeBytes(const std::string& type, std::string_view input, int level,
                 const std::string& entryName, codec::ByteBuffer& out, Error& zipError) {
  if (type == "gz") return gzipEncode(input, level, out);
  if (type == "zlib") return zlibEncode(input, level, out);
  if (type == "zstd") return codec::zstdCompress(input, level, out);
  if (type == "br") return codec::brotliCompress(input, level, kBrotliWindowBits, out);
  if (type == "sn") return codec::snappyCompress(input, out);
  if (type == "s2") {
    // Encoding straight into the output buffer keeps the worst-case room unwritten beyond the
    // block, so it costs no memory, and spares a copy of the result.
    const size_t room = s2EncodeBufferSize(input.size());
    if (room == 0 || !out.resize(room)) return false;
    return out.resize(s2EncodeInto(input, out.data()));
  }
  if (type == "zip") {
    zip::Entry entry{entryName, input};
    zipError = zip::writeArchive({&entry, 1}, kZipDeflateLevel, out);
    return !zipError;
  }
  return false;
}

Error compressMyFile(const std::string& originalFile, const std::string& compressedFile,
                     const std::string& compressiontype, long compressionlevel,
                     bool compressionstdin, bool compressionstdout, bool compressionsverbose) {
  std::string type = compressionExt(compressiontype);
  int level = static_cast<int>(std::clamp(compressionlevel, 1L, 11L));
  std::string outputName = compressedName(originalFile, compressedFile, type, compressionstdin);
  if (!compressionstdin && !fileExists(originalFile)) {
    return Error(fmt::format("File {} does NOT exist", originalFile));
  }
  if (fileExists(outputName)) return Error(fmt::format("File {} already exists", outputName));

  sys::WholeRead read;
  if (compressionstdin) {
    auto in = sys::File::standardInput();
    read = sys::readWholeStream(in);
  } else {
    read = sys::readWholeFile(originalFile);
  }
  lastErr = read.error;
  if (read.error) println(read.error);
  std::string_view input = read.input.view();

  codec::ByteBuffer encoded;
  Error zipError;
  std::string entryName = compressionstdin ? std::string() : originalFile;
  bool produced = encodeBytes(type, input, level, entryName, encoded, zipError);
  if (zipError) logFatal(zipError.message());
  if (!produced) {
    encoded.resize(0);
    println("Encoding Failed");
  } else if (compressionstdout) {
    writeText(stdout, encoded.view());
    std::fflush(stdout);
  } else if (auto file = sys::File::open(outputName, sys::File::Mode::WriteTruncate, 0644)) {
    file->write(encoded.view());
  }

  if (compressionsverbose) {
    if (compressionstdin) {
      println(compressiontype);
      println("Piped from stdin");
    } else {
      println(fmt::format("File In   : {}\n    \t| {} ({} MB)", originalFile, input.size(),
                          input.size() / kMebibyte));
    }
    if (compressionstdout) {
      println("Piped to stdout");
    } else {
      println(fmt::format("File Out  : {}\n   \t| {} ({} MB) [{}%]", outputName, encoded.size(),
                          encoded.size() / kMebibyte,
                          percentText(ratio(encoded.size(), input.size()))));
    }
  }
  return {};
}

std::string magicName(std::string_view headerHex) {
  for (const auto& magic : kMagicNumbers) {
    if (headerHex.substr(0, magic.hex.size()) == magic.hex) return std::string(magic.name);
  }
  return {};
}

std::string detectCompression(const std::string& path, bool useExtension) {
  std::string detected = magicName(getHeader(path, 0, 20));
  // A tar archive's own magic stands at offset 257 of its first 512-byte header, where the
  // first member's name fills the start (and could begin like another format's magic). Only
  // files that hold a whole header are read there, so a short file's messages appear once.
  auto info = sys::statPath(path);
  if (info && info->isRegular() && info->size >= kTarBlock &&
      magicName(getHeader(path, kTarMagicOffset, kTarMagicLength)) == "tar") {
    detected = "tar";
  }
  if (detected.empty() && useExtension) return compressionExt(std::string(pathExtension(path)));
  return compressionExt(detected);
}

Decoded decodeGzip(std::string_view input, const codec::Sink& sink) {
  Decoded decoded;
  size_t at = 0;
  for (bool first = true;; first = false) {
    auto header = gzipHeaderLength(input.substr(at));
    if (!header) {
      // The first header is the reader's creation; after a member, the end of the input ends
      // the stream and anything else is an error after the output so far.
      decoded.output = !first;
      if (first || at < input.size()) decoded.error = header.error();
      return decoded;
    }
    decoded.output = true;
    auto used = gzipMember(input.substr(at + *header), sink);
    if (!used) {
      decoded.error = used.error();
      return decoded;
    }
    at += *header + *used;
  }
}

Decoded decodeZlib(std::string_view input, const codec::Sink& sink) {
  constexpr uint8_t kPresetDictionary = 1 << 5;
  Decoded decoded;
  if (input.empty()) {
    decoded.error = Error("EOF");
    return decoded;
  }
  if (input.size() < 2) {
    decoded.error = Error("unexpected EOF");
    return decoded;
  }
  uint8_t cmf = byteAt(input, 0), flg = byteAt(input, 1);
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0) {
    decoded.error = Error("zlib: invalid header");
    return decoded;
  }
  if (flg & kPresetDictionary) {
    // No dictionary is known, so a stream that needs one cannot be read.
    decoded.error = Error(input.size() < 6 ? "unexpected EOF" : "zlib: invalid dictionary");
    return decoded;
  }
  decoded.output = true;
  std::string_view body = input.substr(2);
  Tally tally;
  auto outcome = inflateChecked(body, true, tally, sink);
  if (outcome.status != codec::InflateStatus::End) {
    decoded.error = inflateError(outcome);
  } else if (body.size() - outcome.consumed < 4) {
    decoded.error = Error("unexpected EOF");
  } else if (loadBE32(body.data() + outcome.consumed) != tally.adler) {
    decoded.error = Error("zlib: invalid checksum");
  }
  return decoded;
}

Decoded decodeBrotli(std::string_view input, const codec::Sink& sink) {
  Decoded decoded;
  decoded.output = true;
  decoded.error = streamError(codec::brotliDecompress(input, sink), "brotli");
  return decoded;
}

Decoded decodeZstd(std::string_view input, const codec::Sink& sink) {
  Decoded decoded;
  auto outcome = codec::zstdDecompress(input, sink);
  decoded.output = outcome.decoded;
  decoded.error = streamError(outcome, "zstd");
  return decoded;
}

Decoded decodeSnappy(std::string_view input, const codec::Sink& sink) {
  Decoded decoded;
  codec::ByteBuffer buffer;
  if (!codec::snappyDecompress(input, buffer)) {
    decoded.error = Error("snappy: corrupt input");
    return decoded;
  }
  decoded.output = true;
  sink(buffer.view());
  return decoded;
}

Decoded decodeS2(std::string_view input, const codec::Sink& sink) {
  Decoded decoded;
  auto block = s2Decode(input);
  if (!block) {
    decoded.error = block.error();
    return decoded;
  }
  decoded.output = true;
  sink(*block);
  return decoded;
}

Error decompressMyFile(const std::string& compressedFile, const std::string& originalFile,
                       const std::string& compressiontype, bool compressionstdin,
                       bool compressionstdout, bool compressionverbose) {
  std::string type = compressionExt(compressiontype);
  if (type.empty()) {
    type = detectCompression(compressedFile, true);
    if (type.empty()) {
      println("Uknown Compression Type, please use -a to manually set");
    } else if (compressionverbose) {
      print(fmt::format("Detected: \"{}\"\n", type));
    }
  }

  sys::WholeRead read;
  if (compressionstdin) {
    auto in = sys::File::standardInput();
    read = sys::readWholeStream(in);
  } else {
    // Decoding into the file being read would change it under a mapping.
    bool sameFile = !compressionstdout && sys::sameFile(compressedFile, originalFile);
    read = sys::readWholeFile(compressedFile,
                              sameFile ? sys::PrivateCopy::Always : sys::PrivateCopy::WhenNeeded);
  }
  lastErr = read.error;
  std::string_view input = read.input.view();

  Output output;
  output.path = originalFile;
  output.toStdout = compressionstdout;
  codec::Sink sink = [&output](std::string_view piece) { output.write(piece); };

  Decoded decoded;
  bool known = true;
  if (type == "gz" || type == "zlib") {
    decoded = type == "gz" ? decodeGzip(input, sink) : decodeZlib(input, sink);
    if (!decoded.output) println(decoded.error);
  } else if (type == "br") {
    decoded = decodeBrotli(input, sink);
  } else if (type == "s2" || type == "sn") {
    decoded = type == "s2" ? decodeS2(input, sink) : decodeSnappy(input, sink);
    if (decoded.error) println(decoded.error);
  } else if (type == "zstd") {
    decoded = decodeZstd(input, sink);
  } else {
    known = false;
  }
  if (known) lastErr = decoded.error;

  if (!decoded.output) {
    println("Decoding Failed");
    return lastErr;
  }
  output.finish();
  if (compressionstdout) return lastErr;

  print(fmt::format("File Out : {} \t| {} ({} MB) [{}%] SHA2[{}]\n", originalFile, output.size,
                    output.size / kMebibyte, percentText(ratio(output.size, input.size())),
                    output.fileDigest()));
  return lastErr;
}

}  // namespace zoze
