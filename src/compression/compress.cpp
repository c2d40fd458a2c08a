#include "compression/compress.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "base/text.h"
#include "codec/formats.h"
#include "codec/stream.h"
#include "digest/digest.h"
#include "format/log.h"
#include "format/print.h"
#include "inspect/fileinspect.h"
#include "shell/file.h"
#include "shell/variables.h"
#include "sys/mapped.h"
#include "sys/pending.h"
#include "sys/regularfile.h"
#include "sys/sys.h"
#include "tasks/handoff.h"
#include "tasks/processors.h"

namespace zoze {
namespace {

struct TypeNames {
  std::string_view type;
  std::array<std::string_view, 3> names;
  codec::Format format;
};

// Every accepted algorithm name and the one short type it selects, which is also the extension
// of the compressor's output.
constexpr TypeNames kCompressionTypes[] = {
    {"gz", {"gz", "tgz", "gzip"}, codec::Format::Gzip},
    {"zlib", {"zl", "zlib", ""}, codec::Format::Zlib},
    {"zstd", {"zst", "zstd", "zstandard"}, codec::Format::Zstd},
    {"s2", {"s2", "snappy2", ""}, codec::Format::S2},
    {"sn", {"sn", "snp", "snappy"}, codec::Format::Snappy},
    {"br", {"br", "brotli", ""}, codec::Format::Brotli},
    {"zip", {"zip", "pkzip", ""}, codec::Format::Zip},
    {"xz", {"xz", "", ""}, codec::Format::Xz},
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

double ratio(uint64_t part, uint64_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Where decoded bytes go: standard output, or a file beside the destination that takes its
// place only when the decoding is complete (created at the first write, so that a decoding
// without output leaves the destination alone). The decoder decodes into a ring of memory shared
// with helper threads that write the bytes and take their SHA-256 for the report (so that it
// need not read the file back) while the decoder makes the next pieces.
// The ring is large enough that a writer briefly held up by the file system does not stop the
// decoder and the digest. After a failed open or write the decoding goes on and is counted, but
// nothing more is written: the first error is the report.
struct Output final : codec::OutputBuffer {
  static constexpr size_t kPiece = size_t{1} << 20;
  // How far the decoder may run ahead of the slower helper. A fast decoder's speed swings with
  // the data around the digest's steady pace, so it gets more room to run ahead where the data
  // decodes fast, which the digest then draws on where it decodes slowly.
  static constexpr size_t kLead = size_t{8} << 20;
  static constexpr size_t kFastLead = size_t{24} << 20;

  std::string path;
  bool toStdout = false;
  // A decoder about as fast as the digest (Zstandard, S2, Snappy: 2 GB/s and more) needs the
  // writes and the digest on threads of their own; behind a slower one (DEFLATE, Brotli) one
  // helper does both, which leaves a processor to the rest of a busy machine.
  bool fastDecoder = true;
  Digest digest{DigestKind::SHA256};
  std::optional<sys::PendingFile> file;
  std::optional<tasks::Handoff> ring;
  Error failure;
  uint64_t size = 0;

  void open() {
    std::vector<tasks::Handoff::Consumer> consumers;
    if (toStdout) {
      consumers.emplace_back([](std::string_view bytes) {
        writeText(stdout, bytes);
        return Error();
      });
    } else if (path.empty()) {
      failure = pathError("open", path, ENOENT);
    } else if (auto created = sys::PendingFile::create(path, 0644, sys::Existing::Replace)) {
      file.emplace(std::move(*created));
      if (fastDecoder) {
        consumers.emplace_back([this](std::string_view bytes) { return file->write(bytes); });
        consumers.emplace_back([this](std::string_view bytes) {
          digest.update(bytes);
          return Error();
        });
      } else {
        consumers.emplace_back([this](std::string_view bytes) {
          if (Error err = file->write(bytes)) return err;
          digest.update(bytes);
          return Error();
        });
      }
    } else {
      failure = created.error();
    }
    // Without a consumer the ring still takes the decoder's output, which is only counted.
    tasks::Handoff::Options options;
    options.piece = kPiece;
    options.lead = fastDecoder ? kFastLead : kLead;
    options.capacity = options.lead + 2 * kMaxRoom;
    ring.emplace(std::move(consumers), options);
  }
  std::span<char> room(size_t bytes) override {
    if (!ring) open();
    return ring->room(bytes);
  }
  void commit(size_t bytes) override {
    size += bytes;
    ring->commit(bytes);
  }
  // Puts the file in place when everything was decoded and written; otherwise removes it.
  void finish(bool complete) {
    if (!ring) open();
    if (Error err = ring->finish(); err && !failure) failure = err;
    if (toStdout) {
      std::fflush(stdout);
      return;
    }
    if (!file) return;
    if (!complete || failure) {
      file->discard();
      return;
    }
    if (auto err = file->commit(); err && !failure) failure = err;
  }
};

// True when writing `destination` would overwrite the input being read: the same file, also
// through a link or as standard input redirected from it.
bool destinationIsSource(const std::string& source, bool fromStdin,
                         const std::string& destination) {
  auto target = sys::statPath(destination);
  if (!target) return false;
  auto in = sys::File::standardInput();
  auto origin = fromStdin ? in.stat() : sys::statPath(source);
  return origin && sys::sameFile(*origin, *target);
}

}  // namespace

std::vector<std::string> compressionAlgorithmNames() {
  std::vector<std::string> names;
  for (const auto& row : kCompressionTypes) {
    if (row.format == codec::Format::Xz) continue;  // recognised, but there is no codec for it
    for (auto name : row.names) {
      if (!name.empty()) names.emplace_back(name);
    }
  }
  return names;
}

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

codec::Format compressionFormat(const std::string& type) {
  for (const auto& row : kCompressionTypes) {
    if (row.type == type) return row.format;
  }
  return codec::Format::None;
}

Error compressMyFile(const std::string& originalFile, const std::string& compressedFile,
                     const std::string& compressiontype, long compressionlevel,
                     bool compressionstdin, bool compressionstdout, bool compressionsverbose) {
  // With the data on standard output, every message goes to standard error, refusals too.
  if (compressionstdout) messagesToStandardError();
  std::string type = compressionExt(compressiontype);
  int level = static_cast<int>(std::clamp(compressionlevel, 1L, 11L));
  std::string outputName = compressedName(originalFile, compressedFile, type, compressionstdin);
  if (!compressionstdin && !fileExists(originalFile)) {
    return Error(fmt::format("File {} does NOT exist", originalFile));
  }
  // A symbolic link counts as existing too, also when it leads nowhere: it is never followed.
  auto link = sys::linkStatus(outputName);
  if (fileExists(outputName) || (link && *link)) {
    return Error(fmt::format("File {} already exists", outputName));
  }

  // The input is read in pieces and the output written as it is produced.
  std::optional<sys::File> opened;
  sys::File in = sys::File::standardInput();
  std::optional<uint64_t> inputSize;
  if (!compressionstdin) {
    auto file = sys::File::open(originalFile, sys::File::Mode::Read);
    if (!file) {
      lastErr = file.error();
      return lastErr;
    }
    opened.emplace(std::move(*file));
    if (auto info = opened->stat(); info && info->isRegular()) {
      inputSize = static_cast<uint64_t>(info->size);
    }
  }
  sys::File& source = compressionstdin ? in : *opened;
  auto read = [&source](char* buffer, size_t size) { return source.read(buffer, size); };

  const codec::Format format = compressionFormat(type);
  uint64_t inputBytes = 0, outputBytes = 0;
  if (format == codec::Format::None || format == codec::Format::Xz) {
    // No encoder: the input is still read through, for its size in the report.
    std::unique_ptr<char[]> piece(new char[1 << 16]);
    for (;;) {
      auto n = read(piece.get(), 1 << 16);
      if (!n) {
        lastErr = n.error();
        return lastErr;
      }
      if (*n == 0) break;
      inputBytes += *n;
    }
    println("Encoding Failed");
  } else {
    codec::StreamOptions options;
    options.level = level;
    options.entryName = compressionstdin ? std::string() : originalFile;
    options.threads = tasks::availableProcessors();
    options.inputSize = inputSize;
    // Snappy and S2 of standard input hold their block until the end: beside the output, which
    // needs that room anyway, or in /tmp when it goes to standard output.
    if (!compressionstdout) {
      const size_t slash = outputName.rfind('/');
      options.spillDirectory = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : outputName.substr(0, slash);
    }
    // The output file appears under its name only when it is complete, and never replaces
    // anything that stands there by then (a file, a link planted meanwhile).
    std::optional<sys::PendingFile> out;
    std::optional<tasks::Handoff> handoff;
    codec::Writer writer;
    if (compressionstdout) {
      writer = [](std::string_view piece) -> Error {
        writeText(stdout, piece);
        return {};
      };
    } else {
      auto file = sys::PendingFile::create(outputName, 0644, sys::Existing::Keep);
      if (!file) {
        lastErr = file.error();
        return lastErr;
      }
      out.emplace(std::move(*file));
      // The writes run on a helper thread, beside the encoder.
      handoff.emplace([&out](std::string_view bytes) { return out->write(bytes); });
      writer = [&handoff](std::string_view piece) -> Error {
        return handoff->put(piece) ? Error() : handoff->finish();
      };
    }
    auto encoding = codec::encodeStream(format, read, writer, options);
    inputBytes = encoding.consumed;
    outputBytes = encoding.produced;
    if (handoff) {
      if (Error flushed = handoff->finish(); !encoding.error) encoding.error = flushed;
    }
    if (compressionstdout) std::fflush(stdout);
    Error failed = encoding.readError ? encoding.readError : encoding.error;
    if (failed) {
      // Nothing is left under the output's name.
      if (out) out->discard();
      if (!encoding.readError && format == codec::Format::Zip) logFatal(failed.message());
      lastErr = failed;
      return failed;
    }
    if (out) {
      if (Error committed = out->commit()) {
        lastErr = committed;
        return committed;
      }
    }
  }

  if (compressionsverbose) {
    if (compressionstdin) {
      println(compressiontype);
      println("Piped from stdin");
    } else {
      println(fmt::format("File In   : {}\n    \t| {} ({} MB)", originalFile, inputBytes,
                          inputBytes / kMebibyte));
    }
    if (compressionstdout) {
      println("Piped to stdout");
    } else {
      println(fmt::format("File Out  : {}\n   \t| {} ({} MB) [{}%]", outputName, outputBytes,
                          outputBytes / kMebibyte, percentText(ratio(outputBytes, inputBytes))));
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

Error decompressMyFile(const std::string& compressedFile, const std::string& originalFile,
                       const std::string& compressiontype, bool compressionstdin,
                       bool compressionstdout, bool compressionverbose) {
  if (!compressionstdout && destinationIsSource(compressedFile, compressionstdin, originalFile)) {
    return Error("source and destination are the same file");
  }
  // With the data on standard output, every message goes to standard error.
  if (compressionstdout) messagesToStandardError();
  std::string type = compressionExt(compressiontype);
  if (type.empty()) {
    type = detectCompression(compressedFile, true);
    if (type.empty()) {
      // "Uknown" is the program's established output, spelled so on purpose: keep it as it is.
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
    read = sys::readWholeFile(compressedFile);
  }
  // An input that could not be read whole is not decoded: nothing is written.
  lastErr = read.error;
  if (read.error) return lastErr;
  std::string_view input = read.input.view();

  Output output;
  output.path = originalFile;
  output.toStdout = compressionstdout;
  const codec::Format format = compressionFormat(type);
  output.fastDecoder = format != codec::Format::Gzip && format != codec::Format::Zlib &&
                       format != codec::Format::Brotli;
  codec::Decoded decoded = codec::decode(format, input, output);
  switch (format) {
    case codec::Format::Gzip:
    case codec::Format::Zlib:
      // The reader could not be created: its error is shown now and returned as well.
      if (!decoded.output) println(decoded.error);
      break;
    case codec::Format::S2:
    case codec::Format::Snappy:
      if (decoded.error) println(decoded.error);
      break;
    default:
      break;
  }
  if (format != codec::Format::None && format != codec::Format::Zip &&
      format != codec::Format::Xz) {
    lastErr = decoded.error;
  }

  if (!decoded.output) {
    println("Decoding Failed");
    return lastErr;
  }
  // Damaged data leaves no file: the report still tells what was decoded before the damage.
  output.finish(!decoded.error);
  if (compressionstdout) return lastErr;

  // Without a destination nothing is written, and the report shows the empty name and digest.
  if (output.failure && !originalFile.empty()) {
    lastErr = output.failure;
    return lastErr;
  }
  std::string digest = output.failure ? std::string() : hexEncode(output.digest.finish());
  print(fmt::format("File Out : {} \t| {} ({} MB) [{}%] SHA2[{}]\n", originalFile, output.size,
                    output.size / kMebibyte, percentText(ratio(output.size, input.size())),
                    digest));
  return lastErr;
}

}  // namespace zoze
