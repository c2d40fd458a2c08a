#include "codec/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>

#include <cstdio>
#include <random>
#include <string>

#include "codec/deflatejoin.h"
#include "zip/zipreader.h"

namespace zoze::codec {
namespace {

constexpr size_t kChunk = 4096;

struct Encoded {
  Encoding encoding;
  std::string output;
};

// Encodes `input` read in uneven pieces (so pieces never line up with chunks), optionally
// failing after `failAfter` bytes.
Encoded encodeWith(Format format, std::string_view input, int threads, bool knownSize,
                   size_t failAfter = SIZE_MAX, int level = 5, size_t heldInMemory = 1 << 20) {
  StreamOptions options;
  options.heldInMemory = heldInMemory;
  options.level = level;
  options.entryName = "entry.txt";
  options.threads = threads;
  options.deflateChunk = kChunk;
  if (knownSize) options.inputSize = input.size();
  size_t at = 0;
  Encoded run;
  run.encoding = encodeStream(
      format,
      [&](char* buffer, size_t size) -> Result<size_t> {
        if (at >= failAfter) return Error("read src: input/output error");
        const size_t n = std::min({size, input.size() - at, size_t{3001}});
        std::copy(input.begin() + at, input.begin() + at + n, buffer);
        at += n;
        return n;
      },
      [&](std::string_view piece) -> Error {
        run.output += piece;
        return {};
      },
      options);
  return run;
}

// zlib's own decoder: windowBits 15 + 16 reads gzip, 15 zlib.
std::string zlibInflate(std::string_view data, int windowBits) {
  z_stream s{};
  EXPECT_EQ(inflateInit2(&s, windowBits), Z_OK);
  std::string out;
  std::string piece(1 << 16, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  do {
    s.next_out = reinterpret_cast<Bytef*>(piece.data());
    s.avail_out = static_cast<uInt>(piece.size());
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(piece.data(), piece.size() - s.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END) << s.msg;
  EXPECT_EQ(s.avail_in, 0u);
  inflateEnd(&s);
  return out;
}

std::string unzipOnly(std::string_view archive) {
  char path[] = "/tmp/zoze-stream-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, archive.data(), archive.size()), static_cast<ssize_t>(archive.size()));
  close(fd);
  std::string out;
  auto opened = zip::Archive::open(path);
  EXPECT_TRUE(opened) << (opened ? "" : opened.error().message());
  if (opened) {
    EXPECT_EQ(opened->count(), 1u);
    EXPECT_EQ(opened->entry(0)->name, "entry.txt");
    auto entry = opened->openEntry(0);
    char piece[65536];
    for (;;) {
      auto n = entry->read(piece, sizeof piece);
      EXPECT_TRUE(n);
      if (!n || *n == 0) break;
      out.append(piece, *n);
    }
    EXPECT_FALSE(entry->close());
  }
  std::remove(path);
  return out;
}

std::string decoded(Format format, std::string_view data) {
  switch (format) {
    case Format::Gzip:
      return zlibInflate(data, 31);
    case Format::Zlib:
      return zlibInflate(data, 15);
    case Format::Zip:
      return unzipOnly(data);
    default: {
      std::string out;
      auto d = decode(format, data, [&](std::string_view piece) { out += piece; });
      EXPECT_TRUE(d.output);
      EXPECT_FALSE(d.error) << d.error.message();
      return out;
    }
  }
}

std::string text(size_t size) {
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < size) s += "entry " + std::to_string(rng() % 3000) + " done\n";
  s.resize(size);
  return s;
}

// Every chunk boundary case (nothing, one byte, one chunk, one chunk and one byte, many chunks
// and a multiple of the chunk, also of the chunks one thread walks together and of its batches
// of them, four times as many), on one thread and several, with the size known and not.
TEST(encodeStream, RoundTripsAcrossChunkBoundariesOnOneAndSeveralThreads) {
  const size_t sizes[] = {
      0, 1, kChunk, kChunk + 1, 37 * kChunk + 123, 40 * kChunk, kWalkedTogether * 12 * kChunk};
  for (Format format : {Format::Gzip, Format::Zlib, Format::Zip, Format::Zstd, Format::Brotli,
                        Format::Snappy, Format::S2}) {
    for (size_t size : sizes) {
      const std::string input = text(size);
      for (int threads : {1, 4}) {
        for (bool known : {true, false}) {
          SCOPED_TRACE(testing::Message() << "format " << static_cast<int>(format) << " size "
                                          << size << " threads " << threads << " known " << known);
          Encoded run = encodeWith(format, input, threads, known);
          ASSERT_FALSE(run.encoding.error) << run.encoding.error.message();
          EXPECT_FALSE(run.encoding.readError);
          EXPECT_EQ(run.encoding.consumed, size);
          EXPECT_EQ(run.encoding.produced, run.output.size());
          EXPECT_EQ(decoded(format, run.output), input);
        }
      }
    }
  }
}

// Every Zstandard level, on one thread and on libzstd's workers (whose tables and overlap are
// sized per level): one frame, with the content size and checksum, that decodes to the input.
TEST(encodeStream, ZstdAtEveryLevelIsOneFrameWithSizeAndChecksum) {
  const std::string input = text((9u << 20) + 5);
  for (int level = 1; level <= 11; ++level) {
    const ZstdWorkers plan = zstdWorkers(level, 15);
    EXPECT_GT(plan.workers, 1) << level;
    EXPECT_LE(plan.workers, 15) << level;
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << "level " << level << " threads " << threads);
      Encoded run = encodeWith(Format::Zstd, input, threads, true, SIZE_MAX, level);
      ASSERT_FALSE(run.encoding.error) << run.encoding.error.message();
      EXPECT_EQ(ZSTD_findFrameCompressedSize(run.output.data(), run.output.size()),
                run.output.size());
      ZSTD_frameHeader header{};
      ASSERT_EQ(ZSTD_getFrameHeader(&header, run.output.data(), run.output.size()), 0u);
      EXPECT_EQ(header.frameContentSize, input.size());
      EXPECT_TRUE(header.checksumFlag);
      EXPECT_EQ(decoded(Format::Zstd, run.output), input);
    }
  }
}

// The block formats encode windows of 4 MiB: a larger input crosses them, and Snappy's block
// stays readable by the plain Snappy decoder. Of an input of unknown length the encoded block is
// held until the end, beyond a bound in a file.
TEST(encodeStream, BlockFormatsCrossTheirWindows) {
  const std::string input = text((9u << 20) + 5);
  for (bool known : {true, false}) {
    for (size_t held : {size_t{64} << 20, size_t{10000}}) {
      Encoded sn = encodeWith(Format::Snappy, input, 1, known, SIZE_MAX, 5, held);
      EXPECT_EQ(decoded(Format::Snappy, sn.output), input);
      Encoded s2 = encodeWith(Format::S2, input, 1, known, SIZE_MAX, 5, held);
      EXPECT_EQ(decoded(Format::S2, s2.output), input);
    }
  }
}

TEST(encodeStream, HeadersKeepTheirLevelBytes) {
  EXPECT_EQ(encodeWith(Format::Gzip, "abc", 1, true, SIZE_MAX, 9).output.substr(0, 10),
            std::string("\x1f\x8b\x08\0\0\0\0\0\x02\xff", 10));
  EXPECT_EQ(encodeWith(Format::Zlib, "abc", 1, true, SIZE_MAX, 1).output.substr(0, 2), "\x78\x01");
  const std::string zip = encodeWith(Format::Zip, "abc", 1, true).output;
  EXPECT_EQ(zip.substr(0, 8), std::string("PK\x03\x04\x14\0\x08\0", 8));
}

TEST(encodeStream, StopsAtAReadErrorOrAWrongSize) {
  const std::string input = text(20 * kChunk);
  for (Format format : {Format::Gzip, Format::Zstd, Format::Brotli, Format::S2, Format::Zip}) {
    Encoded run = encodeWith(format, input, 4, true, 5 * kChunk);
    EXPECT_EQ(run.encoding.readError.message(), "read src: input/output error");
    EXPECT_LE(run.encoding.consumed, 5 * kChunk + 3001);
  }
  // A size given beforehand that the input does not have.
  StreamOptions options;
  options.inputSize = 10;
  for (Format format : {Format::Snappy, Format::S2}) {
    SCOPED_TRACE(static_cast<int>(format));
    auto e = encodeStream(
        format, [](char*, size_t) -> Result<size_t> { return size_t{0}; },
        [](std::string_view) { return Error(); }, options);
    EXPECT_EQ(e.error.message(), "input changed size while it was read");
  }
}

TEST(encodeStream, StopsAtTheFirstWriteError) {
  const std::string input = text(50 * kChunk);
  StreamOptions options;
  options.threads = 3;
  options.deflateChunk = kChunk;
  size_t at = 0;
  int writes = 0;
  auto e = encodeStream(
      Format::Gzip,
      [&](char* buffer, size_t size) -> Result<size_t> {
        const size_t n = std::min(size, input.size() - at);
        std::copy(input.begin() + at, input.begin() + at + n, buffer);
        at += n;
        return n;
      },
      [&](std::string_view) -> Error {
        return ++writes == 3 ? Error("write out: no space left on device") : Error();
      },
      options);
  EXPECT_EQ(e.error.message(), "write out: no space left on device");
  EXPECT_EQ(writes, 3);
}

}  // namespace
}  // namespace zoze::codec
