#include "codec/codec.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <snappy.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/text.h"
#include "sys/dynlib.h"
#include "sys/sonames.h"
#include "sys/sys.h"

namespace zoze::codec {
namespace {

// Buffers from this size on are placed on huge pages.
constexpr size_t kLargeBuffer = size_t{8} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

// Decoders hand their output on in pieces of this size.
constexpr size_t kPiece = OutputBuffer::kMaxRoom;

// zlib and ISA-L count in 32 bits; larger inputs are fed in slices.
constexpr size_t kMaxSlice = UINT_MAX / 2;

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept { *this = std::move(other); }

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this == &other) return *this;
  if (!adopted_) std::free(data_);
  adopted_ = other.adopted_;
  text_ = std::move(other.text_);
  data_ = adopted_ ? text_.data() : other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = other.capacity_ = 0;
  other.adopted_ = false;
  other.text_.clear();
  return *this;
}

ByteBuffer::~ByteBuffer() {
  if (!adopted_) std::free(data_);
}

void ByteBuffer::adopt(std::string&& text) {
  if (!adopted_) std::free(data_);
  adopted_ = true;
  text_ = std::move(text);
  data_ = text_.data();
  size_ = capacity_ = text_.size();
}

bool ByteBuffer::resize(size_t size) {
  if (adopted_) {
    if (size > text_.size()) text_.resize(size);
    data_ = text_.data();
    size_ = size;
    return true;
  }
  if (size > capacity_ && size >= kLargeBuffer) {
    // A large buffer (an encoder's output bound) on huge pages: writing it then takes a page
    // fault per 2 MiB instead of per 4 KiB, which costs a compressor a third of its time.
    // Growth is geometric, so that small appends after the data rarely move it.
    size_t wanted = std::max(size, capacity_ + capacity_ / 2);
    wanted = (wanted + kHugePage - 1) / kHugePage * kHugePage;
    void* grown = std::aligned_alloc(kHugePage, wanted);
    if (!grown) return false;
    sys::adviseHugePages(grown, wanted);
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);
    data_ = static_cast<char*>(grown);
    capacity_ = wanted;
  }
  if (size > capacity_) {
    void* grown = std::realloc(data_, size);
    if (!grown) return false;
    data_ = static_cast<char*>(grown);
    capacity_ = size;
  }
  size_ = size;
  return true;
}

std::span<char> SinkOutput::room(size_t size) {
  static_cast<void>(size);
  if (!piece_) piece_.reset(new char[kMaxRoom]);
  return {piece_.get(), kMaxRoom};
}

void SinkOutput::commit(size_t size) { sink_(std::string_view(piece_.get(), size)); }

void copyInto(OutputBuffer& out, std::string_view bytes) {
  while (!bytes.empty()) {
    std::span<char> room = out.room(std::min(bytes.size(), OutputBuffer::kMaxRoom));
    const size_t n = std::min(bytes.size(), room.size());
    std::memcpy(room.data(), bytes.data(), n);
    out.commit(n);
    bytes.remove_prefix(n);
  }
}

uint32_t adler32(uint32_t adler, std::string_view data) {
  return libdeflate_adler32(adler, data.data(), data.size());
}

Error deflateRaw(std::string_view input, int level, ByteBuffer& out) {
  const Error noMemory("out of memory");
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(std::clamp(level, 1, 12)), libdeflate_free_compressor);
  if (!compressor) return noMemory;
  size_t start = out.size();
  size_t bound = libdeflate_deflate_compress_bound(compressor.get(), input.size());
  if (!out.resize(start + bound)) return noMemory;
  size_t written = libdeflate_deflate_compress(compressor.get(), input.data(), input.size(),
                                               out.data() + start, bound);
  // The bound always suffices, so a zero size cannot happen for a real result.
  if (written == 0) return noMemory;
  out.resize(start + written);
  return {};
}

namespace {

// ISA-L's decoder, opened when the first DEFLATE stream is decoded rather than at every start.
// Only the struct layout and constants come from its header.
struct IsalApi {
  void (*inflate_init)(inflate_state*);
  int (*inflate)(inflate_state*);
  // gzip's CRC-32 (zlib's and libdeflate's, continued the same way), about four times as fast
  // as libdeflate's where the processor has wide carry-less multiplication.
  uint32_t (*crc32)(uint32_t, const unsigned char*, uint64_t);
};

std::optional<IsalApi> bindIsal() {
  IsalApi api{};
  auto isal = sys::DynamicLibrary::open({sys::kIsalSoname});
  if (!isal || isal->bind(api.inflate_init, "isal_inflate_init") ||
      isal->bind(api.inflate, "isal_inflate") || isal->bind(api.crc32, "crc32_gzip_refl")) {
    return std::nullopt;
  }
  return api;
}

// The loaded functions, or nullptr when the library is not installed; loaded once per process.
const IsalApi* isalApi() {
  static const std::optional<IsalApi> loaded = bindIsal();
  return loaded ? &*loaded : nullptr;
}

// Below this the library is not worth opening for a checksum.
constexpr size_t kIsalCrcFrom = size_t{64} << 10;

}  // namespace

uint32_t crc32(uint32_t crc, std::string_view data) {
  if (data.size() >= kIsalCrcFrom) {
    if (const IsalApi* isal = isalApi()) {
      return isal->crc32(crc, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    }
  }
  return libdeflate_crc32(crc, data.data(), data.size());
}

InflateOutcome inflateRawFast(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return inflateRawFast(input, out);
}

InflateOutcome inflateRawFast(std::string_view input, OutputBuffer& out) {
  const IsalApi* isal = isalApi();
  if (isal == nullptr) {
    return inflateRawStream(input, [&out](std::string_view piece) { copyInto(out, piece); });
  }
  InflateOutcome outcome;
  // The state holds the Huffman tables and a 64 KiB history: too large for the stack.
  auto state = std::make_unique<inflate_state>();
  isal->inflate_init(state.get());
  state->crc_flag = ISAL_DEFLATE;
  size_t offset = 0;  // input handed to the decoder so far
  for (;;) {
    if (state->avail_in == 0 && offset < input.size()) {
      size_t slice = std::min(input.size() - offset, kMaxSlice);
      state->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input.data() + offset));
      state->avail_in = static_cast<uint32_t>(slice);
      offset += slice;
    }
    uint32_t availIn = state->avail_in;
    int bufferedIn = state->tmp_in_size;
    std::span<char> room = out.room(kPiece);
    state->next_out = reinterpret_cast<uint8_t*>(room.data());
    state->avail_out = static_cast<uint32_t>(room.size());
    int rc = isal->inflate(state.get());
    size_t made = room.size() - state->avail_out;
    if (made > 0) {
      outcome.produced += made;
      out.commit(made);
    }
    if (rc != ISAL_DECOMP_OK) {
      outcome.status = InflateStatus::Corrupt;
      break;
    }
    if (state->block_state == ISAL_BLOCK_FINISH) {
      outcome.status = InflateStatus::End;
      // The decoder reads ahead in whole bytes; what it holds unread goes back to the input.
      outcome.consumed = offset - state->avail_in - static_cast<size_t>(state->read_in_length / 8);
      return outcome;
    }
    bool progressed = made > 0 || state->avail_in != availIn || state->tmp_in_size != bufferedIn;
    if (!progressed) {
      outcome.status = state->avail_in == 0 && offset >= input.size() ? InflateStatus::Truncated
                                                                      : InflateStatus::Corrupt;
      break;
    }
  }
  outcome.consumed = offset - state->avail_in;
  return outcome;
}

InflateOutcome inflateRawStream(std::string_view input, const Sink& sink) {
  InflateOutcome outcome;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) {
    outcome.status = InflateStatus::NoMemory;
    return outcome;
  }
  std::unique_ptr<char[]> piece(new char[kPiece]);
  size_t offset = 0;
  int rc = Z_OK;
  for (;;) {
    if (stream.avail_in == 0 && offset < input.size()) {
      size_t slice = std::min(input.size() - offset, kMaxSlice);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + offset));
      stream.avail_in = static_cast<uInt>(slice);
      offset += slice;
    }
    stream.next_out = reinterpret_cast<Bytef*>(piece.get());
    stream.avail_out = static_cast<uInt>(kPiece);
    rc = inflate(&stream, Z_NO_FLUSH);
    size_t made = kPiece - stream.avail_out;
    if (made > 0) {
      outcome.produced += made;
      sink(std::string_view(piece.get(), made));
    }
    if (rc == Z_STREAM_END) {
      outcome.status = InflateStatus::End;
      break;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      outcome.status = InflateStatus::Corrupt;
      break;
    }
    if (rc == Z_MEM_ERROR) {
      outcome.status = InflateStatus::NoMemory;
      break;
    }
    // Z_OK or Z_BUF_ERROR: more output is pending, or the input is used up.
    if (stream.avail_in == 0 && offset >= input.size() && made == 0) {
      outcome.status = InflateStatus::Truncated;
      break;
    }
  }
  outcome.consumed = (offset - stream.avail_in);
  inflateEnd(&stream);
  return outcome;
}

Error zstdCompress(std::string_view input, int level, ByteBuffer& out) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!context) return Error("out of memory");
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
  const size_t start = out.size();
  size_t bound = ZSTD_compressBound(input.size());
  if (ZSTD_isError(bound)) return Error(lowerFirst(ZSTD_getErrorName(bound)));
  if (!out.resize(start + bound)) return Error("out of memory");
  size_t written =
      ZSTD_compress2(context.get(), out.data() + start, bound, input.data(), input.size());
  if (ZSTD_isError(written)) return Error(lowerFirst(ZSTD_getErrorName(written)));
  out.resize(start + written);
  return {};
}

StreamOutcome zstdDecompress(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return zstdDecompress(input, out);
}

StreamOutcome zstdDecompress(std::string_view input, OutputBuffer& out) {
  StreamOutcome outcome;
  if (input.empty()) return outcome;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) {
    outcome.error = Error("out of memory");
    return outcome;
  }
  // The window stays in the decoder's own buffer, and only the output is copied out: a reader of
  // the output on another thread then never pulls away the lines the decoder still matches
  // against (decoding straight into shared memory made it half as fast).
  ZSTD_inBuffer in{input.data(), input.size(), 0};
  size_t pending = 0;
  for (;;) {
    std::span<char> room = out.room(kPiece);
    ZSTD_outBuffer piece{room.data(), room.size(), 0};
    size_t rc = ZSTD_decompressStream(context.get(), &piece, &in);
    if (piece.pos > 0) {
      outcome.produced += piece.pos;
      outcome.decoded = true;
      out.commit(piece.pos);
    }
    if (ZSTD_isError(rc)) {
      outcome.error = Error(lowerFirst(ZSTD_getErrorName(rc)));
      return outcome;
    }
    pending = rc;
    if (rc == 0) outcome.decoded = true;
    if (in.pos < in.size) continue;
    // The input is used up. A frame that ended and was flushed whole is the end, also when its
    // last bytes filled the buffer exactly (the hint that follows would be the next frame's
    // header); a full buffer otherwise may hold back more.
    if (rc == 0 || piece.pos < piece.size) break;
  }
  if (pending != 0) {
    outcome.truncated = true;
    outcome.error = Error("truncated");
  }
  return outcome;
}

Error brotliCompress(std::string_view input, int quality, int windowBits, ByteBuffer& out) {
  size_t bound = BrotliEncoderMaxCompressedSize(input.size());
  if (bound == 0) return Error("brotli: encoding failed");
  const size_t start = out.size();
  if (!out.resize(start + bound)) return Error("out of memory");
  size_t written = bound;
  if (!BrotliEncoderCompress(quality, windowBits, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &written,
                             reinterpret_cast<uint8_t*>(out.data() + start))) {
    return Error("brotli: encoding failed");
  }
  out.resize(start + written);
  return {};
}

StreamOutcome brotliDecompress(std::string_view input, const Sink& sink) {
  SinkOutput out(sink);
  return brotliDecompress(input, out);
}

StreamOutcome brotliDecompress(std::string_view input, OutputBuffer& out) {
  StreamOutcome outcome;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) {
    outcome.error = Error("out of memory");
    return outcome;
  }
  const uint8_t* next = reinterpret_cast<const uint8_t*>(input.data());
  size_t available = input.size();
  // Output in pieces the size of a cache, written and hashed while they are hot, where the
  // decoder's own ring buffer spans the whole window (4 MiB or more).
  for (;;) {
    std::span<char> room = out.room(kPiece);
    uint8_t* to = reinterpret_cast<uint8_t*>(room.data());
    size_t left = room.size();
    auto result =
        BrotliDecoderDecompressStream(state.get(), &available, &next, &left, &to, nullptr);
    if (size_t taken = room.size() - left; taken > 0) {
      outcome.produced += taken;
      out.commit(taken);
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      outcome.decoded = true;
      if (available > 0) outcome.error = Error("excessive input");
      return outcome;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      std::string name = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()));
      // The library's names read "_ERROR_FORMAT_PADDING_1"; keep the meaningful part.
      if (name.rfind("_ERROR_", 0) == 0) name = name.substr(7);
      outcome.error = Error(name);
      return outcome;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available == 0) {
      outcome.truncated = true;
      outcome.error = Error("truncated");
      return outcome;
    }
  }
}

Error snappyCompress(std::string_view input, ByteBuffer& out) {
  if (input.size() > UINT32_MAX) return Error("snappy: input too large");
  size_t bound = snappy::MaxCompressedLength(input.size());
  const size_t start = out.size();
  if (!out.resize(start + bound)) return Error("out of memory");
  size_t written = 0;
  snappy::RawCompress(input.data(), input.size(), out.data() + start, &written);
  out.resize(start + written);
  return {};
}

Error snappyDecompress(std::string_view input, ByteBuffer& out) {
  const Error corrupt("snappy: corrupt input");
  size_t length = 0;
  if (!snappy::GetUncompressedLength(input.data(), input.size(), &length)) return corrupt;
  // The validation pass decodes without writing, so a length that the elements do not produce
  // is refused before anything of that size is allocated.
  if (!snappy::IsValidCompressedBuffer(input.data(), input.size())) return corrupt;
  if (!out.resize(length)) return Error("out of memory");
  if (!snappy::RawUncompress(input.data(), input.size(), out.data())) return corrupt;
  return {};
}

}  // namespace zoze::codec
