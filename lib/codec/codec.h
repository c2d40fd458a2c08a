#pragma once
// Whole-buffer encoders and streaming decoders over the compression libraries: raw DEFLATE
// (libdeflate to encode; ISA-L to decode fast, zlib to decode exactly up to a damage),
// Zstandard, Brotli and Snappy blocks. The container framing that a format adds around raw
// DEFLATE (gzip, zlib, zip) is in codec/formats.h and codec/zipwriter.h; these functions handle
// only the codec's own data. Encoders append to the buffer they are given.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zoze::codec {

/// A byte buffer that grows without clearing the new bytes (the codecs overwrite them).
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  /// Sets the size; new bytes are left as they are. Returns false when memory runs out.
  bool resize(size_t size);
  /// Takes over the text's bytes as the buffer's contents, without copying them.
  void adopt(std::string&& text);
  char* data() { return data_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  // Set when the bytes live in an adopted text rather than in malloc'd memory.
  bool adopted_ = false;
  std::string text_;
};

/// Receives decoded bytes as a decoder produces them.
using Sink = std::function<void(std::string_view)>;

/// Memory that the receiver of decoded bytes lends a decoder, so that the output reaches it
/// without a copy: the decoder decodes into room() and hands the bytes on with commit().
class OutputBuffer {
 public:
  /// The largest room a decoder asks for.
  static constexpr size_t kMaxRoom = size_t{1} << 18;

  virtual ~OutputBuffer() = default;
  /// At least `size` (at most kMaxRoom) contiguous writable bytes.
  virtual std::span<char> room(size_t size) = 0;
  /// Hands on the first `size` bytes written into the last room().
  virtual void commit(size_t size) = 0;
};

/// Copies bytes made elsewhere into the output, through rooms of at most kMaxRoom.
void copyInto(OutputBuffer& out, std::string_view bytes);

/// An OutputBuffer of its own memory that hands each commit to the sink.
class SinkOutput final : public OutputBuffer {
 public:
  explicit SinkOutput(const Sink& sink) : sink_(sink) {}
  std::span<char> room(size_t size) override;
  void commit(size_t size) override;

 private:
  const Sink& sink_;
  std::unique_ptr<char[]> piece_;
};

/// CRC-32 (ISO-HDLC, as gzip and zip use) continued from `crc` (0 to start).
uint32_t crc32(uint32_t crc, std::string_view data);
/// Adler-32 continued from `adler` (1 to start).
uint32_t adler32(uint32_t adler, std::string_view data);

/// Appends the raw DEFLATE encoding of `input` to `out` at `level` 1 to 12 (10 to 12 are the
/// slower, stronger levels). The only error is "out of memory".
Error deflateRaw(std::string_view input, int level, ByteBuffer& out);

enum class InflateStatus {
  End,        // the final block ended
  Truncated,  // the input ended inside the stream
  Corrupt,    // the data is not valid DEFLATE
  NoMemory,
};

struct InflateOutcome {
  InflateStatus status = InflateStatus::Corrupt;
  size_t consumed = 0;  // input bytes used: the whole stream at End, the read position otherwise
  size_t produced = 0;  // output bytes decoded
};

/// Decodes one raw DEFLATE stream from the start of `input` with ISA-L, handing the output to
/// `sink` in cache-sized pieces. At End, `consumed` is exact. On damage the decoder may stop
/// short of the last bytes that precede it, and the read position is approximate:
/// `inflateRawStream` gives the exact prefix and position. ISA-L is opened on first use; where it
/// is not installed, this is `inflateRawStream`.
InflateOutcome inflateRawFast(std::string_view input, OutputBuffer& out);
InflateOutcome inflateRawFast(std::string_view input, const Sink& sink);

/// Decodes one raw DEFLATE stream from the start of `input`, handing the output to `sink` in
/// pieces as it is produced; the bytes before a damage are delivered.
InflateOutcome inflateRawStream(std::string_view input, const Sink& sink);

/// One Zstandard frame with the content size and the content checksum; `level` is the library's
/// compression level, appended to `out`. An empty input gives a valid frame of empty content.
/// Errors: "out of memory", the library's text.
Error zstdCompress(std::string_view input, int level, ByteBuffer& out);

struct StreamOutcome {
  /// Empty on success, else the library's description of the failure (or "truncated").
  Error error;
  bool truncated = false;
  /// Whether anything counts as decoded: bytes were produced or a frame ended.
  bool decoded = false;
  size_t produced = 0;
};

/// Decodes every Zstandard frame of the input (skippable frames are skipped), in order, with the
/// library's default window limit, handing the output to `sink` as it is produced.
StreamOutcome zstdDecompress(std::string_view input, OutputBuffer& out);
StreamOutcome zstdDecompress(std::string_view input, const Sink& sink);

/// One Brotli stream at `quality` 0 to 11 with a window of 2^`windowBits` bytes, generic mode,
/// appended to `out`. Errors: "out of memory", "brotli: encoding failed".
Error brotliCompress(std::string_view input, int quality, int windowBits, ByteBuffer& out);

/// Decodes one Brotli stream, handing the output to `sink` as it is produced. Bytes after the
/// end of the stream are an error ("excessive input").
StreamOutcome brotliDecompress(std::string_view input, OutputBuffer& out);
StreamOutcome brotliDecompress(std::string_view input, const Sink& sink);

/// The Snappy block format: the input length as a varint, then the elements. Inputs of 4 GiB or
/// more cannot be encoded ("snappy: input too large"). Appended to `out`.
Error snappyCompress(std::string_view input, ByteBuffer& out);

/// Decodes a Snappy block after checking the whole block first, so that a declared length that
/// the data does not produce is never allocated. `out` holds the result; the error is "snappy:
/// corrupt input" for any invalid block, or "out of memory".
Error snappyDecompress(std::string_view input, ByteBuffer& out);

}  // namespace zoze::codec
