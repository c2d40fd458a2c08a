#pragma once
// The SMBIOS table reader: finds the firmware's entry point (the kernel's exported copy, or a scan
// of physical memory), reads the structure table and decodes it into structure records.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace zoze::smbios {

/// One structure of the table, in table order.
struct Structure {
  uint8_t type = 0;
  /// Length of the formatted area including the 4-byte header.
  uint8_t length = 0;
  uint16_t handle = 0;
  /// The bytes after the 4-byte header: byte i here is byte i + 4 of the structure.
  std::vector<uint8_t> formatted;
  /// The strings in order of appearance, without their terminating zeros.
  std::vector<std::string> strings;
};

/// The type of the end-of-table structure, which ends every table.
inline constexpr uint8_t kEndOfTable = 127;

enum class EntryPointKind { Legacy, Bits32, Bits64 };

/// What the entry point tells about the table.
struct EntryPoint {
  EntryPointKind kind = EntryPointKind::Bits32;
  int major = 0;
  int minor = 0;
  int revision = 0;
  /// Physical address of the structure table.
  uint64_t tableAddress = 0;
  /// Exact length of the table (32-bit and legacy forms) or its maximum size (64-bit form).
  uint32_t tableLength = 0;
  /// Number of structures as announced by the 32-bit and legacy forms; 0 when not announced.
  uint16_t structureCount = 0;
};

/// The firmware table as read: its entry point and the bytes of its structure table.
struct Table {
  EntryPoint entryPoint;
  std::vector<uint8_t> data;
};

/// Where the reader looks. The kernel exports the entry point and the table under sysfs; when the
/// exported entry point does not exist, the reader scans physical memory through `memory`.
struct TablePaths {
  std::string entryPoint = "/sys/firmware/dmi/tables/smbios_entry_point";
  std::string table = "/sys/firmware/dmi/tables/DMI";
  std::string memory = "/dev/mem";
};

/// Parses an entry point ("_SM3_", "_SM_" with its "_DMI_" part, or a bare legacy "_DMI_") from
/// the start of `bytes`, checking its length and checksums; an error when it is none of them.
Result<EntryPoint> parseEntryPoint(std::span<const uint8_t> bytes);

/// Finds the entry-point anchor in a copy of the memory from F0000h, looking at every 16-byte
/// boundary; returns the offset into `area`, or an error when no valid entry point is there.
Result<size_t> findEntryPoint(std::span<const uint8_t> area);

/// Decodes structures from the table bytes up to and including the end-of-table structure.
/// An error when the bytes end first or a structure's length does not fit; never reads outside.
Result<std::vector<Structure>> decodeStructures(std::span<const uint8_t> table);

/// Opens the firmware table through the given paths and reads it whole; the error says which
/// file could not be read or why the entry point was refused.
Result<Table> openTable(const TablePaths& paths = TablePaths());

}  // namespace zoze::smbios
