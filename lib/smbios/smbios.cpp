/*
 * Locates the SMBIOS entry point, validates it and reads the structure table it describes; a
 * separate step splits such a table into structures. openTable prefers the entry point and table
 * files; if there is no entry point file, it scans the memory file, picks the first candidate that
 * parses and reads the table at the address found there. parseEntryPoint chooses among three
 * layouts by their anchor text and serves both routes. decodeStructures is left to the caller and
 * works on raw table bytes.
 */
#include "smbios/smbios.h"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

#include "base/byteorder.h"
#include "sys/sys.h"

namespace zoze::smbios {
namespace {

// The memory area that legacy firmware places its entry point in.
constexpr uint64_t kScanStart = 0xF0000;
// The scan ends at 0xF0000 + 0x10000 = 0x100000, the 1 MiB mark.
constexpr size_t kScanLength = 0x10000;

// A 64-bit table may announce a large maximum; anything beyond this is not a structure table.
constexpr uint32_t kMaxTableLength = 64 * 1024 * 1024;

bool startsWith(std::span<const uint8_t> bytes, std::string_view anchor) {
  return bytes.size() >= anchor.size() &&
         std::memcmp(bytes.data(), anchor.data(), anchor.size()) == 0;
}

bool checksumOk(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  // The sum wraps at 256: a valid area holds a checksum byte that brings the total to a multiple
  // of 256, as 0x01 + 0xFF does.
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum == 0;
}

Result<EntryPoint> parseLegacy(std::span<const uint8_t> bytes) {
  constexpr size_t kLength = 15;
  if (bytes.size() < kLength) return Error("legacy entry point too short");
  if (!checksumOk(bytes.first(kLength))) return Error("legacy entry point checksum mismatch");
  EntryPoint ep;
  ep.kind = EntryPointKind::Legacy;
  ep.tableLength = loadLE16(&bytes[6]);
  ep.tableAddress = loadLE32(&bytes[8]);
  ep.structureCount = loadLE16(&bytes[12]);
  // One byte packs both numbers as four-bit halves: 0x24 means version 2.4.
  ep.major = bytes[14] >> 4;
  ep.minor = bytes[14] & 0x0F;
  return ep;
}

Result<EntryPoint> parse32(std::span<const uint8_t> bytes) {
  if (bytes.size() < 0x1F) return Error("32-bit entry point too short");
  size_t length = bytes[5];
  // Version 2.1 firmware famously announced 30 bytes for a 31-byte entry point.
  if (length == 0x1E) length = 0x1F;
  if (length < 0x1F || length > bytes.size()) {
    return Error(fmt::format("32-bit entry point has invalid length {}", bytes[5]));
  }
  if (!checksumOk(bytes.first(length))) return Error("32-bit entry point checksum mismatch");
  // Bytes 0x10 to 0x1E form an inner block with its own anchor and checksum, laid out like the
  // legacy entry point; the size checks above guarantee they exist.
  auto intermediate = bytes.subspan(0x10, 0x0F);
  if (!startsWith(intermediate, "_DMI_")) return Error("32-bit entry point lacks _DMI_ anchor");
  if (!checksumOk(intermediate)) return Error("32-bit entry point checksum mismatch");
  EntryPoint ep;
  ep.kind = EntryPointKind::Bits32;
  ep.major = bytes[6];
  ep.minor = bytes[7];
  ep.revision = bytes[0x0A];
  ep.tableLength = loadLE16(&bytes[0x16]);
  ep.tableAddress = loadLE32(&bytes[0x18]);
  ep.structureCount = loadLE16(&bytes[0x1C]);
  return ep;
}

Result<EntryPoint> parse64(std::span<const uint8_t> bytes) {
  if (bytes.size() < 0x18) return Error("64-bit entry point too short");
  size_t length = bytes[6];
  if (length < 0x18 || length > bytes.size()) {
    return Error(fmt::format("64-bit entry point has invalid length {}", bytes[6]));
  }
  if (!checksumOk(bytes.first(length))) return Error("64-bit entry point checksum mismatch");
  EntryPoint ep;
  ep.kind = EntryPointKind::Bits64;
  ep.major = bytes[7];
  ep.minor = bytes[8];
  ep.revision = bytes[9];
  ep.tableLength = loadLE32(&bytes[0x0C]);
  ep.tableAddress = loadLE64(&bytes[0x10]);
  // No structure count is read from this layout, so that field is left untouched.
  return ep;
}

// Reads up to `length` bytes from `offset` of the file; fewer when the file ends first.
Result<std::vector<uint8_t>> readFile(const std::string& path, uint64_t offset, size_t length) {
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) return file.error();
  std::vector<uint8_t> data(length);
  auto got = file->readFullAt(data.data(), length, offset);
  if (!got) return got.error();
  // A short read is not an error here; the unread tail is cut off.
  data.resize(*got);
  return data;
}

// Reads a whole (sysfs) file; sysfs files report no size, so read until the end.
Result<std::vector<uint8_t>> readWhole(const std::string& path) {
  auto file = sys::File::open(path, sys::File::Mode::Read);
  if (!file) return file.error();
  std::vector<uint8_t> data;
  uint8_t buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n) return n.error();
    if (*n == 0) break;
    data.insert(data.end(), buffer, buffer + *n);
    // Bounds memory use when the file does not end; exactly 64 MiB still passes.
    if (data.size() > kMaxTableLength) {
      return Error(fmt::format("{}: table larger than {} bytes", path, kMaxTableLength));
    }
  }
  return data;
}

bool pathExists(const std::string& path) { return sys::statPath(path).ok(); }

}  // namespace

Result<EntryPoint> parseEntryPoint(std::span<const uint8_t> bytes) {
  if (startsWith(bytes, "_SM3_")) return parse64(bytes);
  if (startsWith(bytes, "_SM_")) return parse32(bytes);
  if (startsWith(bytes, "_DMI_")) return parseLegacy(bytes);
  return Error("no SMBIOS entry point anchor");
}

Result<size_t> findEntryPoint(std::span<const uint8_t> area) {
  for (size_t at = 0; at + 16 <= area.size(); at += 16) {
    auto candidate = area.subspan(at);
    if (!startsWith(candidate, "_SM3_") && !startsWith(candidate, "_SM_") &&
        !startsWith(candidate, "_DMI_")) {
      continue;
    }
    // A matching anchor alone may be chance, so the scan goes on if the candidate does not parse.
    // An "_SM_" entry rejected here can still be found 16 bytes later through its inner "_DMI_"
    // block, then as a legacy one.
    if (parseEntryPoint(candidate)) return at;
  }
  return Error("no SMBIOS entry point found in memory from F0000h to FFFFFh");
}

Result<std::vector<Structure>> decodeStructures(std::span<const uint8_t> table) {
  std::vector<Structure> structures;
  size_t at = 0;
  for (;;) {
    // The position never exceeds the table size, since the search below leaves end + 2 within it,
    // so the subtraction cannot wrap. An empty table fails here.
    if (table.size() - at < 4) {
      return Error(fmt::format("table ends at byte {} before the end-of-table structure", at));
    }
    Structure s;
    s.type = table[at];
    s.length = table[at + 1];
    s.handle = loadLE16(&table[at + 2]);
    // The length includes the four header bytes; a smaller one would make the formatted range
    // below run backwards.
    if (s.length < 4) {
      return Error(fmt::format("structure at byte {} (type {}) has invalid length {}", at, s.type,
                               s.length));
    }
    if (table.size() - at < s.length) {
      return Error(
          fmt::format("structure at byte {} (type {}) runs past the end of the table", at, s.type));
    }
    s.formatted.assign(table.begin() + at + 4, table.begin() + at + s.length);
    // The string set runs to the first pair of zero bytes after the formatted area.
    size_t strings = at + s.length;
    size_t end = strings;
    while (end + 1 < table.size() && !(table[end] == 0 && table[end + 1] == 0)) ++end;
    if (end + 1 >= table.size()) {
      return Error(
          fmt::format("structure at byte {} (type {}) has an unterminated string set", at, s.type));
    }
    size_t start = strings;
    // Two zeros right after the formatted area mean no strings. For 'A', 0, 'B', 0, 0 the search
    // stops with end at index 3, giving "A" at i = 1 and "B" at i = end, and the next structure
    // starts at index 5.
    if (end > strings) {
      for (size_t i = strings; i <= end; ++i) {
        if (i == end || table[i] == 0) {
          s.strings.emplace_back(reinterpret_cast<const char*>(table.data() + start), i - start);
          start = i + 1;
        }
      }
    }
    at = end + 2;
    // Saved first because s is moved from on the next line.
    bool last = s.type == kEndOfTable;
    structures.push_back(std::move(s));
    if (last) return structures;
  }
}

Result<Table> openTable(const TablePaths& paths) {
  Table table;
  // Once this file exists, a failure is returned as it is; memory is not tried as a fallback.
  if (pathExists(paths.entryPoint)) {
    auto entry = readWhole(paths.entryPoint);
    if (!entry) return entry.error();
    auto ep = parseEntryPoint(*entry);
    if (!ep) return ep.error();
    auto data = readWhole(paths.table);
    if (!data) return data.error();
    table.entryPoint = *ep;
    table.data = std::move(*data);
    return table;
  }
  auto area = readFile(paths.memory, kScanStart, kScanLength);
  if (!area) return area.error();
  auto at = findEntryPoint(*area);
  if (!at) return at.error();
  auto ep = parseEntryPoint(std::span<const uint8_t>(*area).subspan(*at));
  if (!ep) return ep.error();
  // Must come before readFile, which allocates the whole length up front; a 64-bit entry point can
  // announce almost 4 GiB.
  if (ep->tableLength > kMaxTableLength) {
    return Error(fmt::format("table length {} too large", ep->tableLength));
  }
  auto data = readFile(paths.memory, ep->tableAddress, ep->tableLength);
  if (!data) return data.error();
  table.entryPoint = *ep;
  table.data = std::move(*data);
  return table;
}

}  // namespace zoze::smbios
