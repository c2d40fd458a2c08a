// Writes an archive of one entry made from the fuzz input and reads it back field by field:
// every offset, size and checksum the writer records must lead to the entry's exact contents.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/zipwriter.h"
#include "testing/fuzzcheck.h"

using zoze::testsupport::check;

namespace {

uint32_t u16(std::string_view bytes, size_t at) {
  check(at + 2 <= bytes.size());
  return static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t u32(std::string_view bytes, size_t at) {
  return u16(bytes, at) | (u16(bytes, at + 2) << 16);
}

std::string inflateRaw(std::string_view data) {
  z_stream stream{};
  check(inflateInit2(&stream, -15) == Z_OK);
  std::string out;
  char piece[4096];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    rc = inflate(&stream, Z_NO_FLUSH);
    check(rc == Z_OK || rc == Z_STREAM_END);
    out.append(piece, sizeof piece - stream.avail_out);
  } while (rc != Z_STREAM_END);
  check(stream.avail_in == 0);
  inflateEnd(&stream);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  if (input.size() < 2) return 0;
  // The first byte picks the level, the second the name's length; the rest is name and data.
  int level = 1 + static_cast<uint8_t>(input[0]) % 12;
  size_t nameLength = std::min<size_t>(static_cast<uint8_t>(input[1]), input.size() - 2);
  std::string name(input.substr(2, nameLength));
  std::string_view data = input.substr(2 + nameLength);

  zoze::zip::Entry entry{name, data};
  zoze::codec::ByteBuffer archive;
  check(!zoze::zip::writeArchive({&entry, 1}, level, archive));
  std::string_view zip = archive.view();

  uint32_t crc = zoze::codec::crc32(0, data);
  uint32_t flags = 0x8 | (zoze::zip::needsUtf8Flag(name) ? 0x800 : 0);
  // End record, which points to the central directory.
  check(zip.size() >= 22);
  size_t end = zip.size() - 22;
  check(u32(zip, end) == 0x06054b50 && u16(zip, end + 8) == 1 && u16(zip, end + 10) == 1);
  size_t directory = u32(zip, end + 16);
  check(directory + u32(zip, end + 12) == end);
  // Central directory entry.
  check(u32(zip, directory) == 0x02014b50 && u16(zip, directory + 4) == 20 &&
        u16(zip, directory + 6) == 20 && u16(zip, directory + 8) == flags &&
        u16(zip, directory + 10) == 8 && u32(zip, directory + 12) == 0);
  check(u32(zip, directory + 16) == crc && u32(zip, directory + 24) == data.size());
  uint32_t compressed = u32(zip, directory + 20);
  check(u16(zip, directory + 28) == name.size() && u16(zip, directory + 30) == 0 &&
        u16(zip, directory + 32) == 0 && u32(zip, directory + 42) == 0);
  check(zip.substr(directory + 46, name.size()) == name);
  check(directory + 46 + name.size() == end);
  // Local header, data and data descriptor.
  check(u32(zip, 0) == 0x04034b50 && u16(zip, 4) == 20 && u16(zip, 6) == flags &&
        u16(zip, 8) == 8 && u32(zip, 10) == 0 && u32(zip, 14) == 0 && u32(zip, 18) == 0 &&
        u32(zip, 22) == 0 && u16(zip, 26) == name.size() && u16(zip, 28) == 0);
  check(zip.substr(30, name.size()) == name);
  size_t dataStart = 30 + name.size();
  check(dataStart + compressed + 16 == directory);
  check(inflateRaw(zip.substr(dataStart, compressed)) == data);
  size_t descriptor = dataStart + compressed;
  check(u32(zip, descriptor) == 0x08074b50 && u32(zip, descriptor + 4) == crc &&
        u32(zip, descriptor + 8) == compressed && u32(zip, descriptor + 12) == data.size());
  return 0;
}
