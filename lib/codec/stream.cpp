#include "codec/stream.h"

#include <brotli/encode.h>
#include <libdeflate.h>
#include <snappy.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getCParams
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "base/byteorder.h"
#include "base/text.h"
#include "codec/deflatejoin.h"
#include "codec/zipwriter.h"
#include "s2/s2.h"
#include "sys/dynlib.h"
#include "sys/sonames.h"
#include "sys/sys.h"

namespace zoze::codec {
namespace {

constexpr int kBrotliWindowBits = 22;
constexpr int kZipDeflateLevel = 5;
// Snappy and S2 encode windows of this size (a multiple of Snappy's own 64 KiB fragments, so
// Snappy's elements are exactly those of the whole input).
constexpr size_t kBlockWindow = size_t{4} << 20;
// Input and output pieces of the Zstandard and Brotli loops.
constexpr size_t kStreamPiece = size_t{1} << 20;
// The input of one Zstandard worker's job. Each job also reads up to a job's worth of the input
// before it (libzstd's overlap, which may not exceed the job), so a worker holds about one and a
// half jobs (its part of libzstd's input ring and its output) beside its match tables. libzstd's
// default (four windows per job) would hold over 200 MiB on 15 threads.
constexpr int kZstdJobLog = 21;
constexpr uint64_t kZstdJob = uint64_t{1} << kZstdJobLog;
// A worker's match table has at most one entry per four bytes of the window (2^20 entries, 6.5 MiB
// with the row match finder, at a 4 MiB window): a job reads at most two jobs of input, where more
// entries find little more and leave room for fewer workers.
constexpr unsigned kZstdWindowPerHashEntryLog = 2;
// What the Zstandard workers may hold together.
constexpr uint64_t kZstdWorkerMemory = uint64_t{96} << 20;

// The source read to full pieces, counting what it gave and keeping its error.
struct Input {
  const Source& source;
  uint64_t consumed = 0;
  bool ended = false;
  // Set once a read has succeeded (or found the end).
  bool started = false;
  Error error;

  size_t fill(char* buffer, size_t size) {
    size_t got = 0;
    while (got < size && !ended) {
      auto read = source(buffer + got, size - got);
      if (!read) {
        error = read.error();
        ended = true;
      } else if (*read == 0) {
        ended = true;
        started = true;
      } else {
        got += *read;
        started = true;
      }
    }
    consumed += got;
    return got;
  }
};

// The writer, counting what it took; after its first error nothing more is written. What comes
// before the first read of the input (a header) is held until that read succeeds, so that an
// input that cannot be read at all produces no output.
struct Output {
  const Writer& writer;
  const Input& in;
  uint64_t produced = 0;
  Error error;
  std::string held;

  bool put(std::string_view piece) {
    if (error) return false;
    if (!in.started) {
      held += piece;
      return true;
    }
    if (!held.empty()) {
      std::string first = std::move(held);
      held.clear();
      if (!write(first)) return false;
    }
    return write(piece);
  }
  // Hands over what is still held, once the input has been read without error.
  void flush() {
    if (!error && !in.error && !held.empty()) {
      std::string first = std::move(held);
      held.clear();
      write(first);
    }
  }

 private:
  bool write(std::string_view piece) {
    if (piece.empty()) return true;
    error = writer(piece);
    produced += piece.size();
    return !error;
  }
};

std::string uvarint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>(value | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
  return out;
}

// The bytes of a uvarint at the start of `data`.
size_t uvarintLength(std::string_view data) {
  size_t n = 0;
  while (n < data.size() && (static_cast<uint8_t>(data[n]) & 0x80)) ++n;
  return n + 1;
}

using Compressor = std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)>;

Compressor newCompressor(int level) {
  return Compressor(libdeflate_alloc_compressor(std::clamp(level, 1, 12)),
                    libdeflate_free_compressor);
}

enum class Check { Crc32, Adler32 };

// One chunk of input and its compressed form.
struct Chunk {
  std::unique_ptr<char[]> input;
  size_t size = 0;
  // Known to be the input's last chunk when it was read (it came up short).
  bool last = false;
  ByteBuffer output;
  uint32_t check = 0;
  bool ok = false;
  bool done = false;
};

// Compresses the chunk as a stream of its own; a chunk that another follows is made joinable
// when `join` says so.
void compressChunk(Chunk& chunk, libdeflate_compressor* compressor, Check check, bool join) {
  chunk.ok = false;
  if (!compressor) return;
  const std::string_view data(chunk.input.get(), chunk.size);
  chunk.check = check == Check::Crc32 ? crc32(0, data) : adler32(1, data);
  const size_t bound = libdeflate_deflate_compress_bound(compressor, chunk.size);
  if (!chunk.output.resize(bound)) return;
  const size_t written =
      libdeflate_deflate_compress(compressor, data.data(), data.size(), chunk.output.data(), bound);
  if (written == 0) return;
  chunk.output.resize(written);
  // A chunk that another follows ends on a byte boundary without the final-block flag.
  chunk.ok = chunk.last || !join || makeJoinable(chunk.output, 0);
}

// What a DEFLATE run gives the container around it.
struct DeflateTotals {
  uint32_t check = 0;
  uint64_t size = 0;
  uint64_t compressed = 0;
};

// Threads that compress the chunks handed to them, in any order.
class ChunkWorkers {
 public:
  ChunkWorkers(std::vector<Chunk>& chunks, int level, Check check)
      : chunks_(chunks), level_(level), check_(check) {}
  ~ChunkWorkers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void start(int count) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  }
  void submit(size_t slot) {
    {
      std::lock_guard lock(mutex_);
      chunks_[slot].done = false;
      queue_.push_back(slot);
    }
    wake_.notify_one();
  }
  void wait(size_t slot) {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return chunks_[slot].done; });
  }

 private:
  void work() {
    Compressor compressor = newCompressor(level_);
    for (;;) {
      size_t slot;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
      }
      compressChunk(chunks_[slot], compressor.get(), check_, true);
      {
        std::lock_guard lock(mutex_);
        chunks_[slot].done = true;
      }
      finished_.notify_all();
    }
  }

  std::vector<Chunk>& chunks_;
  int level_;
  Check check_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::deque<size_t> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Hands a compressed chunk to the output and adds it to the totals; when it is the input's last
// and yet joinable (the input ended just after a full chunk), an empty final block closes the
// stream.
bool emitChunk(Output& out, Chunk& chunk, bool last, Check check, DeflateTotals& totals,
               Error& error) {
  if (!chunk.ok) {
    error = Error("out of memory");
    return false;
  }
  if (!out.put(chunk.output.view())) return false;
  totals.compressed += chunk.output.size();
  if (last && !chunk.last) {
    if (!out.put(std::string_view("\x03\x00", 2))) return false;
    totals.compressed += 2;
  }
  totals.check = check == Check::Crc32
                     ? static_cast<uint32_t>(crc32_combine(totals.check, chunk.check,
                                                           static_cast<z_off_t>(chunk.size)))
                     : static_cast<uint32_t>(adler32_combine(totals.check, chunk.check,
                                                             static_cast<z_off_t>(chunk.size)));
  totals.size += chunk.size;
  return true;
}

// Chunks one thread compresses before it walks them, side by side: a few times the streams
// walked together, so that lanes seldom run empty.
constexpr size_t kInTurnBatch = 4 * kWalkedTogether;

// One thread: the chunks are compressed in turn and walked to their final blocks a batch at a
// time, side by side (codec/deflatejoin.h), which takes far less than walking each alone.
bool deflateInTurn(Input& in, Output& out, int level, size_t chunkSize, Check check,
                   DeflateTotals& totals, Error& error) {
  Compressor compressor = newCompressor(level);
  std::array<Chunk, kInTurnBatch> chunks;
  for (Chunk& chunk : chunks) {
    chunk.input.reset(new (std::nothrow) char[chunkSize]);
    if (!chunk.input) {
      error = Error("out of memory");
      return false;
    }
  }
  totals.check = check == Check::Crc32 ? 0 : 1;
  for (bool first = true;;) {
    // A few chunks; the input's last one is known by coming up short.
    size_t ready = 0;
    bool ended = false;
    while (ready < chunks.size() && !ended) {
      Chunk& chunk = chunks[ready];
      chunk.size = in.fill(chunk.input.get(), chunkSize);
      if (in.error) return false;
      chunk.last = chunk.size < chunkSize;
      ended = chunk.last;
      // Nothing after a full chunk: that one was the last, and stays a stream of its own.
      if (chunk.size == 0 && !first) {
        if (ready > 0) chunks[ready - 1].last = true;
        break;
      }
      compressChunk(chunk, compressor.get(), check, false);
      first = false;
      ++ready;
    }
    // Every chunk but the input's last is joined to the next.
    const size_t joined = ready > 0 && chunks[ready - 1].last ? ready - 1 : ready;
    std::array<ByteBuffer*, kInTurnBatch> outputs{};
    bool ok = true;
    for (size_t i = 0; i < joined; ++i) {
      outputs[i] = &chunks[i].output;
      ok = ok && chunks[i].ok;
    }
    if (ok && !makeJoinable(std::span(outputs.data(), joined))) {
      for (size_t i = 0; i < joined; ++i) chunks[i].ok = false;
    }
    for (size_t i = 0; i < ready; ++i) {
      if (!emitChunk(out, chunks[i], ended && i + 1 == ready, check, totals, error)) return false;
    }
    if (ended) {
      // The input ended just after a full batch of chunks, all joined: an empty final block
      // closes the stream.
      if (ready == 0) {
        if (!out.put(std::string_view("\x03\x00", 2))) return false;
        totals.compressed += 2;
      }
      return true;
    }
  }
}

// Compresses the whole input as one raw DEFLATE stream: chunks compressed independently (on
// worker threads when there are several and more than one chunk), written in order. Returns
// false when reading, compressing or writing failed (the error is in `in` or `out`).
bool deflateChunks(Input& in, Output& out, int level, int threads, size_t chunkSize, Check check,
                   DeflateTotals& totals, Error& error) {
  chunkSize = std::max<size_t>(chunkSize, 1);
  if (threads <= 1) return deflateInTurn(in, out, level, chunkSize, check, totals, error);
  const size_t slots = static_cast<size_t>(2 * threads);
  std::vector<Chunk> chunks(slots);
  Compressor inline_ = newCompressor(level);
  std::optional<ChunkWorkers> workers;

  auto emit = [&](Chunk& chunk, bool last) {
    return emitChunk(out, chunk, last, check, totals, error);
  };
  auto await = [&](size_t slot) {
    if (workers) workers->wait(slot);
  };

  totals.check = check == Check::Crc32 ? 0 : 1;
  for (uint64_t seq = 0;; ++seq) {
    Chunk& chunk = chunks[seq % slots];
    if (seq >= slots) {
      // The chunk after this one has been read, so this one is not the last.
      await(seq % slots);
      if (!emit(chunk, false)) return false;
    }
    if (!chunk.input) chunk.input.reset(new (std::nothrow) char[chunkSize]);
    if (!chunk.input) {
      error = Error("out of memory");
      return false;
    }
    chunk.size = in.fill(chunk.input.get(), chunkSize);
    if (in.error) return false;
    uint64_t lastSeq = seq;
    if (chunk.size == 0 && seq > 0) {
      lastSeq = seq - 1;
    } else {
      chunk.last = chunk.size < chunkSize;
      if (!(seq == 0 && chunk.last)) {
        if (!workers) {
          workers.emplace(chunks, level, check);
          workers->start(threads);
        }
        workers->submit(seq % slots);
      } else {
        compressChunk(chunk, inline_.get(), check, true);
        chunk.done = true;
      }
      if (!chunk.last) continue;
    }
    // Chunks up to seq - slots have been written; the rest follow in order.
    for (uint64_t s = seq + 1 >= slots ? seq + 1 - slots : 0; s <= lastSeq; ++s) {
      await(s % slots);
      if (!emit(chunks[s % slots], s == lastSeq)) return false;
    }
    return true;
  }
}

Encoding finish(const Input& in, Output& out, Error error) {
  if (!error) out.flush();
  Encoding e;
  e.consumed = in.consumed;
  e.produced = out.produced;
  e.readError = in.error;
  e.error = out.error ? out.error : error;
  return e;
}

Encoding gzipStream(Input& in, Output& out, const StreamOptions& o) {
  const int level = o.level;
  const uint8_t extraFlags = level >= 9 ? 2 : (level == 1 ? 4 : 0);
  const char header[10] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, static_cast<char>(extraFlags), '\xff'};
  Error error;
  DeflateTotals totals;
  if (out.put(std::string_view(header, sizeof header)) &&
      deflateChunks(in, out, level, o.threads, o.deflateChunk, Check::Crc32, totals, error)) {
    char trailer[8];
    storeLE32(trailer, totals.check);
    storeLE32(trailer + 4, static_cast<uint32_t>(totals.size));
    out.put(std::string_view(trailer, 8));
  }
  return finish(in, out, error);
}

Encoding zlibStream(Input& in, Output& out, const StreamOptions& o) {
  const int level = o.level;
  const char levelByte = static_cast<char>(level == 1   ? 0x01
                                           : level <= 5 ? 0x5e
                                           : level == 6 ? 0x9c
                                                        : 0xda);
  const char header[2] = {'\x78', levelByte};
  Error error;
  DeflateTotals totals;
  if (out.put(std::string_view(header, 2)) &&
      deflateChunks(in, out, level, o.threads, o.deflateChunk, Check::Adler32, totals, error)) {
    char trailer[4];
    storeBE32(trailer, totals.check);
    out.put(std::string_view(trailer, 4));
  }
  return finish(in, out, error);
}

Encoding zipStream(Input& in, Output& out, const StreamOptions& o) {
  zip::StreamedEntry entry;
  entry.name = o.entryName;
  // Zip64 from the start only for an entry of 4 GiB or more, or one whose DEFLATE data may reach
  // 4 GiB; one of unknown size takes it in the trailer if it turns out to need it.
  if (o.inputSize) entry.zip64 = *o.inputSize + *o.inputSize / 4096 + 4096 >= UINT32_MAX;
  auto header = zip::entryHeader(entry);
  if (!header) return finish(in, out, header.error());
  Error error;
  DeflateTotals totals;
  if (out.put(*header) && deflateChunks(in, out, kZipDeflateLevel, o.threads, o.deflateChunk,
                                        Check::Crc32, totals, error)) {
    entry.crc = totals.check;
    entry.size = totals.size;
    entry.compressedSize = totals.compressed;
    out.put(zip::entryTrailer(entry));
  }
  return finish(in, out, error);
}

// The streaming functions of libzstd. The archive linked into the program is built without
// worker threads, so several threads take the shared library, opened on first use; where it is
// missing, the linked one compresses on one thread.
struct ZstdApi {
  decltype(&ZSTD_createCCtx) createCCtx = ZSTD_createCCtx;
  decltype(&ZSTD_freeCCtx) freeCCtx = ZSTD_freeCCtx;
  decltype(&ZSTD_CCtx_setParameter) setParameter = ZSTD_CCtx_setParameter;
  decltype(&ZSTD_CCtx_setPledgedSrcSize) setPledgedSrcSize = ZSTD_CCtx_setPledgedSrcSize;
  decltype(&ZSTD_compressStream2) compressStream2 = ZSTD_compressStream2;
  decltype(&ZSTD_isError) isError = ZSTD_isError;
  decltype(&ZSTD_getErrorName) getErrorName = ZSTD_getErrorName;
  decltype(&ZSTD_getErrorCode) getErrorCode = ZSTD_getErrorCode;
  bool threaded = false;
};

std::optional<ZstdApi> bindThreadedZstd() {
  ZstdApi api;
  auto zstd = sys::DynamicLibrary::open({sys::kZstdSoname});
  if (!zstd || zstd->bind(api.createCCtx, "ZSTD_createCCtx") ||
      zstd->bind(api.freeCCtx, "ZSTD_freeCCtx") ||
      zstd->bind(api.setParameter, "ZSTD_CCtx_setParameter") ||
      zstd->bind(api.setPledgedSrcSize, "ZSTD_CCtx_setPledgedSrcSize") ||
      zstd->bind(api.compressStream2, "ZSTD_compressStream2") ||
      zstd->bind(api.isError, "ZSTD_isError") ||
      zstd->bind(api.getErrorName, "ZSTD_getErrorName") ||
      zstd->bind(api.getErrorCode, "ZSTD_getErrorCode")) {
    return std::nullopt;
  }
  api.threaded = true;
  return api;
}

// The API for `threads` threads: the shared library when it is there and has worker threads.
const ZstdApi& zstdApi(int threads) {
  static const ZstdApi linked;
  if (threads <= 1) return linked;
  static const std::optional<ZstdApi> shared = bindThreadedZstd();
  return shared ? *shared : linked;
}

}  // namespace

ZstdWorkers zstdWorkers(int level, int threads) {
  if (threads <= 1) return {};
  ZstdWorkers plan;
  const ZSTD_compressionParameters p = ZSTD_getCParams(level, ZSTD_CONTENTSIZE_UNKNOWN, 0);
  plan.hashLog = std::min(p.hashLog, p.windowLog - kZstdWindowPerHashEntryLog);
  // Overlap 9 is the whole window; each step below halves it, down to one job. Below lazy2 the
  // prefix is half that (as libzstd's own defaults give lazy2 twice lazy's): re-reading it costs
  // those strategies up to a sixth of their time for half a percent of size.
  plan.overlapLog = 9 - std::max(0, static_cast<int>(p.windowLog) - kZstdJobLog) -
                    (p.strategy < ZSTD_lazy2 ? 1 : 0);
  std::unique_ptr<ZSTD_CCtx_params, decltype(&ZSTD_freeCCtxParams)> params(ZSTD_createCCtxParams(),
                                                                           ZSTD_freeCCtxParams);
  size_t tables = 0;
  if (params && !ZSTD_isError(ZSTD_CCtxParams_init(params.get(), level)) &&
      !ZSTD_isError(ZSTD_CCtxParams_setParameter(params.get(), ZSTD_c_hashLog,
                                                 static_cast<int>(plan.hashLog)))) {
    tables = ZSTD_estimateCCtxSize_usingCCtxParams(params.get());
  }
  if (tables == 0 || ZSTD_isError(tables)) return {};
  // libzstd's input ring has three jobs beyond one per worker.
  const uint64_t each = tables + kZstdJob + kZstdJob / 2;
  const uint64_t room = kZstdWorkerMemory - 3 * kZstdJob;
  plan.workers =
      static_cast<int>(std::clamp<uint64_t>(room / each, 1, static_cast<uint64_t>(threads)));
  return plan;
}

namespace {

Encoding zstdStream(Input& in, Output& out, const StreamOptions& o) {
  // An input known to fit a couple of jobs gains nothing from workers: it stays on this thread.
  const int threads = o.inputSize && *o.inputSize <= 2 * kZstdJob ? 1 : o.threads;
  const ZstdApi& z = zstdApi(threads);
  std::unique_ptr<ZSTD_CCtx, decltype(z.freeCCtx)> context(z.createCCtx(), z.freeCCtx);
  if (!context) return finish(in, out, Error("out of memory"));
  ZSTD_CCtx* cctx = context.get();
  z.setParameter(cctx, ZSTD_c_compressionLevel, o.level);
  z.setParameter(cctx, ZSTD_c_checksumFlag, 1);
  z.setParameter(cctx, ZSTD_c_contentSizeFlag, 1);
  if (const ZstdWorkers plan = zstdWorkers(o.level, z.threaded ? threads : 1); plan.workers > 1) {
    z.setParameter(cctx, ZSTD_c_nbWorkers, plan.workers);
    z.setParameter(cctx, ZSTD_c_jobSize, static_cast<int>(kZstdJob));
    z.setParameter(cctx, ZSTD_c_overlapLog, plan.overlapLog);
    z.setParameter(cctx, ZSTD_c_hashLog, static_cast<int>(plan.hashLog));
  }
  if (o.inputSize) z.setPledgedSrcSize(cctx, *o.inputSize);
  std::unique_ptr<char[]> inPiece(new char[kStreamPiece]);
  std::unique_ptr<char[]> outPiece(new char[kStreamPiece]);
  for (;;) {
    const size_t got = in.fill(inPiece.get(), kStreamPiece);
    if (in.error) return finish(in, out, {});
    const ZSTD_EndDirective mode = in.ended ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer ib{inPiece.get(), got, 0};
    for (;;) {
      ZSTD_outBuffer ob{outPiece.get(), kStreamPiece, 0};
      const size_t rc = z.compressStream2(cctx, &ob, &ib, mode);
      if (z.isError(rc)) {
        return finish(in, out,
                      Error(z.getErrorCode(rc) == ZSTD_error_srcSize_wrong
                                ? std::string("input changed size while it was read")
                                : lowerFirst(z.getErrorName(rc))));
      }
      if (!out.put(std::string_view(outPiece.get(), ob.pos))) return finish(in, out, {});
      if (mode == ZSTD_e_end ? rc == 0 : ib.pos == ib.size) break;
    }
    if (mode == ZSTD_e_end) return finish(in, out, {});
  }
}

Encoding brotliStream(Input& in, Output& out, const StreamOptions& o) {
  std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> state(
      BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), BrotliEncoderDestroyInstance);
  if (!state) return finish(in, out, Error("out of memory"));
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_QUALITY, static_cast<uint32_t>(o.level));
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_LGWIN, kBrotliWindowBits);
  BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_MODE, BROTLI_MODE_GENERIC);
  if (o.inputSize) {
    BrotliEncoderSetParameter(state.get(), BROTLI_PARAM_SIZE_HINT,
                              static_cast<uint32_t>(std::min<uint64_t>(*o.inputSize, 1u << 30)));
  }
  std::unique_ptr<char[]> inPiece(new char[kStreamPiece]);
  std::unique_ptr<uint8_t[]> outPiece(new uint8_t[kStreamPiece]);
  for (;;) {
    const size_t got = in.fill(inPiece.get(), kStreamPiece);
    if (in.error) return finish(in, out, {});
    const auto op = in.ended ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS;
    const uint8_t* next = reinterpret_cast<const uint8_t*>(inPiece.get());
    size_t available = got;
    for (;;) {
      uint8_t* to = outPiece.get();
      size_t room = kStreamPiece;
      if (!BrotliEncoderCompressStream(state.get(), op, &available, &next, &room, &to, nullptr)) {
        return finish(in, out, Error("brotli: encoding failed"));
      }
      const size_t made = kStreamPiece - room;
      if (!out.put(std::string_view(reinterpret_cast<char*>(outPiece.get()), made))) {
        return finish(in, out, {});
      }
      const bool drained = available == 0 && !BrotliEncoderHasMoreOutput(state.get());
      if (op == BROTLI_OPERATION_FINISH ? BrotliEncoderIsFinished(state.get()) : drained) break;
    }
    if (op == BROTLI_OPERATION_FINISH) return finish(in, out, {});
  }
}

// The encoded elements of a block whose length is not known yet: the first bytes in memory, the
// rest in a file without a name.
class Held {
 public:
  Held(std::string directory, size_t inMemory)
      : directory_(std::move(directory)), inMemory_(inMemory) {}
  Error add(std::string_view bytes) {
    if (!file_ && memory_.size() + bytes.size() <= inMemory_) {
      const size_t at = memory_.size();
      if (!memory_.resize(at + bytes.size())) return Error("out of memory");
      std::copy(bytes.begin(), bytes.end(), memory_.data() + at);
      return {};
    }
    if (!file_) {
      auto file = sys::openUnnamedFile(directory_);
      if (!file) return file.error();
      file_.emplace(std::move(*file));
    }
    spilled_ += bytes.size();
    return file_->write(bytes);
  }
  // Hands everything held to the output, in order.
  Error replay(Output& out) {
    if (!out.put(memory_.view())) return {};
    if (!file_) return {};
    std::unique_ptr<char[]> piece(new char[kStreamPiece]);
    for (uint64_t at = 0; at < spilled_;) {
      auto n = file_->readFullAt(piece.get(), kStreamPiece, at);
      if (!n) return n.error();
      if (*n == 0) return Error("read " + directory_ + ": unexpected end of the held block");
      if (!out.put(std::string_view(piece.get(), *n))) return {};
      at += *n;
    }
    return {};
  }

 private:
  std::string directory_;
  size_t inMemory_;
  ByteBuffer memory_;
  std::optional<sys::File> file_;
  uint64_t spilled_ = 0;
};

// Snappy and S2: one block whose elements are encoded window by window (each window's elements
// refer only to bytes inside it, and its first copy is a plain one, so they read on correctly
// after the previous window's). The input length comes first: from the known size, or, for an
// input of unknown length, once everything has been encoded and held.
Encoding blockStream(Input& in, Output& out, const StreamOptions& o, bool s2) {
  const char* tooLarge = s2 ? "s2: input too large" : "snappy: input too large";
  if (o.inputSize && *o.inputSize > kS2MaxBlockInput) return finish(in, out, Error(tooLarge));
  std::unique_ptr<char[]> window(new (std::nothrow) char[kBlockWindow]);
  ByteBuffer encoded;
  const size_t room =
      std::max(s2EncodeBufferSize(kBlockWindow), snappy::MaxCompressedLength(kBlockWindow));
  if (!window || !encoded.resize(room)) return finish(in, out, Error("out of memory"));
  Held held(o.spillDirectory, o.heldInMemory);
  if (o.inputSize && !out.put(uvarint(*o.inputSize))) return finish(in, out, {});
  uint64_t total = 0;
  for (;;) {
    size_t want = kBlockWindow;
    if (o.inputSize) want = static_cast<size_t>(std::min<uint64_t>(want, *o.inputSize - total));
    const size_t got = want == 0 ? 0 : in.fill(window.get(), want);
    if (in.error) return finish(in, out, {});
    if (got == 0) break;
    total += got;
    if (total > kS2MaxBlockInput) return finish(in, out, Error(tooLarge));
    const std::string_view piece(window.get(), got);
    size_t size = 0;
    if (s2) {
      size = s2EncodeInto(piece, encoded.data());
    } else {
      snappy::RawCompress(piece.data(), piece.size(), encoded.data(), &size);
    }
    std::string_view elements(encoded.data(), size);
    elements.remove_prefix(uvarintLength(elements));
    if (o.inputSize) {
      if (!out.put(elements)) return finish(in, out, {});
    } else if (Error err = held.add(elements)) {
      return finish(in, out, err);
    }
    if (got < want) break;
  }
  if (o.inputSize && total != *o.inputSize) {
    return finish(in, out, Error("input changed size while it was read"));
  }
  if (!o.inputSize) {
    if (!out.put(uvarint(total))) return finish(in, out, {});
    if (Error err = held.replay(out)) return finish(in, out, err);
  }
  return finish(in, out, {});
}

}  // namespace

Encoding encodeStream(Format format, const Source& source, const Writer& writer,
                      const StreamOptions& options) {
  Input in{source, 0, false, false, {}};
  Output out{writer, in, 0, {}, {}};
  switch (format) {
    case Format::Gzip:
      return gzipStream(in, out, options);
    case Format::Zlib:
      return zlibStream(in, out, options);
    case Format::Zip:
      return zipStream(in, out, options);
    case Format::Zstd:
      return zstdStream(in, out, options);
    case Format::Brotli:
      return brotliStream(in, out, options);
    case Format::Snappy:
      return blockStream(in, out, options, false);
    case Format::S2:
      return blockStream(in, out, options, true);
    case Format::None:
    case Format::Xz:
      break;
  }
  return finish(in, out, Error("no encoder"));
}

}  // namespace zoze::codec
