/*
 * Pins the exact text of the hardware reports without reading the host's firmware. The
 * smbiosReport tests build structures directly with make and memory, bypassing the decoder, so a
 * formatted area can be cut to a chosen length. The cpuidReport tests fill in a record by hand.
 * The ShowsmbiosTest fixture writes raw table bytes to a scratch directory and runs the whole path
 * from opening through decoding to printing or ending the process.
 */
#include "hardware/hardware.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "testing/scratch.h"

namespace zoze {
namespace {

using smbios::Structure;

// The length counts the four header bytes as well as the formatted area; it is one byte, so
// `formatted` may hold at most 251 bytes before it wraps.
Structure make(uint8_t type, std::vector<uint8_t> formatted, std::vector<std::string> strings) {
  Structure s;
  s.type = type;
  s.length = static_cast<uint8_t>(4 + formatted.size());
  s.formatted = std::move(formatted);
  s.strings = std::move(strings);
  return s;
}

// A memory device with the Size word and, when given, the Extended Size.
Structure memory(uint16_t size, std::vector<std::string> strings, uint32_t extended = 0,
                 size_t length = 0x24) {
  // `length` is that of the formatted area, without the header. The loops below store both numbers
  // low byte first and stop at the end of the area: with length 8 neither is stored, with 20 just
  // the Size word.
  std::vector<uint8_t> f(length, 0);
  for (size_t i = 0; i < 2 && 8 + i < length; ++i) f[8 + i] = static_cast<uint8_t>(size >> (8 * i));
  for (size_t i = 0; i < 4 && 24 + i < length; ++i) {
    f[24 + i] = static_cast<uint8_t>(extended >> (8 * i));
  }
  return make(17, f, std::move(strings));
}

// An empty string is no placeholder and still gets its space, hence the two spaces in "a  b ".
// "fill by oem" stays because the comparison heeds case.
TEST(createSMBString, DropsPlaceholdersAndEndsEachStringWithASpace) {
  EXPECT_EQ(createSMBString({"Acme", "To Be Filled By O.E.M.", "X1"}), "Acme X1 ");
  EXPECT_EQ(createSMBString({}), "");
  EXPECT_EQ(createSMBString({"To be filled by O.E.M."}), "");
  EXPECT_EQ(createSMBString({"Fill By OEM", "fill by oem"}), "fill by oem ");
  EXPECT_EQ(createSMBString({"a", "", "b"}), "a  b ");
}

TEST(smbiosReport, MemoryDevices) {
  std::vector<std::string> five = {"A0", "BANK 0", "Maker", "SN", "Tag"};
  std::vector<std::string> six = {"DIMM_A1", "BANK 1", "Maker", "SN", "Tag", "M378A1K43"};
  // The rows cover, in order: megabytes, kilobytes with a model, the extended size, an empty
  // socket, no strings at all, an area too short for the extended size, and one too short for the
  // Size word. Then come a two-byte character and two stray bytes, which get two spaces and one
  // space of padding, since width is counted in characters. The end-of-table structure adds no
  // line.
  std::vector<Structure> table = {
      memory(0x4000, five),
      memory(0x8100, six),
      memory(0x7FFF, six, 32768),
      memory(0, {"DIMM", "NODE"}),
      memory(0x0400, {}),
      memory(0x7FFF, five, 1, 20),
      memory(0x0400, five, 0, 8),
      memory(0x0001, {"\xCF\x80", "B"}),
      memory(0x0001, {"\x80\x80", "B"}),
      make(127, {}, {}),
  };
  EXPECT_EQ(smbiosReport("ram", table),
            "[BANK 0] [ A0] SIZE: 16384 MB\n"
            "[BANK 1] [DIMM_A1] SIZE: 256 KB MODEL: M378A1K43\n"
            "[BANK 1] [DIMM_A1] SIZE: 32768 MB MODEL: M378A1K43\n"
            "[NODE] [DIMM] empty\n"
            "[] [   ] SIZE: 1024 MB\n"
            "[BANK 0] [ A0] SIZE: Unknown\n"
            "[BANK 0] [ A0] SIZE: Unknown\n"
            "[B] [  \xCF\x80] SIZE: 1 MB\n"
            "[B] [ \x80\x80] SIZE: 1 MB\n");
}

TEST(smbiosReport, SlotsLookUpEveryCode) {
  // Byte 0 is filler; the codes start at byte 1. The rows reach a plain match, a gap in the widths
  // (12), gaps in the types and usages (183 and 9), and an area that ends after the type, which
  // makes the other two fields "missing" rather than a number.
  std::vector<Structure> table = {
      make(9, {1, 165, 13, 4, 0}, {"PCIE1"}),
      make(9, {1, 14, 12, 3}, {"PCI1"}),
      make(9, {1, 183, 6, 9}, {}),
      make(9, {1, 34}, {}),
      make(127, {}, {}),
  };
  EXPECT_EQ(smbiosReport("slots", table),
            "Type: PCI Express | Data Bus Width: x16 | Status: In Use\n"
            "Type: PCI – 66MHz Capable | Data Bus Width: Unknown (12) | Status: Available\n"
            "Type: Unknown (183) | Data Bus Width: 64 bit | Status: Unknown (9)\n"
            "Type: PCI Express Mini 52-pin | Data Bus Width: Unknown (missing) | Status: Unknown "
            "(missing)\n");
}

TEST(smbiosReport, IdentityReports) {
  // One table serves all the reports below, so each expectation also shows that structures of
  // other types are left out.
  std::vector<Structure> table = {
      make(0, {0, 0}, {"American Megatrends", "F.20", "03/14/2023"}),
      make(1, {}, {"Acme", "Box 9", "To be filled by O.E.M.", "SN1"}),
      make(2, {}, {"Acme", "Board"}),
      make(3, {}, {}),
      make(4, {}, {"CPU0", "Intel", "Xeon"}),
      make(7, {}, {"L1 Cache"}),
      make(22, {}, {"Rear", "LGC", "01/02/2020", "SN", "L20"}),
      make(22, {}, {"Short"}),
      make(32, {0, 0}, {}),
      make(32, {}, {"boot", "Fill By OEM"}),
      make(0, {}, {"Only vendor"}),
      make(127, {}, {}),
  };
  // The second firmware structure has one string, so its version and date lines are empty.
  EXPECT_EQ(smbiosReport("firmware", table),
            "American Megatrends\nF.20\n03/14/2023\nOnly vendor\n\n\n");
  EXPECT_EQ(smbiosReport("fw", table), smbiosReport("fwd", table));
  // The structure of type 3 has no strings and leaves only a line end.
  EXPECT_EQ(smbiosReport("system", table), "Acme Box 9 SN1 \nAcme Board \n\n");
  EXPECT_EQ(smbiosReport("sys", table), smbiosReport("system", table));
  EXPECT_EQ(smbiosReport("cpu", table), "CPU0 Intel Xeon \nL1 Cache \n");
  // Each battery prints its whole string list first, then its first three strings on their own
  // lines.
  EXPECT_EQ(smbiosReport("bat", table),
            "[Rear LGC 01/02/2020 SN L20]\nRear\nLGC\n01/02/2020\n[Short]\nShort\n\n\n");
  EXPECT_EQ(smbiosReport("battery", table), smbiosReport("bat", table));
  // "Fill By OEM" stays in the list but is gone from the line after it. A structure without
  // strings gives "[]" and an empty line.
  EXPECT_EQ(smbiosReport("bios", table), "[]\n\n[boot Fill By OEM]\nboot \n");
}

// The dump filters nothing by type, so the closing structure 127 appears with two empty lists.
TEST(smbiosReport, DumpListsEveryStructureWithTheEndOfTable) {
  std::vector<Structure> table = {
      make(1, {1, 2, 255}, {"Acme", "Box"}),
      make(127, {}, {}),
  };
  std::string dump = "1\n[Acme Box]\n[1 2 255]\n\n127\n[]\n[]\n\n";
  EXPECT_EQ(smbiosReport("dbg", table), dump);
  EXPECT_EQ(smbiosReport("debug", table), dump);
  // A known report with no structure of its type gives empty text, not an error.
  EXPECT_EQ(smbiosReport("ram", table), "");
}

TEST(isSmbiosType, AcceptsTheReportNamesExactly) {
  for (const char* type : {"ram", "slots", "bat", "battery", "fw", "fwd", "firmware", "sys",
                           "system", "cpu", "cpuid", "bios", "dbg", "debug"}) {
    EXPECT_TRUE(isSmbiosType(type)) << type;
  }
  // "bench" is among the options shown to the user, but it is not a report of showsmbios, so it
  // must be refused here.
  for (const char* type : {"bench", "RAM", "foo", ""}) EXPECT_FALSE(isSmbiosType(type)) << type;
}

// An untouched record has to print completely: zero sizes stay 0, and threads per core starts at
// 1.
TEST(cpuidReport, PrintsDefaultsForAnUnknownProcessor) {
  EXPECT_EQ(cpuidReport(cpuid::CpuInfo()),
            "Name: \n"
            "Vendor ID: VendorUnknown | Family: 0 | Model: 0\n"
            "[Cores] Physical: 0 | Threads/Core: 1 | Logical: 0\n"
            "Frequency: 0 MHz\n"
            "Features: \n"
            "Cacheline 0bytes\n"
            "L1 Data Cache: 0KB | L1 Instruction Cache: 0 KB | L2 Cache: 0KB | L3 Cache: 0KB\n");
}

TEST(cpuidReport, PrintsAKnownProcessor) {
  cpuid::CpuInfo info;
  info.brandName = "Intel(R) Xeon(R) Processor";
  info.vendor = cpuid::Vendor::Intel;
  info.family = 6;
  info.model = 167;
  info.physicalCores = 2;
  info.logicalCores = 2;
  // Just under 3 GHz, to show that the frequency is truncated and not rounded: 2999 MHz.
  info.hz = 2'999'999'999;
  // Set out of alphabetical order on purpose; the report is expected to list ADX, AVX, SSE2.
  info.set("SSE2");
  info.set("AVX");
  info.set("ADX");
  info.cacheLine = 64;
  info.l1Data = 49152;
  // Less than 1024 bytes, so it prints as 0 KB.
  info.l1Instruction = 1000;
  info.l2 = 1'572'864;
  info.l3 = 503'316'480;
  EXPECT_EQ(cpuidReport(info),
            "Name: Intel(R) Xeon(R) Processor\n"
            "Vendor ID: Intel | Family: 6 | Model: 167\n"
            "[Cores] Physical: 2 | Threads/Core: 1 | Logical: 2\n"
            "Frequency: 2999 MHz\n"
            "Features: ADX, AVX, SSE2\n"
            "Cacheline 64bytes\n"
            "L1 Data Cache: 48KB | L1 Instruction Cache: 0 KB | L2 Cache: 1536KB | L3 Cache: "
            "491520KB\n");
}

// The reader's paths point at files written here, as the kernel would export them.
class ShowsmbiosTest : public ::testing::Test {
 protected:
  // Only names the paths and creates no file, so a test that writes nothing sees missing tables.
  void SetUp() override {
    paths_.entryPoint = (dir_ / "smbios_entry_point").string();
    paths_.table = (dir_ / "DMI").string();
    paths_.memory = (dir_ / "mem").string();
  }
  void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    testsupport::writeFile(path, bytes);
  }
  // A 64-bit entry point (its checksum makes the bytes add up to zero) and the table.
  void writeTables(const std::vector<uint8_t>& table) {
    // The table's size goes into the single byte at offset 12, so a test table must stay below 256
    // bytes. 0x18 is the entry point's own length, 24 bytes.
    std::vector<uint8_t> ep = {
        '_', 'S', 'M', '3', '_', 0, 0x18, 3, 2, 0, 1, 0, static_cast<uint8_t>(table.size()),
        0,   0,   0,   0,   0,   0, 0,    0, 0, 0, 0};
    uint8_t sum = 0;
    for (uint8_t b : ep) sum = static_cast<uint8_t>(sum + b);
    // Byte 5 was still 0 while the sum was taken, so storing the negated sum there brings the
    // total to 0 modulo 256.
    ep[5] = static_cast<uint8_t>(-sum);
    write(paths_.entryPoint, ep);
    write(paths_.table, table);
  }
  testsupport::ScratchDir scratch_;
  // Refers into scratch_, so it has to be declared after it: members are initialized in the order
  // of declaration.
  const std::filesystem::path& dir_ = scratch_.path();
  smbios::TablePaths paths_;
};

TEST_F(ShowsmbiosTest, PrintsTheReportOfTheTables) {
  // 0x1C is 28 bytes: the header and 24 formatted ones. The Size word, 0x00 then 0x40, reads as
  // 0x4000, or 16384 MB. The strings "A0" and "B" follow, closed by an extra zero, and then the
  // end-of-table structure.
  writeTables({17,  0x1C, 0, 0x11, 0, 0, 0,   0, 0,    0,    0, 0, 0x00, 0x40,
               0,   0,    0, 0,    0, 0, 0,   0, 0,    0,    0, 0, 0,    0,
               'A', '0',  0, 'B',  0, 0, 127, 4, 0xFF, 0xFE, 0, 0});
  testing::internal::CaptureStdout();
  showsmbios("ram", paths_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[B] [ A0] SIZE: 16384 MB\n");
  testing::internal::CaptureStdout();
  showsmbios("dbg", paths_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "17\n[A0 B]\n[0 0 0 0 0 0 0 0 0 64 0 0 0 0 0 0 0 0 0 0 0 0 0 0]\n\n"
            "127\n[]\n[]\n\n");
}

TEST_F(ShowsmbiosTest, UnreadableTablesEndTheProgram) {
  // Nothing has been written yet. With the entry point missing, the error names the memory path,
  // the last place tried. EXPECT_EXIT runs the call in a child process, so the test itself goes
  // on.
  EXPECT_EXIT(showsmbios("ram", paths_), testing::ExitedWithCode(1),
              "^[0-9/]+ [0-9:]+ failed to open stream: open .*/mem: no such file or directory\n$");
  // One complete structure of seven bytes with no end-of-table structure after it: opening
  // succeeds and decoding fails.
  writeTables({1, 4, 0, 0, 'a', 0, 0});
  // Uses "cpuid" to pin that the tables are decoded even for the report that does not need them.
  EXPECT_EXIT(showsmbios("cpuid", paths_), testing::ExitedWithCode(1),
              "failed to decode structures: table ends at byte 7 before the end-of-table");
}

}  // namespace
}  // namespace zoze
