#include "codec/formats.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/byteorder.h"
#include "codec/stream.h"
#include "s2/s2.h"

namespace zoze::codec {
namespace {

uint8_t byteAt(std::string_view bytes, size_t at) { return static_cast<uint8_t>(bytes[at]); }

// The length of the gzip member header at the start of `input`, or the error a gzip reader
// gives for it: "EOF" for no bytes at all, "unexpected EOF" when it is cut short.
Result<size_t> gzipHeaderLength(std::string_view input) {
  constexpr uint8_t kHeaderCrc = 1 << 1, kExtra = 1 << 2, kName = 1 << 3, kComment = 1 << 4;
  constexpr uint8_t kReserved = 0xe0;
  if (input.empty()) return Error("EOF");
  if (input.size() < 10) return Error("unexpected EOF");
  if (byteAt(input, 0) != 0x1f || byteAt(input, 1) != 0x8b || byteAt(input, 2) != 8) {
    return Error("gzip: invalid header");
  }
  const uint8_t flags = byteAt(input, 3);
  // Bits 5 to 7 are reserved: a header that sets one is damaged (as zlib and gzip hold).
  if (flags & kReserved) return Error("gzip: invalid header");
  size_t at = 10;
  if (flags & kExtra) {
    if (input.size() - at < 2) return Error("unexpected EOF");
    const size_t length = loadLE16(input.data() + at);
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
    if ((crc32(0, input.substr(0, at)) & 0xffff) != loadLE16(input.data() + at)) {
      return Error("gzip: invalid header");
    }
    at += 2;
  }
  return at;
}

Error inflateError(const InflateOutcome& outcome) {
  switch (outcome.status) {
    case InflateStatus::Truncated:
      return Error("unexpected EOF");
    case InflateStatus::NoMemory:
      return Error("out of memory");
    default:
      return Error(fmt::format("flate: corrupt input before offset {}", outcome.consumed));
  }
}

// The error of a Brotli or Zstandard stream decoder, as the readers of `name` word it.
Error streamError(const StreamOutcome& outcome, std::string_view name) {
  if (outcome.truncated) return Error("unexpected EOF");
  if (outcome.error) return Error(fmt::format("{}: {}", name, outcome.error.message()));
  return {};
}

enum class Check { Crc32, Adler32 };

// Pieces of decoded output counted and checked as they pass on to the sink.
struct Tally {
  uint32_t crc = 0;
  uint32_t adler = 1;
  uint64_t size = 0;
};

void count(Check check, Tally& tally, std::string_view piece) {
  if (check == Check::Adler32) {
    tally.adler = adler32(tally.adler, piece);
  } else {
    tally.crc = crc32(tally.crc, piece);
  }
  tally.size += piece.size();
}

// Counts and checks the bytes a decoder commits, while they are hot, and passes them on.
class TallyOutput final : public OutputBuffer {
 public:
  TallyOutput(OutputBuffer& out, Check check, Tally& tally)
      : out_(out), check_(check), tally_(tally) {}
  std::span<char> room(size_t size) override { return last_ = out_.room(size); }
  void commit(size_t size) override {
    count(check_, tally_, std::string_view(last_.data(), size));
    out_.commit(size);
  }

 private:
  OutputBuffer& out_;
  Check check_;
  Tally& tally_;
  std::span<char> last_;
};

// One raw DEFLATE stream from the start of `body`, its output checked (CRC-32 and size for gzip,
// Adler-32 for zlib) and delivered to `sink` as it is produced. The fast decoder runs first;
// when it meets a damage, the exact decoder runs again from the start, delivering only what goes
// beyond the bytes already out, so that the output is every byte before the damage and the error
// names its exact place.
InflateOutcome inflateChecked(std::string_view body, Check check, Tally& tally, OutputBuffer& out) {
  TallyOutput counted(out, check, tally);
  auto fast = inflateRawFast(body, counted);
  if (fast.status == InflateStatus::End) return fast;
  const uint64_t delivered = tally.size;
  tally = Tally{};
  return inflateRawStream(body, [&](std::string_view piece) {
    const uint64_t before = tally.size;
    count(check, tally, piece);
    if (tally.size <= delivered) return;
    copyInto(out, piece.substr(before < delivered ? delivered - before : 0));
  });
}

// One member's DEFLATE data and trailer, from `body` (which starts at the data). Returns the
// bytes used, or the error after the bytes decoded so far have been delivered.
Result<size_t> gzipMember(std::string_view body, OutputBuffer& out) {
  constexpr size_t kTrailer = 8;
  Tally tally;
  auto outcome = inflateChecked(body, Check::Crc32, tally, out);
  if (outcome.status != InflateStatus::End) return inflateError(outcome);
  std::string_view trailer = body.substr(outcome.consumed);
  if (trailer.size() < kTrailer) return Error("unexpected EOF");
  if (loadLE32(trailer.data()) != tally.crc ||
      loadLE32(trailer.data() + 4) != static_cast<uint32_t>(tally.size)) {
    return Error("gzip: invalid checksum");
  }
  return outcome.consumed + kTrailer;
}

}  // namespace

Error encode(Format format, std::string_view input, int level, std::string_view entryName,
             ByteBuffer& out) {
  StreamOptions options;
  options.level = level;
  options.entryName = std::string(entryName);
  options.inputSize = input.size();
  size_t at = 0;
  auto encoding = encodeStream(
      format,
      [&](char* buffer, size_t size) -> Result<size_t> {
        const size_t n = std::min(size, input.size() - at);
        std::copy(input.begin() + at, input.begin() + at + n, buffer);
        at += n;
        return n;
      },
      [&](std::string_view piece) -> Error {
        const size_t end = out.size();
        if (!out.resize(end + piece.size())) return Error("out of memory");
        std::copy(piece.begin(), piece.end(), out.data() + end);
        return {};
      },
      options);
  return encoding.error;
}

namespace {

Decoded gzipInto(std::string_view input, OutputBuffer& out) {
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
    auto used = gzipMember(input.substr(at + *header), out);
    if (!used) {
      decoded.error = used.error();
      return decoded;
    }
    at += *header + *used;
  }
}

Decoded zlibInto(std::string_view input, OutputBuffer& out) {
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
  const uint8_t cmf = byteAt(input, 0), flg = byteAt(input, 1);
  if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || loadBE16(input.data()) % 31 != 0) {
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
  auto outcome = inflateChecked(body, Check::Adler32, tally, out);
  if (outcome.status != InflateStatus::End) {
    decoded.error = inflateError(outcome);
  } else if (body.size() - outcome.consumed < 4) {
    decoded.error = Error("unexpected EOF");
  } else if (loadBE32(body.data() + outcome.consumed) != tally.adler) {
    decoded.error = Error("zlib: invalid checksum");
  }
  return decoded;
}

Decoded brotliInto(std::string_view input, OutputBuffer& out) {
  Decoded decoded;
  decoded.output = true;
  decoded.error = streamError(brotliDecompress(input, out), "brotli");
  return decoded;
}

Decoded zstdInto(std::string_view input, OutputBuffer& out) {
  Decoded decoded;
  auto outcome = zstdDecompress(input, out);
  decoded.output = outcome.decoded;
  decoded.error = streamError(outcome, "zstd");
  return decoded;
}

Decoded snappyInto(std::string_view input, OutputBuffer& out) {
  Decoded decoded;
  ByteBuffer buffer;
  if (snappyDecompress(input, buffer)) {
    decoded.error = Error("snappy: corrupt input");
    return decoded;
  }
  decoded.output = true;
  copyInto(out, buffer.view());
  return decoded;
}

Decoded s2Into(std::string_view input, OutputBuffer& out) {
  Decoded decoded;
  auto block = s2Decode(input);
  if (!block) {
    decoded.error = block.error();
    return decoded;
  }
  decoded.output = true;
  copyInto(out, *block);
  return decoded;
}

}  // namespace

Decoded decodeGzip(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return gzipInto(input, out);
}

Decoded decodeZlib(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return zlibInto(input, out);
}

Decoded decodeBrotli(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return brotliInto(input, out);
}

Decoded decodeZstd(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return zstdInto(input, out);
}

Decoded decodeSnappy(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return snappyInto(input, out);
}

Decoded decodeS2(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return s2Into(input, out);
}

Decoded decode(Format format, std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return decode(format, input, out);
}

Decoded decode(Format format, std::string_view input, OutputBuffer& out) {
  switch (format) {
    case Format::Gzip:
      return gzipInto(input, out);
    case Format::Zlib:
      return zlibInto(input, out);
    case Format::Brotli:
      return brotliInto(input, out);
    case Format::Zstd:
      return zstdInto(input, out);
    case Format::Snappy:
      return snappyInto(input, out);
    case Format::S2:
      return s2Into(input, out);
    case Format::None:
    case Format::Zip:
    case Format::Xz:
      break;
  }
  return {};
}

}  // namespace zoze::codec
