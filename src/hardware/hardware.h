#pragma once
// The hardware reports: SMBIOS structures (memory, slots, batteries, firmware, system,
// processors, boot information, a raw dump) and the CPU identification report.

#include <string>
#include <vector>

#include "cpuid/cpuid.h"
#include "smbios/smbios.h"

namespace zoze {

/// The line printed for a TYPE that names no report.
inline constexpr const char* kValidHardwareOptions =
    "Valid Options: bench, ram, bat, slots, firmware, system, cpu, cpuid, bios";

/// True when `hardwareType` names one of the reports that showsmbios prints.
bool isSmbiosType(const std::string& hardwareType);

/// The TYPE words isSmbiosType accepts, in table order.
std::vector<std::string> smbiosTypeNames();

/// Each string that is not a firmware placeholder ("To be filled by O.E.M.", "To Be Filled By
/// O.E.M.", "Fill By OEM"), followed by one space, concatenated in order.
std::string createSMBString(const std::vector<std::string>& strings);

/// The report that `hardwareType` selects, made from the decoded structures; empty for a type
/// that names no SMBIOS report. Fields a structure lacks print as placeholders.
std::string smbiosReport(const std::string& hardwareType,
                         const std::vector<smbios::Structure>& structures);

/// The CPU identification report of the record.
std::string cpuidReport(const cpuid::CpuInfo& info);

/// Opens and decodes the firmware tables, then prints the report that `hardwareType` selects
/// ("cpuid" included). Ends the process with status 1 through a standard log line
/// "failed to open stream: ..." or "failed to decode structures: ..." when the tables cannot
/// be read.
void showsmbios(const std::string& hardwareType,
                const smbios::TablePaths& paths = smbios::TablePaths());

}  // namespace zoze
