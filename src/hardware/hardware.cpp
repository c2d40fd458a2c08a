/*
 * Turns decoded SMBIOS structures and the processor record into report text. A TYPE word selects a
 * Report through kReports; smbiosReport then goes through the structures in table order and
 * appends text for those whose type number belongs to that report. The report builders only return
 * strings, while showsmbios opens and decodes the tables, prints the result and ends the process
 * on failure. Structures may be shorter than a report expects, so bytes and strings are fetched
 * after a bounds check and a missing one becomes a placeholder or empty text.
 */
#include "hardware/hardware.h"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "base/byteorder.h"
#include "format/log.h"
#include "format/print.h"
#include "shell/file.h"

namespace zoze {
namespace {

// One row of a code table: the number stored in a structure and the text printed for it. lookUp
// searches by value, not by position, so the codes may have gaps.
struct CodeName {
  int code;
  std::string_view name;
};

// The array size has to equal the number of rows. A larger size would add rows with code 0 and an
// empty name, and code 0 would then print as nothing instead of "Unknown (0)". Codes between the
// rows, such as 183, take that placeholder form too.
constexpr std::array<CodeName, 65> kSlotTypes = {{
    {1, "Other"},
    {2, "Unknown"},
    {3, "ISA"},
    {4, "MCA"},
    {5, "EISA"},
    {6, "PCI"},
    {7, "PC Card (PCMCIA)"},
    {8, "VL-VESA"},
    {9, "Proprietary"},
    {10, "Processor Card Slot"},
    {11, "Proprietary Memory Card Slot"},
    {12, "I/O Riser Card Slot"},
    {13, "NuBus"},
    {14, "PCI – 66MHz Capable"},
    {15, "AGP"},
    {16, "AGP 2X"},
    {17, "AGP 4X"},
    {18, "PCI-X"},
    {19, "AGP 8X"},
    {20, "M.2 Socket 1-DP (Mechanical Key A)"},
    {21, "M.2 Socket 1-SD (Mechanical Key E)"},
    {22, "M.2Socket2 (Mechanical Key B)"},
    {23, "M.2 Socket 3 (Mechanical Key M)"},
    {24, "MXM Type I"},
    {25, "MXM Type II"},
    {26, "MXM Type III (standard connector)"},
    {27, "MXM Type III (HE connector)"},
    {28, "MXM Type IV"},
    {29, "MXM 3.0 Type A"},
    {30, "MXM 3.0 Type B"},
    {31, "PCI Express Gen 2 SFF-8639"},
    {32, "PCI Express Gen 3 SFF-8639"},
    {33, "PCI Express Mini 52-pin"},
    {34, "PCI Express Mini 52-pin"},
    {35, "PCI ExpressMini 76-pin"},
    {48, "CXL Flexbus 1.0"},
    {160, "PC-98/C20"},
    {161, "PC-98/C24"},
    {162, "PC-98/E"},
    {163, "PC-98/Local Bus"},
    {164, "PC-98/Card"},
    {165, "PCI Express"},
    {166, "PCI Express x1"},
    {167, "PCI Express x2"},
    {168, "PCI Expressx4"},
    {169, "PCI Express x8"},
    {170, "PCI Express x16"},
    {171, "PCI Express Gen 2"},
    {172, "PCI Express Gen 2 x1"},
    {173, "PCI Express Gen 2 x2"},
    {174, "PCI Express Gen 2 x4"},
    {175, "PCI Express Gen 2 x8"},
    {176, "PCIExpress Gen 2 x16"},
    {177, "PCI Express Gen 3"},
    {178, "PCI Express Gen 3 x1"},
    {179, "PCI Express Gen 3 x2"},
    {180, "PCI Express Gen 3 x4"},
    {181, "PCI Express Gen 3 x8"},
    {182, "PCI Express Gen 3 x16"},
    {184, "PCI Express Gen 4"},
    {185, "PCI Express Gen 4 x1"},
    {186, "PCI Express Gen 4 x2"},
    {187, "PCI Express Gen 4 x4"},
    {188, "PCI Express Gen 4 x8"},
    {189, "PCI Express Gen 4 x16"},
}};

// The code is not the width itself: 11 means x8 and 13 means x16. 12 has no row and prints as
// "Unknown (12)".
constexpr std::array<CodeName, 13> kSlotBusWidths = {{
    {1, "Other"},
    {2, "Unknown"},
    {3, "8 bit"},
    {4, "16 bit"},
    {5, "32 bit"},
    {6, "64 bit"},
    {7, "128 bit"},
    {8, "x1"},
    {9, "x2"},
    {10, "x4"},
    {11, "x8"},
    {13, "x16"},
    {14, "x32"},
}};

constexpr std::array<CodeName, 5> kSlotUsages = {{
    {1, "Other"},
    {2, "Unknown"},
    {3, "Available"},
    {4, "In Use"},
    {5, "Unavailable"},
}};

// Compared whole and with case, so each spelling to be dropped needs its own entry.
constexpr std::array<std::string_view, 3> kPlaceholders = {"To be filled by O.E.M.",
                                                           "To Be Filled By O.E.M.", "Fill By OEM"};

// None is the answer for an unknown word. CpuId is a valid choice, but its text comes from the
// processor record, so smbiosReport yields nothing for it.
enum class Report { None, Memory, Slots, Battery, Firmware, System, Processor, CpuId, Boot, Dump };

// Several words may lead to one report, as "fw", "fwd" and "firmware" do.
struct ReportName {
  std::string_view name;
  Report report;
};

// The TYPE words that select a report from the firmware tables.
constexpr std::array<ReportName, 14> kReports = {{
    {"ram", Report::Memory},
    {"slots", Report::Slots},
    {"bat", Report::Battery},
    {"battery", Report::Battery},
    {"fw", Report::Firmware},
    {"fwd", Report::Firmware},
    {"firmware", Report::Firmware},
    {"sys", Report::System},
    {"system", Report::System},
    {"cpu", Report::Processor},
    {"cpuid", Report::CpuId},
    {"bios", Report::Boot},
    {"dbg", Report::Dump},
    {"debug", Report::Dump},
}};

// Exact, case-sensitive match: "RAM" gives None.
Report reportFor(std::string_view hardwareType) {
  for (const auto& row : kReports) {
    if (row.name == hardwareType) return row.report;
  }
  return Report::None;
}

// Byte `at` of the formatted area, or -1 when the structure is too short to hold it.
int formattedByte(const smbios::Structure& s, size_t at) {
  // The result is an int so that -1 stays apart from the byte values 0 to 255. Offsets start after
  // the four-byte header, so `at` 1 is byte 5 of the whole structure.
  return at < s.formatted.size() ? s.formatted[at] : -1;
}

// String n (counting from 1) of the structure, or empty when it has fewer strings.
std::string stringAt(const smbios::Structure& s, size_t n) {
  // The test for n >= 1 comes first because n is unsigned and n - 1 would wrap at 0.
  return n >= 1 && n <= s.strings.size() ? s.strings[n - 1] : std::string();
}

// The list form of a string set or of bytes: "[a b c]".
std::string listForm(const std::vector<std::string>& items) {
  std::string text = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += ' ';
    text += items[i];
  }
  return text + "]";
}

// Bytes print in decimal: {1, 2, 255} becomes "[1 2 255]".
std::string listForm(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> items;
  items.reserve(bytes.size());
  for (uint8_t b : bytes) items.push_back(std::to_string(b));
  return listForm(items);
}

// The number of characters as the UTF-8 decoder counts them: a well-formed sequence is one
// character, and so is every byte that does not start one.
size_t characterCount(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    auto lead = static_cast<unsigned char>(text[i]);
    // Continuation bytes and 0xC0 and 0xC1 cannot start a sequence and get length 1.
    size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    // Bytes from 0xF5 up fall into the 0xE0 case above, so their length is set back here.
    if (lead >= 0xF5) length = 1;
    // A sequence cut off by the end of the text is not whole, which also keeps the loop below from
    // reading past the end.
    bool whole = i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    // A broken sequence advances by one byte, so the bytes after it are judged on their own:
    // "\x80\x80" counts as two characters, "\xCF\x80" as one.
    i += whole ? length : 1;
  }
  return count;
}

// The text right-aligned in a field at least `width` characters wide.
std::string padLeft(const std::string& text, size_t width) {
  size_t characters = characterCount(text);
  // Text at or over the width is returned uncut; the comparison also keeps the unsigned
  // subtraction from wrapping.
  return characters >= width ? text : std::string(width - characters, ' ') + text;
}

// Looks a code up by its decimal text, as the table's code list is searched; a code without a
// row, or a byte the structure does not have, gets a placeholder naming it.
template <size_t N>
std::string lookUp(const std::array<CodeName, N>& table, int code) {
  if (code < 0) return "Unknown (missing)";
  std::vector<std::string> codes;
  codes.reserve(N);
  // Filled in table order, so a position found in `codes` is also the row's position in `table`.
  for (const auto& row : table) codes.push_back(std::to_string(row.code));
  size_t at = FindInArray(codes, std::to_string(code));
  if (at == codes.size()) return fmt::format("Unknown ({})", code);
  return std::string(table[at].name);
}

// Builds one line for a memory device: string 2, then string 1 padded to three characters, then
// the size. "A0" and "BANK 0" start the line as "[BANK 0] [ A0]".
std::string memoryLine(const smbios::Structure& s) {
  std::string head = fmt::format("[{}] [{}]", stringAt(s, 2), padLeft(stringAt(s, 1), 3));
  // The size word takes bytes 8 and 9 of the formatted area, so ten bytes are needed.
  if (s.formatted.size() < 10) return head + " SIZE: Unknown\n";
  unsigned word = loadLE16(&s.formatted[8]);
  if (word == 0) return head + " empty\n";
  uint64_t size;
  std::string_view unit;
  // 0x7FFF means the size is in the four-byte field at 24, which needs 28 bytes. This case has to
  // come before the general one, which would read it as 32767 MB.
  if (word == 0x7FFF) {
    if (s.formatted.size() < 28) return head + " SIZE: Unknown\n";
    size = loadLE32(&s.formatted[24]);
    unit = "MB";
  } else {
    // The top bit picks the unit and the other 15 bits hold the amount: 0x8100 is 256 KB, 0x4000
    // is 16384 MB.
    size = word & 0x7FFF;
    unit = (word & 0x8000) != 0 ? "KB" : "MB";
  }
  // The model is the sixth string; with fewer strings the line ends after the size.
  if (s.strings.size() >= 6) {
    return fmt::format("{} SIZE: {} {} MODEL: {}\n", head, size, unit, stringAt(s, 6));
  }
  return fmt::format("{} SIZE: {} {}\n", head, size, unit);
}

}  // namespace

std::vector<std::string> smbiosTypeNames() {
  std::vector<std::string> names;
  for (const auto& row : kReports) names.emplace_back(row.name);
  return names;
}

bool isSmbiosType(const std::string& hardwareType) {
  return reportFor(hardwareType) != Report::None;
}

std::string createSMBString(const std::vector<std::string>& strings) {
  std::string text;
  for (const auto& s : strings) {
    bool placeholder = false;
    for (auto p : kPlaceholders) placeholder = placeholder || s == p;
    if (!placeholder) text += s + " ";
  }
  return text;
}

// Each matching structure adds its text even when it has no strings, so a system or processor
// structure without any leaves an empty line.
std::string smbiosReport(const std::string& hardwareType,
                         const std::vector<smbios::Structure>& structures) {
  Report report = reportFor(hardwareType);
  std::string out;
  for (const auto& s : structures) {
    switch (report) {
      case Report::Firmware:
        if (s.type == 0) {
          out += fmt::format("{}\n{}\n{}\n", stringAt(s, 1), stringAt(s, 2), stringAt(s, 3));
        }
        break;
      case Report::System:
        if (s.type == 1 || s.type == 2 || s.type == 3) out += createSMBString(s.strings) + "\n";
        break;
      case Report::Processor:
        if (s.type == 4 || s.type == 7) out += createSMBString(s.strings) + "\n";
        break;
      case Report::Battery:
        if (s.type == 22) {
          out += listForm(s.strings) + "\n";
          out += fmt::format("{}\n{}\n{}\n", stringAt(s, 1), stringAt(s, 2), stringAt(s, 3));
        }
        break;
      case Report::Boot:
        // The first line lists the strings as they are, placeholders included; the second leaves
        // the placeholders out.
        if (s.type == 32) out += listForm(s.strings) + "\n" + createSMBString(s.strings) + "\n";
        break;
      case Report::Memory:
        if (s.type == 17) out += memoryLine(s);
        break;
      case Report::Slots:
        if (s.type == 9) {
          // Bytes 1, 2 and 3 of the formatted area hold the type, width and usage codes; each is
          // looked up by itself, so a short structure still gets a full line.
          out += fmt::format("Type: {} | Data Bus Width: {} | Status: {}\n",
                             lookUp(kSlotTypes, formattedByte(s, 1)),
                             lookUp(kSlotBusWidths, formattedByte(s, 2)),
                             lookUp(kSlotUsages, formattedByte(s, 3)));
        }
        break;
      case Report::Dump:
        out += fmt::format("{}\n{}\n{}\n\n", s.type, listForm(s.strings), listForm(s.formatted));
        break;
      case Report::CpuId:
      case Report::None:
        break;
    }
  }
  return out;
}

std::string cpuidReport(const cpuid::CpuInfo& info) {
  std::string features;
  for (const auto& name : info.featureList()) {
    if (!features.empty()) features += ", ";
    features += name;
  }
  std::string out = sprintln("Name:", info.brandName);
  // The vendor's enum value is the index into kVendorNames, so the names have to stay in the order
  // of the enum.
  out +=
      fmt::format("Vendor ID: {} | Family: {} | Model: {}\n",
                  cpuid::kVendorNames[static_cast<size_t>(info.vendor)], info.family, info.model);
  out += fmt::format("[Cores] Physical: {} | Threads/Core: {} | Logical: {}\n", info.physicalCores,
                     info.threadsPerCore, info.logicalCores);
  // Integer division drops the fraction: 2,999,999,999 Hz prints as 2999 MHz.
  out += sprintln("Frequency:", info.hz / 1'000'000, "MHz");
  out += sprintln("Features:", features);
  out += fmt::format("Cacheline {}bytes\n", info.cacheLine);
  // The cache sizes are in bytes and also truncate, so 1000 bytes print as 0 KB.
  out += fmt::format(
      "L1 Data Cache: {}KB | L1 Instruction Cache: {} KB | L2 Cache: {}KB | L3 Cache: {}KB\n",
      info.l1Data / 1024, info.l1Instruction / 1024, info.l2 / 1024, info.l3 / 1024);
  return out;
}

void showsmbios(const std::string& hardwareType, const smbios::TablePaths& paths) {
  auto table = smbios::openTable(paths);
  // The lines below use the table and the structures without another check; they rely on logFatal
  // not returning.
  if (!table) logFatal("failed to open stream: " + table.error().message());
  auto structures = smbios::decodeStructures(table->data);
  if (!structures) logFatal("failed to decode structures: " + structures.error().message());
  // Checked only after decoding, so "cpuid" also ends the process when the firmware tables cannot
  // be read, though its report uses nothing from them.
  if (reportFor(hardwareType) == Report::CpuId) {
    print(cpuidReport(cpuid::cpu()));
  } else {
    print(smbiosReport(hardwareType, *structures));
  }
}

}  // namespace zoze
