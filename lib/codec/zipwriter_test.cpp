#include "codec/zipwriter.h"

#include <gtest/gtest.h>

#include <string>

#include "base/byteorder.h"
#include "codec/codec.h"

namespace zoze::zip {
namespace {

TEST(needsUtf8Flag, PrintableAsciiOnlyWhenValid) {
  EXPECT_FALSE(needsUtf8Flag("docs/a.txt"));
  EXPECT_FALSE(needsUtf8Flag("~\\ ok"));
  EXPECT_TRUE(needsUtf8Flag("caf\xc3\xa9"));
  EXPECT_TRUE(needsUtf8Flag("tab\there"));
  EXPECT_FALSE(needsUtf8Flag("caf\xe9"));       // Latin-1, not UTF-8
  EXPECT_FALSE(needsUtf8Flag("\xc0\xaf"));      // overlong
  EXPECT_FALSE(needsUtf8Flag("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(needsUtf8Flag("\xe2\x82"));      // cut short
}

// A small entry whose size was not known beforehand keeps the plain layout, byte for byte that
// of the whole-archive writer.
TEST(entryTrailer, SmallEntriesKeepThePlainLayout) {
  for (std::string name : {"", "docs/caf\xc3\xa9.txt"}) {
    const std::string data(100000, 'z');
    StreamedEntry entry;
    entry.name = name;
    auto header = entryHeader(entry);
    ASSERT_TRUE(header);
    codec::ByteBuffer deflated;
    ASSERT_FALSE(codec::deflateRaw(data, 5, deflated));
    const std::string body(deflated.data(), deflated.size());
    entry.crc = codec::crc32(0, data);
    entry.size = data.size();
    entry.compressedSize = body.size();
    const Entry whole[] = {{name, data}};
    codec::ByteBuffer archive;
    ASSERT_FALSE(writeArchive(whole, 5, archive));
    EXPECT_EQ(*header + body + entryTrailer(entry), std::string(archive.data(), archive.size()));
  }
}

// The trailer of an entry whose local header has no Zip64 field, read back field by field.
struct Trailer {
  std::string_view descriptor;
  uint16_t madeBy = 0, needed = 0;
  uint32_t compressed32 = 0, size32 = 0;
  std::string_view extra;
  bool end64 = false;
  uint64_t end64Start = 0, end64Size = 0, locatorAt = 0;
  uint32_t endStart = 0, endSize = 0;
};

Trailer readTrailer(std::string_view t, size_t descriptorSize, size_t nameSize) {
  Trailer r;
  r.descriptor = t.substr(0, descriptorSize);
  std::string_view c = t.substr(descriptorSize);
  EXPECT_EQ(loadLE32(c.data()), 0x02014b50u);
  r.madeBy = loadLE16(c.data() + 4);
  r.needed = loadLE16(c.data() + 6);
  r.compressed32 = loadLE32(c.data() + 20);
  r.size32 = loadLE32(c.data() + 24);
  EXPECT_EQ(loadLE16(c.data() + 28), nameSize);
  const uint16_t extraSize = loadLE16(c.data() + 30);
  r.extra = c.substr(46 + nameSize, extraSize);
  std::string_view rest = c.substr(46 + nameSize + extraSize);
  if (loadLE32(rest.data()) == 0x06064b50u) {
    r.end64 = true;
    EXPECT_EQ(loadLE64(rest.data() + 4), 44u);
    EXPECT_EQ(loadLE64(rest.data() + 24), 1u);  // one entry
    r.end64Size = loadLE64(rest.data() + 40);
    r.end64Start = loadLE64(rest.data() + 48);
    EXPECT_EQ(loadLE32(rest.data() + 56), 0x07064b50u);
    r.locatorAt = loadLE64(rest.data() + 64);
    EXPECT_EQ(loadLE32(rest.data() + 72), 1u);  // one disk
    rest = rest.substr(76);
  }
  EXPECT_EQ(loadLE32(rest.data()), 0x06054b50u);
  EXPECT_EQ(rest.size(), 22u);
  r.endSize = loadLE32(rest.data() + 12);
  r.endStart = loadLE32(rest.data() + 16);
  return r;
}

// Once a size of an entry written without the Zip64 field in its header (standard input) reaches
// ffffffff, the descriptor carries 8-byte sizes and the central directory the Zip64 field with the
// real ones; a central directory starting at ffffffff or beyond gets the Zip64 end record alone.
TEST(entryTrailer, LargeEntriesOfUnknownSizeTakeZip64InTheTrailer) {
  const uint64_t max32 = 0xffffffff;
  struct Case {
    uint64_t size, compressed;
    bool sizes64, end64;
  };
  const std::string name = "n.txt";
  const uint64_t header = 30 + name.size();
  const Case cases[] = {
      {max32 - 1, max32 - 1, false, true},            // directory at 0x10000002d
      {max32 - 1, max32 - header - 16, false, true},  // directory exactly at ffffffff
      {max32 - 1, max32 - 1 - header - 16, false, false},
      {max32, 4 << 20, true, true},  // ffffffff itself means "see the Zip64 field"
      {uint64_t{5} << 30, 5 << 20, true, true},
      {1000, max32 + 7, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.size << " " << k.compressed);
    StreamedEntry entry;
    entry.name = name;
    entry.crc = 0x12345678;
    entry.size = k.size;
    entry.compressedSize = k.compressed;
    const std::string t = entryTrailer(entry);
    const size_t descriptorSize = k.sizes64 ? 24 : 16;
    Trailer r = readTrailer(t, descriptorSize, name.size());
    EXPECT_EQ(loadLE32(r.descriptor.data()), 0x08074b50u);
    EXPECT_EQ(loadLE32(r.descriptor.data() + 4), 0x12345678u);
    const uint64_t directoryStart = header + k.compressed + descriptorSize;
    const uint64_t directorySize = 46 + name.size() + (k.sizes64 ? 20 : 0);
    if (k.sizes64) {
      EXPECT_EQ(loadLE64(r.descriptor.data() + 8), k.compressed);
      EXPECT_EQ(loadLE64(r.descriptor.data() + 16), k.size);
      EXPECT_EQ(r.madeBy, 45);
      EXPECT_EQ(r.needed, 45);
      EXPECT_EQ(r.compressed32, max32);
      EXPECT_EQ(r.size32, max32);
      ASSERT_EQ(r.extra.size(), 20u);
      EXPECT_EQ(loadLE16(r.extra.data()), 1);
      EXPECT_EQ(loadLE16(r.extra.data() + 2), 16);
      EXPECT_EQ(loadLE64(r.extra.data() + 4), k.size);
      EXPECT_EQ(loadLE64(r.extra.data() + 12), k.compressed);
    } else {
      EXPECT_EQ(loadLE32(r.descriptor.data() + 8), k.compressed);
      EXPECT_EQ(loadLE32(r.descriptor.data() + 12), k.size);
      EXPECT_EQ(r.needed, 20);
      EXPECT_EQ(r.compressed32, k.compressed);
      EXPECT_EQ(r.size32, k.size);
      EXPECT_TRUE(r.extra.empty());
    }
    EXPECT_EQ(r.end64, k.end64);
    EXPECT_EQ(r.endSize, directorySize);
    if (k.end64) {
      EXPECT_EQ(r.end64Start, directoryStart);
      EXPECT_EQ(r.end64Size, directorySize);
      EXPECT_EQ(r.locatorAt, directoryStart + directorySize);
      EXPECT_EQ(r.endStart, directoryStart >= max32 ? max32 : directoryStart);
    } else {
      EXPECT_EQ(r.endStart, directoryStart);
    }
  }
}

}  // namespace
}  // namespace zoze::zip
