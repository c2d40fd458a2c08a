/*
 * Builds SMBIOS tables and entry points byte by byte, then checks that the decoder, the
 * entry-point parser, the memory scan and openTable accept them and refuse damaged copies.
 * addStructure and sampleTable make the structure table; entryPoint32 and entryPoint64 make entry
 * points whose checksums are filled in last, since a later write would break them. The
 * OpenTableTest cases put such bytes into scratch files and point TablePaths at them.
 */
#include "smbios/smbios.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "testing/scratch.h"

namespace zoze::smbios {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends one structure: header, formatted area and the string set with its terminator.
void addStructure(Bytes& table, uint8_t type, uint16_t handle, const Bytes& formatted,
                  const std::vector<std::string>& strings) {
  table.push_back(type);
  // The length counts the 4-byte header but not the strings, so 5 formatted bytes give 9. It is a
  // single byte, which limits `formatted` to 251 bytes.
  table.push_back(static_cast<uint8_t>(4 + formatted.size()));
  // Low byte first: handle 0x1100 is stored as 0x00, 0x11.
  table.push_back(static_cast<uint8_t>(handle));
  table.push_back(static_cast<uint8_t>(handle >> 8));
  table.insert(table.end(), formatted.begin(), formatted.end());
  for (const auto& s : strings) {
    table.insert(table.end(), s.begin(), s.end());
    table.push_back(0);
  }
  // A string set ends in two zeros. After a string, its own zero is the first of them; with no
  // strings both have to be written, so an empty structure takes 4 + 2 bytes.
  if (strings.empty()) table.push_back(0);
  table.push_back(0);
}

Bytes sampleTable() {
  Bytes table;
  addStructure(table, 0, 0x0000, {1, 2, 3, 0, 0xE8}, {"Vendor", "1.0", "01/01/2024"});
  addStructure(table, 17, 0x1100, Bytes(0x24, 0),
               {"DIMM 0", "BANK 0", "Maker", "SN1", "Tag", "M1"});
  addStructure(table, kEndOfTable, 0xFEFF, {}, {});
  return table;
}

// Adjusts the byte `at` so that the range sums to 0 modulo 256. The old value of that byte is part
// of the sum, so it need not be zero beforehand, but `at` must lie inside the range. If the bytes
// add up to 0x105 and `at` holds 0, `sum` is 5 and the byte becomes 0xFB, for a total of 0x200
// minus 0x100, which is 0 in the low byte.
void putChecksum(Bytes& bytes, size_t from, size_t length, size_t at) {
  uint8_t sum = 0;
  for (size_t i = from; i < from + length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  bytes[at] = static_cast<uint8_t>(bytes[at] - sum);
}

// Makes the 32-bit form with its inner "_DMI_" part at 0x10. Only the low byte of `count` is
// stored, so it must stay below 256.
Bytes entryPoint32(uint16_t length, uint32_t address, uint16_t count) {
  Bytes ep(0x1F, 0);
  std::memcpy(ep.data(), "_SM_", 4);
  ep[5] = 0x1F;
  ep[6] = 2;
  ep[7] = 8;
  std::memcpy(ep.data() + 0x10, "_DMI_", 5);
  ep[0x16] = static_cast<uint8_t>(length);
  ep[0x17] = static_cast<uint8_t>(length >> 8);
  for (int i = 0; i < 4; ++i) ep[0x18 + i] = static_cast<uint8_t>(address >> (8 * i));
  ep[0x1C] = static_cast<uint8_t>(count);
  // Version 2.8 again, one digit in each half of the byte. It is the only version left when the
  // legacy test cuts off the first 16 bytes.
  ep[0x1E] = 0x28;
  // The inner part comes first: its checksum byte at 0x15 lies within the 0x1F bytes that the
  // outer checksum covers.
  putChecksum(ep, 0x10, 0x0F, 0x15);
  putChecksum(ep, 0, 0x1F, 4);
  return ep;
}

Bytes entryPoint64(uint32_t maxLength, uint64_t address) {
  Bytes ep(0x18, 0);
  std::memcpy(ep.data(), "_SM3_", 5);
  ep[6] = 0x18;
  ep[7] = 3;
  ep[8] = 2;
  ep[0x0A] = 1;
  for (int i = 0; i < 4; ++i) ep[0x0C + i] = static_cast<uint8_t>(maxLength >> (8 * i));
  // All eight address bytes are written, so a table above 4 GiB can be described. A single
  // checksum covers the whole 0x18 bytes.
  for (int i = 0; i < 8; ++i) ep[0x10 + i] = static_cast<uint8_t>(address >> (8 * i));
  putChecksum(ep, 0, 0x18, 5);
  return ep;
}

TEST(decodeStructures, SplitsHeaderFormattedAreaAndStrings) {
  auto table = sampleTable();
  auto decoded = decodeStructures(table);
  ASSERT_TRUE(decoded) << decoded.error().message();
  ASSERT_EQ(decoded->size(), 3u);
  const auto& bios = (*decoded)[0];
  EXPECT_EQ(bios.type, 0);
  // 4 header bytes plus the 5 formatted ones; `formatted` below holds only the latter.
  EXPECT_EQ(bios.length, 9);
  EXPECT_EQ(bios.formatted, (Bytes{1, 2, 3, 0, 0xE8}));
  EXPECT_EQ(bios.strings, (std::vector<std::string>{"Vendor", "1.0", "01/01/2024"}));
  const auto& memory = (*decoded)[1];
  EXPECT_EQ(memory.handle, 0x1100);
  EXPECT_EQ(memory.formatted.size(), 0x24u);
  // Empty strings inside the set keep their positions.
  EXPECT_EQ(memory.strings,
            (std::vector<std::string>{"DIMM 0", "BANK 0", "Maker", "SN1", "Tag", "M1"}));
  EXPECT_EQ((*decoded)[2].type, kEndOfTable);
  EXPECT_TRUE((*decoded)[2].strings.empty());
  EXPECT_TRUE((*decoded)[2].formatted.empty());
}

TEST(decodeStructures, StopsAtEndOfTableAndIgnoresTrailingBytes) {
  auto table = sampleTable();
  // Read as a structure, these bytes would claim a length of 255 that does not fit, so decoding
  // succeeds only if it stops at the end-of-table structure.
  table.insert(table.end(), {0xFF, 0xFF, 0xFF});
  auto decoded = decodeStructures(table);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->size(), 3u);
}

TEST(decodeStructures, RefusesTruncatedOrLyingTables) {
  auto table = sampleTable();
  // Every proper prefix ends before the end-of-table structure is complete.
  for (size_t n = 0; n < table.size(); ++n) {
    // Runs from the empty input to a table that lacks just the last zero of its final string set.
    auto decoded = decodeStructures(std::span<const uint8_t>(table).first(n));
    EXPECT_FALSE(decoded) << "prefix " << n;
  }
  // A length of 3 is less than the header itself.
  Bytes shortLength = {1, 3, 0, 0, 0, 0};
  EXPECT_FALSE(decodeStructures(shortLength));
  Bytes overlong;
  addStructure(overlong, 1, 1, {1, 2}, {});
  // The structure is 8 bytes long with its two closing zeros, but now claims 200.
  overlong[1] = 200;
  EXPECT_FALSE(decodeStructures(overlong));
  // Well-formed as far as it goes, so the refusal must be about the missing end, which the message
  // check confirms.
  Bytes noEnd;
  addStructure(noEnd, 1, 1, {1, 2}, {"a"});
  auto decoded = decodeStructures(noEnd);
  ASSERT_FALSE(decoded);
  EXPECT_NE(decoded.error().message().find("before the end-of-table"), std::string::npos);
}

TEST(parseEntryPoint, ReadsAllThreeForms) {
  auto ep32 = parseEntryPoint(entryPoint32(0x1234, 0xF0800, 7));
  ASSERT_TRUE(ep32) << ep32.error().message();
  EXPECT_EQ(ep32->kind, EntryPointKind::Bits32);
  EXPECT_EQ(ep32->major, 2);
  EXPECT_EQ(ep32->minor, 8);
  EXPECT_EQ(ep32->tableLength, 0x1234u);
  EXPECT_EQ(ep32->tableAddress, 0xF0800u);
  EXPECT_EQ(ep32->structureCount, 7);

  // The address needs more than 32 bits, so a reader that cut it short would fail here.
  auto ep64 = parseEntryPoint(entryPoint64(0x5000, 0x1'2345'6789ULL));
  ASSERT_TRUE(ep64) << ep64.error().message();
  EXPECT_EQ(ep64->kind, EntryPointKind::Bits64);
  EXPECT_EQ(ep64->major, 3);
  EXPECT_EQ(ep64->minor, 2);
  EXPECT_EQ(ep64->tableLength, 0x5000u);
  EXPECT_EQ(ep64->tableAddress, 0x1'2345'6789ULL);

  auto legacy = entryPoint32(0x40, 0x1000, 2);
  // From 0x10 on, the 0x0F bytes form a complete legacy entry point, because the inner checksum
  // covers just these.
  auto bare = parseEntryPoint(std::span<const uint8_t>(legacy).subspan(0x10));
  ASSERT_TRUE(bare) << bare.error().message();
  EXPECT_EQ(bare->kind, EntryPointKind::Legacy);
  EXPECT_EQ(bare->tableLength, 0x40u);
  EXPECT_EQ(bare->major, 2);
  EXPECT_EQ(bare->minor, 8);
}

TEST(parseEntryPoint, RefusesBadChecksumsAndShortInput) {
  auto ep = entryPoint32(0x40, 0x1000, 2);
  ep[0x18] ^= 1;
  EXPECT_FALSE(parseEntryPoint(ep));
  auto ep64 = entryPoint64(0x40, 0x1000);
  // One byte short of 0x18. This has to run before the bit flip below, while the length is the
  // only fault.
  EXPECT_FALSE(parseEntryPoint(std::span<const uint8_t>(ep64).first(0x17)));
  ep64[0x10] ^= 1;
  EXPECT_FALSE(parseEntryPoint(ep64));
  Bytes junk = {'_', 'X', 'Y'};
  EXPECT_FALSE(parseEntryPoint(junk));
}

TEST(findEntryPoint, LooksOnlyAtParagraphBoundaries) {
  Bytes area(0x10000, 0);
  auto ep = entryPoint64(0x40, 0x1000);
  // 0x108 is not a multiple of 16, so even a valid entry point there must be passed over. It stays
  // in place for the second search, which must return 0x2F0.
  std::copy(ep.begin(), ep.end(), area.begin() + 0x108);
  EXPECT_FALSE(findEntryPoint(area));
  std::copy(ep.begin(), ep.end(), area.begin() + 0x2F0);
  auto at = findEntryPoint(area);
  ASSERT_TRUE(at);
  EXPECT_EQ(*at, 0x2F0u);
}

class OpenTableTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const Bytes& bytes) {
    auto path = scratch_ / name;
    testsupport::writeFile(path, bytes);
    return path;
  }
  testsupport::ScratchDir scratch_;
  // Refers into scratch_, so it must be declared after it: members are initialised in order of
  // declaration.
  const std::filesystem::path& dir_ = scratch_.path();
};

TEST_F(OpenTableTest, ReadsExportedEntryPointAndTable) {
  auto table = sampleTable();
  TablePaths paths;
  paths.entryPoint = write("entry", entryPoint64(static_cast<uint32_t>(table.size()), 0x7000));
  paths.table = write("DMI", table);
  // No such file exists, so the test passes only when the exported files are enough.
  paths.memory = (dir_ / "no-mem").string();
  auto opened = openTable(paths);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->entryPoint.kind, EntryPointKind::Bits64);
  EXPECT_EQ(opened->data, table);
}

TEST_F(OpenTableTest, ScansMemoryWhenNothingIsExported) {
  auto table = sampleTable();
  // A memory image: the entry point in the BIOS area, the table at 1 MiB.
  Bytes memory(0x100000 + table.size(), 0);
  // The address matches where the table is copied below, and the image ends with the table's last
  // byte.
  auto ep = entryPoint32(static_cast<uint16_t>(table.size()), 0x100000, 3);
  std::copy(ep.begin(), ep.end(), memory.begin() + 0xF5A0);
  // 0xF04C0 is a multiple of 16 inside the area from F0000h, where the scan looks.
  std::copy(ep.begin(), ep.end(), memory.begin() + 0xF0000 + 0x4C0);
  std::copy(table.begin(), table.end(), memory.begin() + 0x100000);
  TablePaths paths;
  paths.entryPoint = (dir_ / "absent").string();
  paths.table = (dir_ / "absent-table").string();
  paths.memory = write("mem", memory);
  auto opened = openTable(paths);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->entryPoint.kind, EntryPointKind::Bits32);
  EXPECT_EQ(opened->data, table);
}

TEST_F(OpenTableTest, ReportsTheFileThatCannotBeOpened) {
  TablePaths paths;
  paths.entryPoint = (dir_ / "absent").string();
  paths.memory = (dir_ / "mem").string();
  auto opened = openTable(paths);
  ASSERT_FALSE(opened);
  // A missing entry point only leads on to the memory scan, so the error names the memory file
  // instead.
  EXPECT_EQ(opened.error().message(), "open " + paths.memory + ": no such file or directory");
}

}  // namespace
}  // namespace zoze::smbios
